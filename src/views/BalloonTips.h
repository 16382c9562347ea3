#pragma once
// Balloon tips over album lists and trees: the Balloon settings, the texts
// and picture a balloon shows for an album, and the rule each pane runs on
// the main frame's timer ticks (BalloonTick) and on the list's mouse, wheel
// and key notifications (ResetBalloon).

#include "tokens/TokenParser.h"

#include <QtCore/QPoint>
#include <QtGui/QImage>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CAlbum;
class CAlbumListCtrl;
class CBalloonWindow;
class QFont;
class QWidget;

// ---------------------------------------------------------------------------
// Balloon settings ("Software\Brackwater\Sleevery\2.0\Balloon\")

struct CBalloonSettings {
    bool m_bEnabled = true;          // "Enabled"
    bool m_bShowArtwork = true;      // "ShowArtwork"
    std::int32_t m_nWidth = 64;      // "Width", balloon picture pixels
    std::int32_t m_nHeight = 64;     // "Height"
    std::int32_t m_nDelay = 2000;    // "Delay", milliseconds of rest
    std::string m_strHeadingTokens = DEFAULT_HEADING_TOKENS;  // "HeadingTokens"
    std::string m_strTrackTokens = DEFAULT_TRACK_TOKENS;      // "TrackTokens"

    void SetDefaults() { *this = CBalloonSettings(); }
};

CBalloonSettings& BalloonSettings();
// Defaults, then the stored values when the key exists; then hands the
// picture options to the artwork lists (before they are made).
void LoadBalloonSettings();
// Hands the picture options of the settings to the artwork lists.
void PassBalloonArtworkOptions();
void SaveBalloonSettings();

// What every balloon of the panes is shown with.
inline constexpr unsigned BALLOON_OPTIONS = 0x1007f;
inline constexpr int BALLOON_TIMEOUT = 30000;

// The bold title font of the balloons (the options' heading sample too).
QFont BalloonTitleFont();

// ---------------------------------------------------------------------------
// Timing

// Milliseconds of a monotonic clock, 32 bits (wraps after 49 days).
std::uint32_t BalloonTickCount();
// Tests replace the clock; an empty function restores the real one.
void SetBalloonClock(std::function<std::uint32_t()> fnClock);
// Now + "Delay", or 0 when "Delay" is 0 (a balloon may come at once).
std::uint32_t NextBalloonTime();

// ---------------------------------------------------------------------------
// Contents

// The heading: "HeadingTokens" for the album.
std::string BalloonHeading(const CAlbum& album);
// One "TrackTokens" line per track (album track order), each ending in LF;
// an empty line before a track whose number is below the previous one's
// and not 0 (the next disc). Host failures propagate as HostError.
std::string BalloonContent(const CAlbum& album);
// The album's picture in the balloon list, or a null image when pictures
// are off, a size is 0 or the picture is not there.
QImage BalloonIcon(CAlbum* pAlbum);

// ---------------------------------------------------------------------------
// The rule

// The balloon window of an owner (album list, tree): made on first use as
// its child, so it goes with the owner. Null when bCreate is false and
// there is none yet.
CBalloonWindow* BalloonWindowOf(QWidget* pOwner, bool bCreate = true);
bool IsBalloonShown(QWidget* pOwner);

// The notification rule: hides the owner's balloon and restarts the wait.
void ResetBalloon(QWidget* pOwner, std::uint32_t& dwNextBalloon);
// A mouse move over the owner (its coordinates): a reset, unless the mouse
// is still where the balloon was shown (windows appearing under the
// pointer can report moves that are none).
void BalloonMouseMoved(QWidget* pOwner, QPoint ptClient, std::uint32_t& dwNextBalloon);

// The album under a point of the owner, or null.
using BalloonAlbumAt = std::function<CAlbum*(QPoint ptClient)>;

// One timer tick: ptCursor in screen coordinates, bMoved whether it moved
// since the previous tick. Shows the balloon for the album under the mouse
// once it has rested "Delay" milliseconds. Returns true when it showed one.
bool BalloonTick(QWidget* pOwner, const BalloonAlbumAt& fnAlbumAt, std::uint32_t& dwNextBalloon,
                 QPoint ptCursor, bool bMoved);
// The same over an album list: the album it shows at the item under the
// mouse.
bool BalloonTick(CAlbumListCtrl* plvw, std::uint32_t& dwNextBalloon, QPoint ptCursor, bool bMoved);

// A pane with several owners (an album list and trees) and one wait: the
// owner under the mouse shows the balloon; while any owner shows one the
// ticks wait.
struct BalloonTarget {
    QWidget* pOwner = nullptr;
    BalloonAlbumAt fnAlbumAt;
};
BalloonTarget ListBalloonTarget(CAlbumListCtrl* plvw);
bool BalloonTick(const std::vector<BalloonTarget>& vecTargets, std::uint32_t& dwNextBalloon, QPoint ptCursor,
                 bool bMoved);
