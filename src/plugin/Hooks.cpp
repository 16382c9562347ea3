/*
 * Connects system-wide keys to playback and to the clipboard. InstallHooks registers the key
 * handlers, which turn events into calls of MMCallback and KeybCallback. A media key first tries
 * the host window's own control and falls back to the host interface. The F11 and F12 hotkeys copy
 * texts that UpdateHotkeyTexts has prepared beforehand for the current track, so the key handler
 * itself needs no host call.
 */
#include "plugin/Hooks.h"

#include "database/Records.h"
#include "platform/GlobalKeys.h"
#include "plugin/PluginLinks.h"
#include "core/RegSettings.h"
#include "plugin/SleeveryMain.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <mutex>

namespace {

// The ids returned by GlobalKeys::Install; 0 means not installed.
int g_nMMHook = 0;
int g_nHKHook = 0;
// 1 after a hotkey call that was accepted for copying, 0 once the following one has been
// swallowed.
int g_nToggle = 0;
// File name the shared texts were last made for; spares expanding the tokens again while the track
// stays the same.
std::string g_strLastFile;

QWidget* FindHostWindow()
{
    // The list of top-level widgets needs a QApplication; with another kind of application, or
    // none, there is no host window to find.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (pWidget->objectName() == QLatin1String(HOST_WINDOW_NAME))
            return pWidget;
    return nullptr;
}

// The host window's own control for the command, when it has one.
QAction* FindHostControl(QWidget* pWindow, int nCommand)
{
    // By object name: captions may change or be translated.
    return pWindow->findChild<QAction*>(QString::fromLatin1(HostControlName(nCommand)));
}

// Without the host window: what the host interface offers. It can move in
// the playing list and start or resume playback; stopping and pausing are
// the host window's own.
void HostInterfaceCommand(int nCommand)
{
    const MJHostPtr pHost = Main().m_pMJHost;
    if (!pHost)
        return;
    // Held from reading the position to setting the new one, so that other holders of this lock
    // cannot change the playlist in between. Being recursive, it also admits a thread that already
    // holds it.
    std::lock_guard<std::recursive_mutex> lock(Main().m_csPlaylist);
    if (nCommand == APPCOMMAND_MEDIA_NEXTTRACK || nCommand == APPCOMMAND_MEDIA_PREVIOUSTRACK) {
        const MJCurrentPlaylistPtr pPlaylist = HostGetCurrentPlaylist(pHost);
        if (!pPlaylist)
            return;
        const std::int32_t nPosition = PlaylistGetPosition(pPlaylist);
        const std::int32_t nCount = PlaylistGetCount(pPlaylist);
        const std::int32_t nNew = nCommand == APPCOMMAND_MEDIA_NEXTTRACK ? nPosition + 1 : nPosition - 1;
        // No wrapping at the ends: at position 4 of 5 tracks, next gives 5 and is dropped; at
        // position 0, previous gives -1 and is dropped. A negative current position means there is
        // nothing to move from.
        if (nPosition < 0 || nNew < 0 || nNew >= nCount)
            return;
        PlaylistSetPosition(pPlaylist, nNew);
        const MJPlaybackPtr pPlayback = HostGetPlayback(pHost);
        // Moving the position alone leaves a player in state 0 as it is; in any other state
        // playback is started at the new track.
        if (pPlayback && PlaybackGetState(pPlayback) != 0)
            PlaybackPlay(pPlayback);
    } else if (nCommand == APPCOMMAND_MEDIA_PLAY_PAUSE) {
        const MJPlaybackPtr pPlayback = HostGetPlayback(pHost);
        if (!pPlayback)
            return;
        const std::int32_t nState = PlaybackGetState(pPlayback);
        if (nState == 0)
            PlaybackPlay(pPlayback);
        else if (nState == 1)
            PlaybackResume(pPlayback);
    }
}

void OnMediaKey(const GlobalKeys::KeyEvent& event)
{
    // Releases are reported too; without this check one keystroke would run the command twice.
    if (!event.bPress)
        return;
    switch (event.key) {
    case Qt::Key_MediaNext: MMCallback(APPCOMMAND_MEDIA_NEXTTRACK); break;
    case Qt::Key_MediaPrevious: MMCallback(APPCOMMAND_MEDIA_PREVIOUSTRACK); break;
    case Qt::Key_MediaStop: MMCallback(APPCOMMAND_MEDIA_STOP); break;
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause: MMCallback(APPCOMMAND_MEDIA_PLAY_PAUSE); break;
    default: break;
    }
}

void OnHotkey(const GlobalKeys::KeyEvent& event)
{
    // Any other key becomes 0, which KeybCallback rejects.
    const int nVirtualKey = event.key == Qt::Key_F11 ? VK_F11 : event.key == Qt::Key_F12 ? VK_F12 : 0;
    // Control as the event has it: by the time the event is handled the
    // keys may be up already.
    KeybCallback(0, nVirtualKey, (event.modifiers & Qt::AltModifier) != 0,
                 (event.modifiers & Qt::ControlModifier) != 0);
}

} // namespace

// ---------------------------------------------------------------------------
// Settings

// ---------------------------------------------------------------------------
// Installing

