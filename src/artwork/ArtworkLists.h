#pragma once
// Album pictures: the Artwork settings, the four artwork image lists, the
// default picture, the shared 16x16 icon list, the first-screen loader, and
// the picture helpers. The views get pictures through ArtworkService
// (artwork/ArtworkService.h); the indexes and lists below are built on it.
//
// Image lists hold QImage only (never QPixmap), so the service's threads
// can fill them. The artwork lock guards the lists' state only: it is never
// held while a picture is read or decoded, and the GUI thread does neither.

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSize>

#include "artwork/ThumbnailCache.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CAlbum;

// ---------------------------------------------------------------------------
// Artwork settings ("Software\Brackwater\Sleevery\2.0\Artwork\")

struct CArtworkSettings {
    std::string m_strDefaultImage;     // "DefaultImage"; empty = built-in picture
    bool m_bBackgroundLoading = true;  // "BackgroundLoading"
    std::int32_t m_nCustomWidth = 110;     // "CustomWidth"
    std::int32_t m_nCustomHeight = 110;    // "CustomHeight"
    std::int32_t m_nImageSizeIndex = 0;    // "ImageSizeIndex", 0..6
    // "ThumbnailCacheSize": megabytes the thumbnail cache on disk may hold,
    // THUMBNAIL_CACHE_MIN_MB to THUMBNAIL_CACHE_MAX_MB, or
    // THUMBNAIL_CACHE_AUTOMATIC: enough for the database open (see
    // CThumbnailCache::AutomaticLimit).
    std::int32_t m_nThumbnailCacheMB = 0;

    void SetDefaults() { *this = CArtworkSettings(); }
};

// Below 16 MB the cache would hold too few covers to help; 64 GB is more
// than any library's thumbnails.
inline constexpr std::int32_t THUMBNAIL_CACHE_MIN_MB = 16;
inline constexpr std::int32_t THUMBNAIL_CACHE_MAX_MB = 65536;
inline constexpr std::int32_t THUMBNAIL_CACHE_AUTOMATIC = 0;
// A size as a setting: automatic stays, a number below the range is raised
// to it and one above lowered.
std::int32_t ThumbnailCacheSetting(std::int32_t nMB);

CArtworkSettings& ArtworkSettings();
// Gives the thumbnail cache the limit of "ThumbnailCacheSize"; the
// automatic one for the albums in the table now.
void ApplyThumbnailCacheSize();
// Sets "ThumbnailCacheSize" (clamped to its range) and applies it at once:
// a cache above the new limit is trimmed now.
void SetThumbnailCacheSize(std::int32_t nMB);
// Empties the thumbnail cache and rebuilds the lists, so every picture in
// use is made again from its source as it is needed.
void ClearThumbnailCache();
void LoadArtworkSettings();
void SaveArtworkSettings();

// Large picture size for a size index: 0..5 give 25*i + 75 squared, 6 the
// custom size. Out-of-range indexes count as 0.
QSize LargeImageSizeFor(const CArtworkSettings& settings);

// The image-size selector's entries; their positions are the size indexes.
inline constexpr int IMAGE_SIZE_COUNT = 7;
inline constexpr const char* IMAGE_SIZE_TEXTS[IMAGE_SIZE_COUNT] = {
    "75x75", "100x100", "125x125", "150x150", "175x175", "200x200", "Custom"};
inline constexpr int IMAGE_SIZE_DATA[IMAGE_SIZE_COUNT] = {75, 100, 125, 150, 175, 200, 0};

// The Balloon settings that decide whether the balloon list exists and its
// size. The owner of the Balloon group hands them over after reading them.
struct BalloonArtworkOptions {
    bool m_bEnabled = true;      // Balloon "Enabled"
    bool m_bShowArtwork = true;  // Balloon "ShowArtwork"
    std::int32_t m_nWidth = 64;  // Balloon "Width"
    std::int32_t m_nHeight = 64; // Balloon "Height"
};
void SetBalloonArtworkOptions(const BalloonArtworkOptions& options);
BalloonArtworkOptions GetBalloonArtworkOptions();

