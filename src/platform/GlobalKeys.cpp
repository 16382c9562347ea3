/*
 * Holds two mutex-guarded texts and grabs keys system-wide through X11 passive grabs. Install
 * turns Qt keys into keysyms, then into key codes of the current keyboard map, and grabs each code
 * on every root window; the resulting Hook is stored under an id. Key events reach
 * nativeEventFilter, which finds the hook by key code and calls its handler. The grabber is one
 * shared object whose hook map, taken-code set and filter flag must change together, so Remove
 * undoes what Install recorded. The texts may be used from several threads, while the grabber has
 * no lock of its own.
 */
#include "platform/GlobalKeys.h"

#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace GlobalKeys {

// ---------------------------------------------------------------------------
// Shared texts

namespace {

// Guards both texts; it is held just for the move or the copy, not while a text is being cut.
std::mutex g_csTexts;
std::string g_astrTexts[2];

std::string CutText(const std::string& str)
{
    const std::size_t nMax = SHARED_TEXT_SIZE - 1;
    if (str.size() <= nMax)
        return str;
    // str[n] is the first byte to be dropped. If a three-byte character starts at 8190, str[8191]
    // is a continuation byte, so n steps back to 8190 and the whole character goes.
    std::size_t n = nMax;
    // Back over continuation bytes so no character is split.
    while (n > 0 && (static_cast<unsigned char>(str[n]) & 0xC0) == 0x80)
        --n;
    return str.substr(0, n);
}

} // namespace

void SetSharedText(int nIndex, const std::string& strText)
{
    if (nIndex < 0 || nIndex > 1)
        return;
    // Cut before locking, so readers do not wait for the copying of a long text.
    std::string strCut = CutText(strText);
    std::lock_guard<std::mutex> lock(g_csTexts);
    g_astrTexts[nIndex] = std::move(strCut);
}

std::string SharedText(int nIndex)
{
    if (nIndex < 0 || nIndex > 1)
        return {};
    std::lock_guard<std::mutex> lock(g_csTexts);
    return g_astrTexts[nIndex];
}

// ---------------------------------------------------------------------------
// Key grabs

namespace {

// Maps a Qt key to the X11 keysym to look up; 0 means the key is not supported and Install skips
// it.
xcb_keysym_t KeysymOf(Qt::Key key)
{
    switch (key) {
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPlay: return 0x1008FF14;  // XF86AudioPlay
    case Qt::Key_MediaStop: return 0x1008FF15;  // XF86AudioStop
    case Qt::Key_MediaPrevious: return 0x1008FF16;  // XF86AudioPrev
    case Qt::Key_MediaNext: return 0x1008FF17;  // XF86AudioNext
    default: break;
    }
    // Both ranges run without gaps, so the offset carries over: F5 is F1 + 4 and gives 0xFFBE + 4
    // = 0xFFC2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0xFFBE + static_cast<xcb_keysym_t>(key - Qt::Key_F1);
    return 0;
}

constexpr xcb_keysym_t KEYSYM_NUM_LOCK = 0xFF7F;

// One successful grab, with the same root, code and modifiers that xcb_ungrab_key needs to undo
// it.
struct Grab {
    xcb_window_t root;
    xcb_keycode_t keycode;
    std::uint16_t modifiers;
};

// What one Install call owns. vecGrabs has an entry per root and modifier variant, while mapKeys
// has one entry per key code for looking up events.
struct Hook {
    std::vector<Grab> vecGrabs;
    std::map<xcb_keycode_t, Qt::Key> mapKeys;
    Handler fnHandler;
};

class CGrabber : public QAbstractNativeEventFilter {
public:
    static CGrabber& Instance()
    {
        static CGrabber s_grabber;
        return s_grabber;
    }

    // Asked anew at each use instead of being stored; null without a QGuiApplication or when Qt
    // does not run on xcb.
    static xcb_connection_t* Connection()
    {
        auto* pApp = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (!pApp)
            return nullptr;
        auto* pX11 = pApp->nativeInterface<QNativeInterface::QX11Application>();
        return pX11 ? pX11->connection() : nullptr;
    }

    int Install(const std::vector<Qt::Key>& vecKeys, Qt::KeyboardModifiers modifiers, Handler fnHandler)
    {
        xcb_connection_t* c = Connection();
        if (!c)
            return 0;
        // Read again at each Install, so a keyboard layout changed since the last one is taken
        // into account. It must come before KeycodesOf and the use of m_nNumLockMask below.
        ReadKeyboard(c);
        std::uint16_t nMods = 0;
        if (modifiers & Qt::ShiftModifier)
            nMods |= XCB_MOD_MASK_SHIFT;
        if (modifiers & Qt::ControlModifier)
            nMods |= XCB_MOD_MASK_CONTROL;
        if (modifiers & Qt::AltModifier)
            nMods |= XCB_MOD_MASK_1;
        if (modifiers & Qt::MetaModifier)
            nMods |= XCB_MOD_MASK_4;
        // X matches the modifiers of a passive grab exactly, so each lock state needs its own
        // grab. For Control (0x04) with Num Lock on Mod2 (0x10) the four masks are 0x04, 0x06,
        // 0x14 and 0x16.
        const std::uint16_t anIgnored[] = {0, XCB_MOD_MASK_LOCK, m_nNumLockMask,
                                           static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | m_nNumLockMask)};