void InstallHooks()
{
    // A hook that cannot be had stays absent.
    if (HooksSettings().m_bEnableMM && !g_nMMHook)
        g_nMMHook = GlobalKeys::Install(
            {Qt::Key_MediaTogglePlayPause, Qt::Key_MediaStop, Qt::Key_MediaPrevious, Qt::Key_MediaNext},
            Qt::NoModifier, OnMediaKey);
    // The id check makes repeated calls harmless. Switching the setting off does not remove an
    // installed hook; that takes RemoveHooks.
    if (HooksSettings().m_bEnableHK && !g_nHKHook)
        g_nHKHook = GlobalKeys::Install({Qt::Key_F11, Qt::Key_F12}, Qt::ControlModifier | Qt::AltModifier, OnHotkey);
}

void RemoveHooks()
{
    if (g_nMMHook)
        GlobalKeys::Remove(g_nMMHook);
    if (g_nHKHook)
        GlobalKeys::Remove(g_nHKHook);
    // Zeroed so that a second removal does nothing and InstallHooks can register again.
    g_nMMHook = 0;
    g_nHKHook = 0;
}

bool IsMMHookInstalled()
{
    return g_nMMHook != 0;
}

bool IsHKHookInstalled()
{
    return g_nHKHook != 0;
}

// ---------------------------------------------------------------------------
// The texts

bool HotkeysEnabled()
{
    return HooksSettings().m_bEnableHK;
}

// Makes the next UpdateHotkeyTexts expand the tokens again although the track is the same, as is
// needed when the token settings have changed.
void ForgetHotkeyFile()
{
    g_strLastFile.clear();
}

void UpdateHotkeyTexts()
{
    try {
        const MJCurrentPlaylistPtr pPlaylist = HostGetCurrentPlaylist(Main().m_pMJHost);
        if (!pPlaylist)
            return;
        const std::int32_t nPosition = PlaylistGetPosition(pPlaylist);
        if (nPosition < 0)
            return;
        CTrack track;
        track.m_pMJFile = PlaylistGetFile(pPlaylist, nPosition);
        const std::string strName = FileGetFilename(track.m_pMJFile);
        if (strName == g_strLastFile)
            return;
        g_strLastFile = strName;
        // Both slots are emptied first, since a slot without tokens is not written below and would
        // otherwise keep the previous track's text.
        GlobalKeys::SetSharedText(0, std::string());
        GlobalKeys::SetSharedText(1, std::string());
        if (!HooksSettings().m_strHotKey1Tokens.empty())
            GlobalKeys::SetSharedText(0, ExpandTrackTokens(HooksSettings().m_strHotKey1Tokens, track, TPF_HOSTNAMES));
        if (!HooksSettings().m_strHotKey2Tokens.empty())
            GlobalKeys::SetSharedText(1, ExpandTrackTokens(HooksSettings().m_strHotKey2Tokens, track, TPF_HOSTNAMES));
    } catch (const HostError&) {
        // The next tick tries again.
    }
}

// ---------------------------------------------------------------------------
// The hook procedures

const char* HostControlName(int nCommand)
{
    switch (nCommand) {
    case APPCOMMAND_MEDIA_NEXTTRACK: return "MediaNextTrack";
    case APPCOMMAND_MEDIA_PREVIOUSTRACK: return "MediaPreviousTrack";
    case APPCOMMAND_MEDIA_STOP: return "MediaStop";
    case APPCOMMAND_MEDIA_PLAY_PAUSE: return "MediaPlayPause";
    default: return "";
    }
}

// True means the command was one of the four media commands, not that playback changed: a disabled
// control, a missing playlist or a host error also gives true.
bool MMCallback(int nCommand)
{
    // Relies on the four commands being numbered without gaps from next track to play/pause.
    if (nCommand < APPCOMMAND_MEDIA_NEXTTRACK || nCommand > APPCOMMAND_MEDIA_PLAY_PAUSE)
        return false;
    try {
        if (QWidget* pWindow = FindHostWindow()) {
            if (QAction* pAction = FindHostControl(pWindow, nCommand)) {
                // A disabled control still ends the search, so the host interface is not used to
                // get round a command the host window has switched off.
                if (pAction->isEnabled())
                    pAction->trigger();
                return true;
            }
        }
        HostInterfaceCommand(nCommand);
    } catch (const HostError&) {
        // The key is gone either way.
    }
    return true;
}

// For callers without the event's modifiers: asks for the Control key's present state, and counts
// it as up when no query function is set.
bool KeybCallback(int nCode, int nVirtualKey, bool bAlt)
{
    return KeybCallback(nCode, nVirtualKey, bAlt, Main().m_fnControlKeyDown && Main().m_fnControlKeyDown());
}

bool KeybCallback(int nCode, int nVirtualKey, bool bAlt, bool bControl)
{
    if (nCode != 0 || (nVirtualKey != VK_F11 && nVirtualKey != VK_F12))
        return false;
    if (!bAlt || !bControl)
        return false;
    // Accepted calls alternate: the first copies, the second only resets. OnHotkey passes presses
    // and releases alike, so a press and its release with the modifiers still held form one such
    // pair. Both keys share the toggle.
    if (g_nToggle != 0) {
        g_nToggle = 0;
        return false;
    }
    g_nToggle = 1;
    // The slots match UpdateHotkeyTexts: 0 holds the first token text for F11, 1 the second for
    // F12.
    const std::string strText = GlobalKeys::SharedText(nVirtualKey == VK_F11 ? 0 : 1);
    // The clipboard exists only with a GUI application.
    QClipboard* pClipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                 ? QGuiApplication::clipboard()
                                 : nullptr;
    if (!pClipboard)
        return false;
    pClipboard->setText(QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size())));
    return true;
}

int HotkeyToggle()
{
    return g_nToggle;
}

void ResetHotkeyToggle()
{
    g_nToggle = 0;
}