// ---------------------------------------------------------------------------
// Image lists

// Device pixels of a logical size at a device pixel ratio (rounded up, so
// a picture never has fewer pixels than the screen shows).
QSize DevicePixelSize(QSize sizeLogical, qreal dRatio);

// A list of equally sized pictures; index = position. Not locked itself.
// The size is logical; each picture has size x ratio pixels and carries the
// ratio, so painting it into a logical rectangle of the list size is 1:1.
class CImageList {
public:
    CImageList() = default;
    CImageList(QSize size, QColor clrBk, int nInitial, int nGrow, qreal dRatio = 1.0);

    QSize ImageSize() const { return m_size; }
    qreal DevicePixelRatio() const { return m_dRatio; }
    QSize PixelSize() const { return DevicePixelSize(m_size, m_dRatio); }
    QColor BkColor() const { return m_clrBk; }
    void SetBkColor(QColor clr) { m_clrBk = clr; }
    int GetImageCount() const { return static_cast<int>(m_vecImages.size()); }
    // The picture at nIndex, or a null image for an index out of range.
    QImage GetImage(int nIndex) const;
    // Appends a picture (scaled to the pixel size when it differs); returns
    // its index.
    int Add(const QImage& image);
    void RemoveAll() { m_vecImages.clear(); }

private:
    QSize m_size;
    qreal m_dRatio = 1.0;
    QColor m_clrBk;
    int m_nGrow = 10;
    std::vector<QImage> m_vecImages;
};

enum class ArtworkList { Large, Medium, Small, Balloon };

// Copies of list contents. A missing list or an index out of range gives a
// null image / empty size. A picture paged out of memory is read back on
// the calling thread, except on the GUI thread: there the service reads it
// back and the call gives a null image meanwhile (FindArtworkImage asks
// for nothing).
QImage GetArtworkImage(ArtworkList list, int nIndex);
QImage FindArtworkImage(ArtworkList list, int nIndex);
QSize GetArtworkImageSize(ArtworkList list);
int GetArtworkImageCount();           // pictures in the large list
bool HasBalloonList();
int GetDefaultImageIndex();           // -1 before the lists are made
// What a list shows for a picture not loaded yet: the list's background and
// edge round a flat tone, never the default picture, which means "no cover".
// A null image before the lists are made.
QImage GetArtworkPlaceholder(ArtworkList list);

// The device pixel ratio the lists are built for: the primary screen's,
// unless a ratio above 0 is set here (tests, screenshots). Takes effect at
// the next build of the lists.
void SetArtworkDevicePixelRatio(qreal dRatio);
// The ratio of the lists as they are now (1 before they are made).
qreal ArtworkDevicePixelRatio();
// Rebuilds the lists as ApplyArtworkOptions does when the ratio they would
// get now differs from theirs; true when it did. The screen signals call
// it; GUI thread.
bool CheckArtworkDevicePixelRatio();

// Start-up: builds the image lists with the default picture.
void InitArtwork();
// Stops the loader, rebuilds the lists with the current settings, sets every
// album back to -1, restarts the loader and tells the panes to redraw.
void ApplyArtworkOptions();
// Frees the lists (shut-down, tests).
void FreeArtwork();

// The album's index in the image lists, loading its picture first when
// needed; -1 while the loader is stopped with "BackgroundLoading" on. On
// the GUI thread it never loads: -1 until the service has loaded it (it is
// asked to).
int GetAlbumImageIndex(CAlbum* pAlbum);
// The album's index as it is now, without loading anything (any thread).
int AlbumImageIndexNow(const CAlbum* pAlbum);

