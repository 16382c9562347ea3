// The Artwork settings, the Balloon options the lists depend on, and the
// links and hooks the artwork layer reaches the views through.

#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkState.h"

#include "core/RegSettings.h"
#include "database/Records.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <mutex>

namespace {

// Keeps the artwork settings, balloon options, view hooks and links, and turns the settings into
// what other code uses, such as a cache limit in bytes or a list size. The settings are handed out
// by reference without a lock, while the options, hooks and links are copied in and out under a
// mutex. Loading or saving touches only the stored values; the cache limit changes when
// ApplyThumbnailCacheSize runs. The last functions tell whether the caller is on the GUI thread
// and send work there.
CArtworkSettings g_artworkSettings;
BalloonArtworkOptions g_balloonOptions;
std::mutex g_csOptions;  // guards g_balloonOptions and the hooks

ArtworkViewHooks g_hooks;

} // namespace

// ---------------------------------------------------------------------------
// Settings

CArtworkSettings& ArtworkSettings()
{
    return g_artworkSettings;
}

void LoadArtworkSettings()
{
    CArtworkSettings& s = g_artworkSettings;
    // Defaults come first, so they stand when the key cannot be opened, and each read below passes
    // the current value as its fallback.
    s.SetDefaults();
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    if (!reg.SetKey(SETTINGS_ROOT "Artwork\\", false))
        return;
    s.m_strDefaultImage = reg.ReadString("DefaultImage", s.m_strDefaultImage);
    s.m_bBackgroundLoading = reg.ReadNumber("BackgroundLoading", s.m_bBackgroundLoading) != 0;
    // The options edit three digits.
    s.m_nCustomWidth = reg.ReadNumber("CustomWidth", s.m_nCustomWidth, 0, 999);
    s.m_nCustomHeight = reg.ReadNumber("CustomHeight", s.m_nCustomHeight, 0, 999);
    s.m_nImageSizeIndex = reg.ReadNumber("ImageSizeIndex", s.m_nImageSizeIndex, 0, 6);
    s.m_nThumbnailCacheMB = reg.ReadNumber("ThumbnailCacheSize", s.m_nThumbnailCacheMB, THUMBNAIL_CACHE_AUTOMATIC,
                                           THUMBNAIL_CACHE_MAX_MB);
    // A size below the minimum goes back to the default here, whereas ThumbnailCacheSetting would
    // raise it to the minimum.
    if (s.m_nThumbnailCacheMB != THUMBNAIL_CACHE_AUTOMATIC && s.m_nThumbnailCacheMB < THUMBNAIL_CACHE_MIN_MB)
        s.m_nThumbnailCacheMB = CArtworkSettings().m_nThumbnailCacheMB;
}

void SaveArtworkSettings()
{
    const CArtworkSettings& s = g_artworkSettings;
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    if (!reg.SetKey(SETTINGS_ROOT "Artwork\\", true))
        return;
    reg.WriteString("DefaultImage", s.m_strDefaultImage);
    reg.WriteFlag("BackgroundLoading", s.m_bBackgroundLoading);
    reg.WriteNumber("CustomWidth", s.m_nCustomWidth);
    reg.WriteNumber("CustomHeight", s.m_nCustomHeight);
    reg.WriteNumber("ImageSizeIndex", s.m_nImageSizeIndex);
    reg.WriteNumber("ThumbnailCacheSize", s.m_nThumbnailCacheMB);
}

std::int32_t ThumbnailCacheSetting(std::int32_t nMB)
{
    // The automatic value is a marker and not a size, so it must escape the clamp.
    return nMB == THUMBNAIL_CACHE_AUTOMATIC ? nMB : std::clamp(nMB, THUMBNAIL_CACHE_MIN_MB, THUMBNAIL_CACHE_MAX_MB);
}

void ApplyThumbnailCacheSize()
{
    const std::int32_t nMB = ThumbnailCacheSetting(ArtworkSettings().m_nThumbnailCacheMB);
    CThumbnailCache& cache = ThumbnailCache();
    // The automatic limit follows the album count at this call. A fixed size is widened before the
    // shift to bytes: 2048 MB is 2147483648, too much for a signed 32-bit number.
    cache.SetLimit(nMB == THUMBNAIL_CACHE_AUTOMATIC ? cache.AutomaticLimit(g_mapAlbums.size())
                                                    : static_cast<std::uint64_t>(nMB) << 20);
}

void SetThumbnailCacheSize(std::int32_t nMB)
{
    ArtworkSettings().m_nThumbnailCacheMB = ThumbnailCacheSetting(nMB);
    ApplyThumbnailCacheSize();
    CThumbnailCache& cache = ThumbnailCache();
    // Tested against the limit just applied, so only a cache that is now too big is trimmed.
    if (cache.CountBytes() > cache.Limit())
        cache.Trim();
}

QSize LargeImageSizeFor(const CArtworkSettings& s)
{
    if (s.m_nImageSizeIndex == 6) {
        // A custom size of 0 or less would make a list that holds nothing.
        return QSize(std::max(1, s.m_nCustomWidth), std::max(1, s.m_nCustomHeight));
    }
    // An index out of range counts as 0. The sides run in steps of 25: index 0 gives 75, index 5
    // gives 200.
    int n = (s.m_nImageSizeIndex >= 0 && s.m_nImageSizeIndex <= 5) ? s.m_nImageSizeIndex : 0;
    return QSize(25 * n + 75, 25 * n + 75);
}

void SetBalloonArtworkOptions(const BalloonArtworkOptions& options)
{
    std::lock_guard<std::mutex> lock(g_csOptions);
    g_balloonOptions = options;
}

BalloonArtworkOptions GetBalloonArtworkOptions()
{
    std::lock_guard<std::mutex> lock(g_csOptions);
    return g_balloonOptions;
}

void SetArtworkViewHooks(ArtworkViewHooks hooks)
{
    std::lock_guard<std::mutex> lock(g_csOptions);
    g_hooks = std::move(hooks);
}

namespace {
// Set during static initialisation of the library, so made on first use.
ArtworkLinks& Links()
{
    static ArtworkLinks s_links;
    return s_links;
}
// Needs no function around it: std::mutex has a constexpr constructor, so it is ready before any
// dynamic initialisation.
std::mutex g_csLinks;
} // namespace

void SetArtworkLinks(ArtworkLinks links)
{
    std::lock_guard<std::mutex> lock(g_csLinks);
    Links() = std::move(links);
}

// Returns a copy, so the caller uses the links after the lock is released and may even set new
// ones from inside one.
ArtworkLinks GetArtworkLinks()
{
    std::lock_guard<std::mutex> lock(g_csLinks);
    return Links();
}

ArtworkViewHooks ArtworkHooks()
{
    std::lock_guard<std::mutex> lock(g_csOptions);
    return g_hooks;
}

bool IsGuiThread()
{
    QCoreApplication* pApp = QCoreApplication::instance();
    // Without an application there is no GUI thread and the answer is false, yet RunOnGuiThread
    // then runs its function at once.
    return pApp && QThread::currentThread() == pApp->thread();
}

void RunOnGuiThread(std::function<void()> fn)
{
    QCoreApplication* pApp = QCoreApplication::instance();
    if (!pApp || QThread::currentThread() == pApp->thread()) {
        fn();
        return;
    }
    // Returns before fn has run, so whatever fn refers to must live until the event loop gets to
    // it.
    QMetaObject::invokeMethod(pApp, std::move(fn), Qt::QueuedConnection);
}
