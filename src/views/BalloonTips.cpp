/*
 * Decides when a balloon for an album may appear, builds its heading, track lines and picture from
 * the settings, and shows it. The caller owns the deadline and passes it by reference:
 * NextBalloonTime computes it, ResetBalloon and BalloonMouseMoved push it back, and BalloonTick
 * compares it with the clock. The widget and album list overloads of BalloonTick wrap their
 * argument in a BalloonTarget and end in the vector overload, which does the work. The settings
 * are one global object shared by all of this, so stored values take effect only after
 * LoadBalloonSettings has run.
 */
#include "views/BalloonTips.h"

#include "artwork/ArtworkService.h"

#include "database/Records.h"
#include "platform/BalloonWindow.h"
#include "artwork/ArtworkLists.h"
#include "core/RegSettings.h"
#include "views/AlbumListCtrl.h"

#include <QtGui/QFont>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr const char* BALLOON_KEY = SETTINGS_ROOT "Balloon\\";
constexpr std::int32_t MAX_PICTURE_SIZE = 999;

CBalloonSettings g_balloonSettings;

// The replacement clock lives in a function-local static, so it is constructed on first use
// whatever the order of static initialisation. An empty function means the steady clock is used.
std::function<std::uint32_t()>& Clock()
{
    static std::function<std::uint32_t()> s_fnClock;
    return s_fnClock;
}

} // namespace

// ---------------------------------------------------------------------------
// Settings

CBalloonSettings& BalloonSettings()
{
    return g_balloonSettings;
}

void LoadBalloonSettings()
{
    CBalloonSettings& s = g_balloonSettings;
    // Defaults go in first because each read below passes the current member as its fallback.
    // Without the reset, a second load would fall back to the previous values instead of the
    // defaults.
    s.SetDefaults();
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    if (reg.SetKey(BALLOON_KEY, false)) {
        s.m_bEnabled = reg.ReadNumber("Enabled", s.m_bEnabled) != 0;
        s.m_bShowArtwork = reg.ReadNumber("ShowArtwork", s.m_bShowArtwork) != 0;
        // The options edit at most three digits (four for the delay); a
        // larger size from a damaged file would make every balloon picture
        // enormous and is cut, a negative one is no size at all.
        constexpr std::int32_t MAX_NUMBER = std::numeric_limits<std::int32_t>::max();
        // The wide upper bound lets a too large number through the read so that min can cut it:
        // 5000 becomes 999 rather than being treated as out of range.
        s.m_nWidth = std::min(reg.ReadNumber("Width", s.m_nWidth, 0, MAX_NUMBER), MAX_PICTURE_SIZE);
        s.m_nHeight = std::min(reg.ReadNumber("Height", s.m_nHeight, 0, MAX_NUMBER), MAX_PICTURE_SIZE);
        s.m_nDelay = reg.ReadNumber("Delay", s.m_nDelay, 0, 9999);
        s.m_strHeadingTokens = reg.ReadString("HeadingTokens", s.m_strHeadingTokens);
        s.m_strTrackTokens = reg.ReadString("TrackTokens", s.m_strTrackTokens);
    }
    // Runs even when the key could not be opened, so the artwork lists get the defaults in that
    // case.
    PassBalloonArtworkOptions();
}

void PassBalloonArtworkOptions()
{
    const CBalloonSettings& s = g_balloonSettings;
    BalloonArtworkOptions options;
    options.m_bEnabled = s.m_bEnabled;
    options.m_bShowArtwork = s.m_bShowArtwork;
    options.m_nWidth = s.m_nWidth;
    options.m_nHeight = s.m_nHeight;
    SetBalloonArtworkOptions(options);
}

void SaveBalloonSettings()
{
    const CBalloonSettings& s = g_balloonSettings;
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    if (!reg.SetKey(BALLOON_KEY, true))
        return;
    reg.WriteFlag("Enabled", s.m_bEnabled);
    reg.WriteFlag("ShowArtwork", s.m_bShowArtwork);
    reg.WriteNumber("Width", s.m_nWidth);
    reg.WriteNumber("Height", s.m_nHeight);
    reg.WriteNumber("Delay", s.m_nDelay);
    reg.WriteString("HeadingTokens", s.m_strHeadingTokens);
    reg.WriteString("TrackTokens", s.m_strTrackTokens);
}

QFont BalloonTitleFont()
{
    QFont fnt = QApplication::font();
    fnt.setBold(true);
    return fnt;
}

// ---------------------------------------------------------------------------
// Timing