// Memory: the lists keep the thumbnails of recently used pictures within a
// limit (bytes; 0 = the default of 96 MB) and read the others back from the
// thumbnail cache when they are asked for.
void SetArtworkMemoryLimit(std::size_t nBytes);
std::size_t ArtworkResidentBytes();
bool IsArtworkImageInMemory(int nIndex);
// Reads these pictures back into memory on the service's threads, as its
// read-ahead (ArtworkService::ReadAheadIndexes): a later call replaces an
// unfinished one. With a
// list, their pictures of that list are composed there too, and the
// composed pictures kept are three times as many (at least 96).
void PrefetchArtworkImages(const std::vector<int>& vecIndexes, std::optional<ArtworkList> optCompose = {});
// The list pictures GetArtworkImage hands out are kept once composed, for
// the items painted lately and those read ahead, and made again when their
// thumbnails or the list's look change. For tests.
bool IsArtworkImageComposed(ArtworkList list, int nIndex);
// How many composed pictures are kept at least (the views' read-ahead).
void SetComposedCapacity(std::size_t nPictures);
std::size_t ArtworkComposedCount();

// Makes the artwork search of a build check each picture with a scaled
// decode that also stores its thumbnails in the cache, at the sizes the
// program's lists last used; the first open after the build decodes
// nothing.
void InstallArtworkBuildCheck();

// Adds a picture to every list; -1 when it cannot be decoded or read.
// Read and decoded on the calling thread, outside the artwork lock. Paths
// are bytes.
int AddPictureFromMemory(const QByteArray& baData);
int AddPictureFromFile(const std::string& strPath);

// ---------------------------------------------------------------------------
// Background loader

// The loader fetches the pictures of the first screen: the album lists
// hand over what they show as they paint (ArtworkScreenShown) until no
// shown list is left to paint (ArtworkLinks::fnScreensToCome) and no
// database worker ends; then it is done. What is read ahead of a scroll
// the lists ask for themselves.
void StartBackgroundLoading();
// Sets the stop flag under the lock, then waits at most 5000 ms for the
// loader to end, without holding the lock.
void StopBackgroundLoading();
bool IsBackgroundLoading();
// Blocks until the loader thread has ended (or nWaitMs passed); true when
// it ended. On the GUI thread it handles events meanwhile. Used by tests
// and benchmarks.
bool WaitBackgroundLoading(int nWaitMs);

// The serial of the run that takes the first screen now, 0 when none
// (any thread).
std::uint64_t ArtworkScreenRun();
// An album list shows these albums (GUI thread): the run of that serial
// loads their pictures as its first screen.
void ArtworkScreenShown(std::uint64_t nRunSerial, const std::vector<std::int32_t>& vecAlbumIds);

// Number of decoding threads the service uses (1 and up; 0 = automatic).
void SetLoaderThreads(int nThreads);
int LoaderThreads();

// ---------------------------------------------------------------------------
// View hooks, called on the GUI thread. The controller installs them.

struct ArtworkViewHooks {
    // Enables or disables the main pane's image-size selector.
    std::function<void(bool bEnable)> fnEnableImageSizeSelector;
    // Every pane's RefreshImages; the album details pane takes the focus
    // when it is current.
    std::function<void()> fnRefreshImages;
    // The tree background colour of the host colours (window colour
    // without a host scheme).
    std::function<QColor()> fnTreeBackColor;
};
void SetArtworkViewHooks(ArtworkViewHooks hooks);

// The links of the loader to the modules above it, set once by the
// controller as the library loads (tests keep them).
struct ArtworkLinks {
    // A picture of the album arrived (null: many did); any thread.
    std::function<void(CAlbum* pAlbum)> fnPictureArrived;
    // Whether a database worker is active (its end not yet handled).
    std::function<bool()> fnWorkerActive;
    // GUI thread: whether a shown album list has not yet handed its screen
    // to the loader's run (it is asked to paint).
    std::function<bool()> fnScreensToCome;
};
void SetArtworkLinks(ArtworkLinks links);
ArtworkLinks GetArtworkLinks();

// Whether this is the thread of the Qt application (false without one).
bool IsGuiThread();
// Runs fn on the GUI thread: at once when called there (or without a Qt
// application), else queued in call order.
void RunOnGuiThread(std::function<void()> fn);

// For tests: told of every picture decode and every thumbnail-cache read
// (its key), on the thread that does it.
struct ArtworkProbe {
    std::function<void()> fnDecode;
    std::function<void(const std::string& strKey)> fnCacheRead;
};
void SetArtworkProbe(ArtworkProbe probe);