        auto pHook = std::make_unique<Hook>();
        pHook->fnHandler = std::move(fnHandler);
        for (Qt::Key key : vecKeys) {
            const xcb_keysym_t sym = KeysymOf(key);
            if (!sym)
                continue;
            for (xcb_keycode_t keycode : KeycodesOf(sym)) {
                // A key code belongs to one hook at a time; a second hook asking for it gets
                // nothing for that code. The set is filled after the loop, so keys of this same
                // call do not block each other.
                if (m_setTaken.count(keycode))
                    continue;
                bool bAny = false;
                for (xcb_window_t root : m_vecRoots) {
                    for (std::uint16_t nIgnored : anIgnored) {
                        const std::uint16_t nGrab = nMods | nIgnored;
                        // Not owner events: the keys come to the root even
                        // while one of our own windows has the focus.
                        xcb_void_cookie_t cookie = xcb_grab_key_checked(
                            c, 0, root, nGrab, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
                        // Waits for the server's answer to this one request, so a refused grab is
                        // known here and does not turn up later as an error event in Qt's queue.
                        if (xcb_generic_error_t* pError = xcb_request_check(c, cookie)) {
                            std::free(pError);  // taken by another program
                            continue;
                        }
                        pHook->vecGrabs.push_back({root, keycode, nGrab});
                        bAny = true;
                    }
                }
                // One successful variant is enough for the key to count, even if the other
                // variants or roots were refused.
                if (bAny)
                    pHook->mapKeys[keycode] = key;
            }
        }
        xcb_flush(c);
        // Nothing has been recorded in the members yet, so the hook can simply be dropped.
        if (pHook->vecGrabs.empty())
            return 0;
        for (auto& [keycode, key] : pHook->mapKeys)
            m_setTaken.insert(keycode);
        if (!m_bFilterInstalled) {
            QCoreApplication::instance()->installNativeEventFilter(this);
            m_bFilterInstalled = true;
        }
        // Counted up before use, so the first id is 1 and 0 stays free to mean failure.
        const int nId = ++m_nLastId;
        m_mapHooks[nId] = std::move(pHook);
        return nId;
    }

    void Remove(int nId)
    {
        auto it = m_mapHooks.find(nId);
        if (it == m_mapHooks.end())
            return;
        // Without a connection there is nothing to ungrab, yet the bookkeeping below is still
        // cleared.
        if (xcb_connection_t* c = Connection()) {
            for (const Grab& g : it->second->vecGrabs)
                xcb_ungrab_key(c, g.keycode, g.root, g.modifiers);
            xcb_flush(c);
        }
        // Must come before the erase, which destroys the hook and its key map; afterwards another
        // hook may take these codes.
        for (auto& [keycode, key] : it->second->mapKeys)
            m_setTaken.erase(keycode);
        m_mapHooks.erase(it);
        // The filter stays in place just while hooks exist; the next Install puts it back.
        if (m_mapHooks.empty() && m_bFilterInstalled) {
            if (QCoreApplication* pApp = QCoreApplication::instance())
                pApp->removeNativeEventFilter(this);
            m_bFilterInstalled = false;
        }
    }

    bool nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || m_mapHooks.empty())
            return false;
        auto* pEvent = static_cast<xcb_generic_event_t*>(pMessage);
        // The top bit marks events sent by another client with SendEvent; masking it off leaves
        // the plain event type.
        const std::uint8_t nType = pEvent->response_type & 0x7F;
        if (nType != XCB_KEY_PRESS && nType != XCB_KEY_RELEASE)
            return false;
        auto* pKey = reinterpret_cast<xcb_key_press_event_t*>(pEvent);
        // Grabbed keys are reported on a root window. Key events for Qt's own windows carry
        // another window and go on to Qt untouched.
        bool bRoot = false;
        for (xcb_window_t root : m_vecRoots)
            bRoot = bRoot || pKey->event == root;
        if (!bRoot)
            return false;
        // The release of a grabbed key comes to the grab whatever modifiers
        // are still down, so keys are matched by key code alone.
        for (auto& [nId, pHook] : m_mapHooks) {
            auto itKey = pHook->mapKeys.find(pKey->detail);
            if (itKey == pHook->mapKeys.end())
                continue;
            // Translates the X state back into Qt modifiers. Caps Lock and Num Lock are left out,
            // so the handler sees the same modifiers whatever their state.
            Qt::KeyboardModifiers mods;
            if (pKey->state & XCB_MOD_MASK_SHIFT)
                mods |= Qt::ShiftModifier;
            if (pKey->state & XCB_MOD_MASK_CONTROL)
                mods |= Qt::ControlModifier;
            if (pKey->state & XCB_MOD_MASK_1)
                mods |= Qt::AltModifier;
            if (pKey->state & XCB_MOD_MASK_4)
                mods |= Qt::MetaModifier;
            // The handler is copied because it may call Remove and so destroy the hook that holds
            // it. For the same reason the loop returns right after the call and does not touch its
            // iterators again.
            const Handler fn = pHook->fnHandler;
            if (fn)
                fn({itKey->second, nType == XCB_KEY_PRESS, mods});
            // True tells Qt that the event is dealt with, so it is not processed further.
            return true;
        }
        return false;
    }