std::uint32_t BalloonTickCount()
{
    if (Clock())
        return Clock()();
    // The cast keeps the low 32 bits of the millisecond count. The value therefore wraps to 0, and
    // two ticks may be compared only through their difference.
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void SetBalloonClock(std::function<std::uint32_t()> fnClock)
{
    Clock() = std::move(fnClock);
}

// The unsigned addition may wrap, which BalloonTick allows for. With a delay of 2000 and a tick of
// 4294965296 the sum is exactly 0, and 1 is returned so that it isn't read as "no wait".
std::uint32_t NextBalloonTime()
{
    const std::int32_t nDelay = g_balloonSettings.m_nDelay;
    if (nDelay == 0)
        return 0;
    std::uint32_t dw = BalloonTickCount() + static_cast<std::uint32_t>(nDelay);
    // 0 means "at once"; a sum that lands on it waits one more millisecond.
    return dw == 0 ? 1 : dw;
}

// ---------------------------------------------------------------------------
// Contents

std::string BalloonHeading(const CAlbum& album)
{
    return ExpandAlbumTokens(g_balloonSettings.m_strHeadingTokens, album);
}

std::string BalloonContent(const CAlbum& album)
{
    std::vector<CTrack*> vecTracks;
    GetAlbumTracks(album, vecTracks);
    std::string strContent;
    std::int32_t nPrevious = 0;
    for (CTrack* pTrack : vecTracks) {
        const std::int32_t nNumber = FileGetTrackNumber(pTrack->m_pMJFile);
        const std::string strLine = ExpandTrackTokens(g_balloonSettings.m_strTrackTokens, *pTrack, 0);
        // Track numbers 1, 2, 3, 1, 2 get the empty line before the second 1. A track numbered 0
        // gets none, and since it also becomes the previous number, the track after it gets none
        // either.
        if (nNumber < nPrevious && nNumber != 0)
            strContent += '\n';
        strContent += strLine;
        strContent += '\n';
        nPrevious = nNumber;
    }
    return strContent;
}

QImage BalloonIcon(CAlbum* pAlbum)
{
    const CBalloonSettings& s = g_balloonSettings;
    if (!pAlbum || !s.m_bShowArtwork || s.m_nWidth == 0 || s.m_nHeight == 0)
        return QImage();
    // What is in memory; else the service is asked and the balloon shows
    // the picture when it arrives (BalloonTick).
    QImage image;
    if (const int nIndex = AlbumImageIndexNow(pAlbum); nIndex >= 0)
        image = FindArtworkImage(ArtworkList::Balloon, nIndex);
    // One test covers both misses: no index for the album yet, and an index whose picture isn't in
    // the list. The caller gets the null image at once; the request is answered later through the
    // Arrived signal.
    if (image.isNull())
        ArtworkService::Instance().Request(pAlbum->m_lId, ArtworkList::Balloon);
    return image;
}

// ---------------------------------------------------------------------------
// The rule

CBalloonWindow* BalloonWindowOf(QWidget* pOwner, bool bCreate)
{
    if (!pOwner)
        return nullptr;
    // Only direct children are searched, which is enough because the window is created with the
    // owner as its parent. Finding it here keeps an owner to one balloon window.
    for (QObject* pChild : pOwner->children())
        if (auto* pBalloon = dynamic_cast<CBalloonWindow*>(pChild))
            return pBalloon;
    return bCreate ? new CBalloonWindow(pOwner) : nullptr;
}

bool IsBalloonShown(QWidget* pOwner)
{
    CBalloonWindow* pBalloon = BalloonWindowOf(pOwner, false);
    return pBalloon && pBalloon->IsShown();
}

void ResetBalloon(QWidget* pOwner, std::uint32_t& dwNextBalloon)
{
    if (CBalloonWindow* pBalloon = BalloonWindowOf(pOwner, false); pBalloon && pBalloon->IsShown())
        pBalloon->Hide();
    dwNextBalloon = NextBalloonTime();
}

// The move is compared in screen coordinates with the point the balloon was shown for. An equal
// point leaves both the balloon and the deadline alone; otherwise a balloon could hide itself as
// soon as it appeared.
void BalloonMouseMoved(QWidget* pOwner, QPoint ptClient, std::uint32_t& dwNextBalloon)
{
    CBalloonWindow* pBalloon = BalloonWindowOf(pOwner, false);
    if (pBalloon && pBalloon->IsShown() && pOwner->mapToGlobal(ptClient) == pBalloon->AnchorGlobal())
        return;
    ResetBalloon(pOwner, dwNextBalloon);
}

bool BalloonTick(const std::vector<BalloonTarget>& vecTargets, std::uint32_t& dwNextBalloon, QPoint ptCursor,
                 bool bMoved)
{
    // While balloons are off or the mouse moves, the deadline keeps sliding forward, so the full
    // delay starts at the last tick that saw movement.
    if (!g_balloonSettings.m_bEnabled || bMoved) {
        dwNextBalloon = NextBalloonTime();
        return false;
    }
    // Another application is in front.
    if (!QApplication::activeWindow()) {
        dwNextBalloon = NextBalloonTime();
        return false;
    }
    for (const BalloonTarget& target : vecTargets)
        if (IsBalloonShown(target.pOwner))
            return false;
    // Signed difference: the tick count wraps.
    if (dwNextBalloon != 0 && static_cast<std::int32_t>(BalloonTickCount() - dwNextBalloon) < 0)
        return false;
    // The next wait starts before the target is looked up, so a rest over empty space or a failed
    // read costs another full delay instead of being repeated on each tick.
    dwNextBalloon = NextBalloonTime();

    QWidget* pUnder = QApplication::widgetAt(ptCursor);
    if (!pUnder)
        return false;
    const BalloonTarget* pTarget = nullptr;
    // widgetAt may return a child such as a list's viewport, hence the ancestor test. The loop
    // runs to the end, so the last matching target is used.
    for (const BalloonTarget& target : vecTargets)
        if (target.pOwner && (pUnder == target.pOwner || target.pOwner->isAncestorOf(pUnder)))
            pTarget = &target;
    if (!pTarget)
        return false;
    QWidget* pOwner = pTarget->pOwner;
    const QPoint ptClient = pOwner->mapFromGlobal(ptCursor);
    CAlbum* pAlbum = pTarget->fnAlbumAt ? pTarget->fnAlbumAt(ptClient) : nullptr;
    if (!pAlbum)
        return false;

    std::string strHeading, strContent;
    try {
        strHeading = BalloonHeading(*pAlbum);
        strContent = BalloonContent(*pAlbum);
    } catch (const HostError&) {
        // A track the host cannot read ends this balloon; the next rest
        // tries again.
        return false;
    }
    const QImage icon = BalloonIcon(pAlbum);
    CBalloonWindow* pBalloon = BalloonWindowOf(pOwner);
    pBalloon->Hide();
    const bool bShown = pBalloon->Show(strHeading, strContent, ptClient, BALLOON_OPTIONS, pOwner, std::string(),
                                       BALLOON_TIMEOUT, icon);
    const CBalloonSettings& s = g_balloonSettings;
    // Repeats the conditions of BalloonIcon to tell a picture that is still to come from one that
    // is switched off, for which nothing would arrive.
    if (bShown && icon.isNull() && s.m_bShowArtwork && s.m_nWidth != 0 && s.m_nHeight != 0) {
        // The picture was not in memory: the balloon gets it as it arrives,
        // once, while it still shows this album (not one shown since).
        const std::int32_t lAlbumId = pAlbum->m_lId;
        const QString strShownTitle = pBalloon->Title(), strShownContent = pBalloon->Content();
        const QPoint ptShown = pBalloon->AnchorGlobal();
        // The lambda copies its captures before connect returns the connection. Sharing it through
        // a pointer lets the copy inside the lambda see the value assigned afterwards and
        // disconnect itself.
        auto pConnection = std::make_shared<QMetaObject::Connection>();
        *pConnection = QObject::connect(
            &ArtworkService::Instance(), &ArtworkService::Arrived, pBalloon,
            [=](std::int32_t lId, ArtworkList list) {
                if (lId != lAlbumId || list != ArtworkList::Balloon)
                    return;
                // Disconnected before the checks below, so the first arrival for this album uses
                // up the connection even when the balloon has changed by then.
                QObject::disconnect(*pConnection);
                // The album may have been removed or rebuilt since the balloon was shown. The
                // captured pointer is only compared with the one stored under the id, and is used
                // further down only if they are equal.
                auto it = g_mapAlbums.find(lId);
                if (!pBalloon->IsShown() || pBalloon->Title() != strShownTitle ||
                    pBalloon->Content() != strShownContent || pBalloon->AnchorGlobal() != ptShown ||
                    it == g_mapAlbums.end() || it->second.get() != pAlbum)
                    return;
                const QImage arrived = FindArtworkImage(ArtworkList::Balloon, AlbumImageIndexNow(pAlbum));
                if (arrived.isNull())
                    return;
                pBalloon->Hide();
                pBalloon->Show(strHeading, strContent, ptClient, BALLOON_OPTIONS, pOwner, std::string(),
                               BALLOON_TIMEOUT, arrived);
            });
    }
    return bShown;
}

bool BalloonTick(QWidget* pOwner, const BalloonAlbumAt& fnAlbumAt, std::uint32_t& dwNextBalloon, QPoint ptCursor,
                 bool bMoved)
{
    if (!pOwner)
        return false;
    return BalloonTick(std::vector<BalloonTarget>{{pOwner, fnAlbumAt}}, dwNextBalloon, ptCursor, bMoved);
}

BalloonTarget ListBalloonTarget(CAlbumListCtrl* plvw)
{
    BalloonTarget target;
    target.pOwner = plvw;
    // The index is checked against both the item count and the album container, since a hit
    // outside either has no album to return. The list is captured as a plain pointer and must
    // outlive the target.
    target.fnAlbumAt = [plvw](QPoint ptClient) -> CAlbum* {
        const int nIndex = plvw->HitTest(ptClient);
        if (nIndex < 0 || nIndex >= plvw->GetItemCount() ||
            static_cast<std::size_t>(nIndex) >= plvw->m_dqAlbums.size())
            return nullptr;
        return plvw->GetAlbumAt(nIndex);
    };
    return target;
}

bool BalloonTick(CAlbumListCtrl* plvw, std::uint32_t& dwNextBalloon, QPoint ptCursor, bool bMoved)
{
    if (!plvw)
        return false;
    return BalloonTick(std::vector<BalloonTarget>{ListBalloonTarget(plvw)}, dwNextBalloon, ptCursor, bMoved);
}