// ---------------------------------------------------------------------------
// Picture helpers

// The fitting rule: the picture's aspect kept, filling the box's height
// unless that would be too wide. Returns (width, height).
QSize FitPicture(int nBoxWidth, int nBoxHeight, int nPictureWidth, int nPictureHeight);

// Draws the picture into a W x H image filled with clrBk, optionally inside
// a 2-pixel bump edge, fitted and centred. Layout is in logical units; the
// image has W x H times dRatio pixels and carries that ratio.
QImage ShrinkPicture(const QImage& picture, QSize size, QColor clrBk, bool bEdge, qreal dRatio = 1.0);

// The two halves of ShrinkPicture: the picture scaled once to its place in
// a list picture (the image's offset is that place, in device pixels), and
// the list picture made from it. The thumbnail cache keeps the first.
QImage FitThumbnail(const QImage& picture, QSize size, bool bEdge, qreal dRatio = 1.0);
QImage ComposeThumbnail(const QImage& thumbnail, QSize size, QColor clrBk, bool bEdge, qreal dRatio = 1.0);
// Decodes picture bytes for these size classes: a decoder that can scale
// (JPEG) decodes at exactly the biggest fitted size. Null on failure.
QImage DecodePictureFor(const QByteArray& baData, const std::vector<ThumbnailSize>& vecSizes);

// Decodes picture bytes; for formats that can (JPEG), decodes directly at a
// reduced size no smaller than the fit into sizeMax (pixels). Null on
// failure.
QImage DecodePicture(const QByteArray& baData, QSize sizeMax);

// A picture resource of the plug-in: "LISTVIEW_BACKGROUND" of type
// "IMAGES" is the built-in default picture. False when there is none.
bool LoadPictureFromResource(QImage& picture, const char* szName, const char* szType);
// The resource's bytes (encoded picture), empty when there is none.
QByteArray GetResourceBytes(const char* szName, const char* szType);
// Adds a picture resource (name and type compared without case).
void RegisterResource(const char* szName, const char* szType, const QByteArray& baData);

// ---------------------------------------------------------------------------
// Shared icon list: 25 icons of 16x16 on transparent background.

enum SharedIcon {
    ICON_CD = 0, ICON_SQUARES, ICON_PERSON, ICON_OPENFOLDER, ICON_PAGESNOTE,
    ICON_TICKPEN, ICON_SPEAKERARROW, ICON_CIRCULARARROWS, ICON_ORANGEDOT,
    ICON_DISKDRIVE, ICON_AZARROW, ICON_REDCROSS, ICON_PAGENOTE,
    ICON_CDEXCLAIM, ICON_PERSONEXCLAIM, ICON_LARGEICONS, ICON_SMALLICONS,
    ICON_LIST, ICON_DETAILS, ICON_NEWPAGE, ICON_PENNANT, ICON_BOOKSSPEAKER,
    ICON_NOTEPAD, ICON_NOTEPLAY, ICON_GLOBENOTE,
    SHARED_ICON_COUNT
};

// The resource numbers of the icons, in list order.
inline constexpr int SHARED_ICON_RESOURCES[SHARED_ICON_COUNT] = {
    205, 201, 204, 209, 211, 212, 213, 214, 203, 215, 216, 217, 218,
    219, 220, 222, 223, 224, 225, 228, 232, 231, 233, 238, 239};

// Fills the shared icon list (start-up); later calls keep it.
void BuildSharedIconList();
const CImageList& SharedIconList();
// GUI thread only: the icon as a QIcon (null icon for a bad index).
QIcon SharedIconAt(int nIndex);
// GUI thread only: every shared icon as a QIcon, by index (pane selector,
// caption bars).
const std::vector<QIcon>& SharedIcons();
// Paints icon nIndex at 16x16 logical, 16 x dRatio pixels (any thread).
QImage PaintSharedIcon(int nIndex, qreal dRatio = 1.0);
// Paints the built-in default picture, nPixels square; its resource is the
// 150x150 one (any thread).
QImage PaintDefaultPicture(int nPixels = 150);