private:
    // Refreshes roots, key map and Num Lock mask. If the key map cannot be had, m_nPerCode stays
    // 0, KeycodesOf finds nothing and no key is grabbed.
    void ReadKeyboard(xcb_connection_t* c)
    {
        m_vecRoots.clear();
        const xcb_setup_t* pSetup = xcb_get_setup(c);
        for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(pSetup); it.rem; xcb_screen_next(&it))
            m_vecRoots.push_back(it.data->root);
        m_nMinKeycode = pSetup->min_keycode;
        const int nCount = pSetup->max_keycode - pSetup->min_keycode + 1;
        m_vecSyms.clear();
        m_nPerCode = 0;
        xcb_get_keyboard_mapping_reply_t* pMap = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, pSetup->min_keycode, static_cast<std::uint8_t>(nCount)), nullptr);
        if (pMap) {
            const xcb_keysym_t* pSyms = xcb_get_keyboard_mapping_keysyms(pMap);
            const int nSyms = xcb_get_keyboard_mapping_keysyms_length(pMap);
            // Copied out because the keysyms lie inside the reply, which is freed just below.
            m_vecSyms.assign(pSyms, pSyms + nSyms);
            m_nPerCode = pMap->keysyms_per_keycode;
            std::free(pMap);
        }
        // Num Lock sits on whichever modifier the keyboard map gives it.
        m_nNumLockMask = XCB_MOD_MASK_2;
        const std::vector<xcb_keycode_t> vecNumLock = KeycodesOf(KEYSYM_NUM_LOCK);
        xcb_get_modifier_mapping_reply_t* pMods =
            xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
        if (pMods) {
            const xcb_keycode_t* pCodes = xcb_get_modifier_mapping_keycodes(pMods);
            const int nPer = pMods->keycodes_per_modifier;
            // The reply lists eight modifiers in the order of their mask bits, nPer codes each,
            // with 0 for an unused slot. Num Lock's code found in row 4 gives 1 << 4 = 0x10, which
            // is Mod2.
            for (int nMod = 0; nMod < 8; ++nMod)
                for (int i = 0; i < nPer; ++i)
                    for (xcb_keycode_t k : vecNumLock)
                        if (k != 0 && pCodes[nMod * nPer + i] == k)
                            m_nNumLockMask = static_cast<std::uint16_t>(1u << nMod);
            std::free(pMods);
        }
    }

    // Gives the key codes that carry the keysym at any shift level. m_vecSyms is a table of
    // m_nPerCode entries per code: with 7 per code and a lowest code of 8, entry 15 is in row 2
    // and means key code 10.
    std::vector<xcb_keycode_t> KeycodesOf(xcb_keysym_t sym) const
    {
        std::vector<xcb_keycode_t> vec;
        if (m_nPerCode <= 0)
            return vec;
        const std::size_t nCodes = m_vecSyms.size() / static_cast<std::size_t>(m_nPerCode);
        for (std::size_t i = 0; i < nCodes; ++i)
            for (int j = 0; j < m_nPerCode; ++j)
                if (m_vecSyms[i * static_cast<std::size_t>(m_nPerCode) + static_cast<std::size_t>(j)] == sym) {
                    vec.push_back(static_cast<xcb_keycode_t>(m_nMinKeycode + i));
                    // One match is enough; going on could list the same code twice when several
                    // levels hold the same keysym.
                    break;
                }
        return vec;
    }

    std::vector<xcb_window_t> m_vecRoots;
    std::vector<xcb_keysym_t> m_vecSyms;
    int m_nPerCode = 0;
    int m_nMinKeycode = 0;
    std::uint16_t m_nNumLockMask = XCB_MOD_MASK_2;
    std::map<int, std::unique_ptr<Hook>> m_mapHooks;
    // The key codes of all live hooks together; Install adds to it and Remove takes them out.
    std::set<xcb_keycode_t> m_setTaken;
    int m_nLastId = 0;
    bool m_bFilterInstalled = false;
};

} // namespace

bool Available()
{
    return CGrabber::Connection() != nullptr;
}

int Install(const std::vector<Qt::Key>& vecKeys, Qt::KeyboardModifiers modifiers, Handler fnHandler)
{
    if (!Available()) {
        static bool s_bLogged = false;
        // The note is printed once per run, however often Install is tried.
        if (!s_bLogged) {
            s_bLogged = true;
            const QString strPlatform = QGuiApplication::platformName();
            std::fprintf(stderr, "Global keys: not available on the \"%s\" platform; media keys and hotkeys stay off\n",
                         strPlatform.toLocal8Bit().constData());
        }
        return 0;
    }
    return CGrabber::Instance().Install(vecKeys, modifiers, std::move(fnHandler));
}

void Remove(int nId)
{
    CGrabber::Instance().Remove(nId);
}

} // namespace GlobalKeys
