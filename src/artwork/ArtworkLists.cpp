// Artwork settings, image lists, the default picture and picture helpers.

#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkState.h"
#include "artwork/JpegDecoder.h"

#include "core/RegSettings.h"
#include "database/Artwork.h"
#include "database/PictureLimits.h"
#include "database/Records.h"
#include "core/Services.h"
#include "platform/FileSystem.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <thread>

namespace {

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
    return nMB == THUMBNAIL_CACHE_AUTOMATIC ? nMB : std::clamp(nMB, THUMBNAIL_CACHE_MIN_MB, THUMBNAIL_CACHE_MAX_MB);
}

void ApplyThumbnailCacheSize()
{
    const std::int32_t nMB = ThumbnailCacheSetting(ArtworkSettings().m_nThumbnailCacheMB);
    CThumbnailCache& cache = ThumbnailCache();
    cache.SetLimit(nMB == THUMBNAIL_CACHE_AUTOMATIC ? cache.AutomaticLimit(g_mapAlbums.size())
                                                    : static_cast<std::uint64_t>(nMB) << 20);
}

void SetThumbnailCacheSize(std::int32_t nMB)
{
    ArtworkSettings().m_nThumbnailCacheMB = ThumbnailCacheSetting(nMB);
    ApplyThumbnailCacheSize();
    CThumbnailCache& cache = ThumbnailCache();
    if (cache.CountBytes() > cache.Limit())
        cache.Trim();
}

QSize LargeImageSizeFor(const CArtworkSettings& s)
{
    if (s.m_nImageSizeIndex == 6) {
        // A custom size of 0 or less would make a list that holds nothing.
        return QSize(std::max(1, s.m_nCustomWidth), std::max(1, s.m_nCustomHeight));
    }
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
std::mutex g_csLinks;
} // namespace

void SetArtworkLinks(ArtworkLinks links)
{
    std::lock_guard<std::mutex> lock(g_csLinks);
    Links() = std::move(links);
}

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

void RunOnGuiThread(std::function<void()> fn)
{
    QCoreApplication* pApp = QCoreApplication::instance();
    if (!pApp || QThread::currentThread() == pApp->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(pApp, std::move(fn), Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// CImageList

QSize DevicePixelSize(QSize sizeLogical, qreal dRatio)
{
    if (dRatio == 1.0 || sizeLogical.isEmpty())
        return sizeLogical;
    // The small epsilon keeps 75 x 1.2 at 90, not 91.
    auto px = [dRatio](int n) { return static_cast<int>(std::ceil(n * dRatio - 1e-6)); };
    return QSize(px(sizeLogical.width()), px(sizeLogical.height()));
}

CImageList::CImageList(QSize size, QColor clrBk, int nInitial, int nGrow, qreal dRatio)
    : m_size(size), m_dRatio(dRatio > 0 ? dRatio : 1.0), m_clrBk(clrBk), m_nGrow(std::max(1, nGrow))
{
    m_vecImages.reserve(static_cast<std::size_t>(std::max(0, nInitial)));
}

QImage CImageList::GetImage(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetImageCount())
        return QImage();
    return m_vecImages[static_cast<std::size_t>(nIndex)];
}

int CImageList::Add(const QImage& image)
{
    // Growing by a fixed step copies the list once per step; doubling keeps
    // appends amortised constant.
    if (m_vecImages.size() == m_vecImages.capacity())
        m_vecImages.reserve(std::max(m_vecImages.size() * 2, m_vecImages.size() + static_cast<std::size_t>(m_nGrow)));
    const QSize sizePixels = PixelSize();
    QImage stored = (image.size() == sizePixels || m_size.isEmpty())
        ? image
        : image.scaled(sizePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Setting the same ratio again would not copy; a different one does once.
    stored.setDevicePixelRatio(m_dRatio);
    m_vecImages.push_back(std::move(stored));
    return GetImageCount() - 1;
}

// ---------------------------------------------------------------------------
// Shared state

ArtworkState& Artwork()
{
    static ArtworkState* s_pState = new ArtworkState;
    return *s_pState;
}

std::recursive_mutex& ArtworkLock()
{
    return Artwork().m_cs;
}

static CImageList* ListOf(ArtworkState& st, ArtworkList list)
{
    switch (list) {
    case ArtworkList::Large: return st.m_pimlArtworkLarge.get();
    case ArtworkList::Medium: return st.m_pimlArtworkMedium.get();
    case ArtworkList::Small: return st.m_pimlArtworkSmall.get();
    case ArtworkList::Balloon: return st.m_pimlArtworkBalloon.get();
    }
    return nullptr;
}

// Paging. An entry's thumbnails stay in memory while they are among the
// most recently used within the limit; the rest are read back from the
// cache when a view asks for them. Callers hold the artwork lock.
static void Touch(ArtworkState& st, int nIndex)
{
    ArtworkEntry& e = st.m_vecEntries[static_cast<std::size_t>(nIndex)];
    if (!e.m_pThumbs || e.m_strKey.empty())
        return;
    st.m_lstUse.splice(st.m_lstUse.begin(), st.m_lstUse, e.m_itUse);
}

// Composed pictures. Painting a list picture from its thumbnail costs an
// allocation, a fill and a draw, at every paint of every item; the pictures
// of the items painted lately and of those read ahead are kept, a few pages'
// worth. Callers hold the artwork lock.
namespace {

constexpr int LIST_COUNT = 4;
constexpr std::size_t MIN_COMPOSED = 96;  // pictures kept even before any read-ahead

std::uint64_t ComposedKey(ArtworkList list, int nIndex)
{
    return static_cast<std::uint64_t>(nIndex) * LIST_COUNT + static_cast<std::uint64_t>(list);
}

void DropComposed(ArtworkState& st, std::uint64_t nKey)
{
    auto it = st.m_mapComposed.find(nKey);
    if (it == st.m_mapComposed.end())
        return;
    st.m_lstComposed.erase(it->second.m_itUse);
    st.m_mapComposed.erase(it);
}

void DropComposedOf(ArtworkState& st, int nIndex)
{
    for (int nList = 0; nList < LIST_COUNT; ++nList)
        DropComposed(st, ComposedKey(static_cast<ArtworkList>(nList), nIndex));
}

void ClearComposed(ArtworkState& st)
{
    st.m_mapComposed.clear();
    st.m_lstComposed.clear();
}

void TrimComposed(ArtworkState& st)
{
    const std::size_t nCapacity = std::max(MIN_COMPOSED, st.m_nComposedCapacity);
    while (st.m_lstComposed.size() > nCapacity) {
        st.m_mapComposed.erase(st.m_lstComposed.back());
        st.m_lstComposed.pop_back();
    }
}

// The look a list picture is composed with now.
struct ListLook {
    QSize m_size;
    QColor m_clrBk;
    bool m_bEdge = false;
    qreal m_dRatio = 1.0;
    std::size_t m_nSlot = 0;
};

bool LookOf(ArtworkState& st, ArtworkList list, ListLook& look);

// The kept picture, when it was made from these thumbnails with this look.
const QImage* FindComposed(ArtworkState& st, ArtworkList list, int nIndex,
                           const std::shared_ptr<const std::vector<QImage>>& pThumbs, const ListLook& look)
{
    auto it = st.m_mapComposed.find(ComposedKey(list, nIndex));
    if (it == st.m_mapComposed.end())
        return nullptr;
    ComposedPicture& c = it->second;
    if (c.m_wpThumbs.lock() != pThumbs || c.m_size != look.m_size || c.m_clrBk != look.m_clrBk
        || c.m_dRatio != look.m_dRatio) {
        DropComposed(st, it->first);
        return nullptr;
    }
    st.m_lstComposed.splice(st.m_lstComposed.begin(), st.m_lstComposed, c.m_itUse);
    return &c.m_image;
}

// Keeps a composed picture, only while the entry holds its own thumbnails
// (a stand-in default picture or a paged-out entry is composed anew).
void KeepComposed(ArtworkState& st, ArtworkList list, int nIndex,
                  const std::shared_ptr<const std::vector<QImage>>& pThumbs, const ListLook& look, QImage image)
{
    if (!pThumbs || st.m_vecEntries[static_cast<std::size_t>(nIndex)].m_pThumbs != pThumbs)
        return;
    const std::uint64_t nKey = ComposedKey(list, nIndex);
    DropComposed(st, nKey);
    st.m_lstComposed.push_front(nKey);
    ComposedPicture& c = st.m_mapComposed[nKey];
    c.m_image = std::move(image);
    c.m_wpThumbs = pThumbs;
    c.m_size = look.m_size;
    c.m_clrBk = look.m_clrBk;
    c.m_dRatio = look.m_dRatio;
    c.m_itUse = st.m_lstComposed.begin();
    TrimComposed(st);
}

} // namespace

static void EvictOverLimit(ArtworkState& st)
{
    while (st.m_nResidentBytes > st.m_nResidentLimit && !st.m_lstUse.empty()) {
        const int nIndex = st.m_lstUse.back();
        ArtworkEntry& e = st.m_vecEntries[static_cast<std::size_t>(nIndex)];
        st.m_lstUse.pop_back();
        st.m_nResidentBytes -= std::min(st.m_nResidentBytes, e.m_nBytes);
        e.m_pThumbs.reset();
        e.m_nBytes = 0;
        DropComposedOf(st, nIndex);
    }
}

static std::size_t ThumbBytes(const std::vector<QImage>& vec)
{
    std::size_t n = 0;
    for (const QImage& image : vec)
        n += static_cast<std::size_t>(image.sizeInBytes());
    return n;
}

static void MakeResident(ArtworkState& st, int nIndex, std::shared_ptr<const std::vector<QImage>> pThumbs)
{
    ArtworkEntry& e = st.m_vecEntries[static_cast<std::size_t>(nIndex)];
    if (e.m_pThumbs)
        return;
    e.m_pThumbs = std::move(pThumbs);
    e.m_nBytes = ThumbBytes(*e.m_pThumbs);
    // Entries that cannot be read back stay for good.
    if (e.m_strKey.empty())
        return;
    st.m_nResidentBytes += e.m_nBytes;
    st.m_lstUse.push_front(nIndex);
    e.m_itUse = st.m_lstUse.begin();
    EvictOverLimit(st);
}

// The thumbnails of an entry, paged in when they are out. Under the lock.
static std::shared_ptr<const std::vector<QImage>> EntryThumbs(ArtworkState& st, int nIndex)
{
    ArtworkEntry& e = st.m_vecEntries[static_cast<std::size_t>(nIndex)];
    if (e.m_pThumbs) {
        Touch(st, nIndex);
        return e.m_pThumbs;
    }
    const ListGeometry geo = CurrentGeometry();
    std::shared_ptr<const std::vector<QImage>> pThumbs;
    if (auto found = ThumbnailCache().Find(e.m_strKey, geo.Sizes())) {
        pThumbs = std::make_shared<const std::vector<QImage>>(std::move(*found));
    } else if (!e.m_strPath.empty()) {
        // The cache lost it (limit, another instance, deleted): decode again.
        ShrunkPicture shrunk = ThumbnailsFromFile(e.m_strPath, geo);
        if (shrunk.m_bOk)
            pThumbs = std::make_shared<const std::vector<QImage>>(std::move(shrunk.m_vecThumbs));
    }
    if (!pThumbs) {
        // Bytes that are gone with their album: the default picture stands in.
        if (st.m_nDefaultIndex < 0 || st.m_nDefaultIndex == nIndex)
            return nullptr;
        return EntryThumbs(st, st.m_nDefaultIndex);
    }
    MakeResident(st, nIndex, pThumbs);
    return pThumbs;
}

namespace {

bool LookOf(ArtworkState& st, ArtworkList list, ListLook& look)
{
    CImageList* pList = ListOf(st, list);
    if (!pList)
        return false;
    const ListGeometry geo = CurrentGeometry();
    const int nSlot = geo.SlotOf(list);
    const std::vector<ThumbnailSize> vecSizes = geo.Sizes();
    if (nSlot < 0 || nSlot >= static_cast<int>(vecSizes.size()))
        return false;
    const ThumbnailSize& size = vecSizes[static_cast<std::size_t>(nSlot)];
    look.m_size = size.m_sizeBox;
    look.m_bEdge = size.m_bEdge;
    look.m_dRatio = size.m_dRatio;
    look.m_clrBk = pList->BkColor();
    look.m_nSlot = static_cast<std::size_t>(nSlot);
    return true;
}

QImage Compose(const std::vector<QImage>& vecThumbs, const ListLook& look)
{
    if (look.m_nSlot >= vecThumbs.size())
        return QImage();
    return ComposeThumbnail(vecThumbs[look.m_nSlot], look.m_size, look.m_clrBk, look.m_bEdge, look.m_dRatio);
}

} // namespace

QImage GetArtworkImage(ArtworkList list, int nIndex)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    ListLook look;
    if (nIndex < 0 || nIndex >= static_cast<int>(st.m_vecEntries.size()) || !LookOf(st, list, look))
        return QImage();
    std::shared_ptr<const std::vector<QImage>> pThumbs = EntryThumbs(st, nIndex);
    if (!pThumbs)
        return QImage();
    if (const QImage* pKept = FindComposed(st, list, nIndex, pThumbs, look))
        return *pKept;
    QImage image = Compose(*pThumbs, look);
    if (!image.isNull())
        KeepComposed(st, list, nIndex, pThumbs, look, image);
    return image;
}

QImage GetArtworkPlaceholder(ArtworkList list)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    ListLook look;
    if (!LookOf(st, list, look))
        return QImage();
    // A flat tone a little off the background, inside the list's frame:
    // something is to come here, neither a cover nor "no cover".
    const QColor clrBk = look.m_clrBk;
    const QColor clrTone((clrBk.red() * 7 + 128) / 8, (clrBk.green() * 7 + 128) / 8, (clrBk.blue() * 7 + 128) / 8);
    QImage tone(DevicePixelSize(look.m_size, look.m_dRatio), QImage::Format_RGB32);
    tone.fill(clrTone);
    return ComposeThumbnail(FitThumbnail(tone, look.m_size, look.m_bEdge, look.m_dRatio), look.m_size, clrBk,
                            look.m_bEdge, look.m_dRatio);
}

bool IsArtworkImageComposed(ArtworkList list, int nIndex)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    return st.m_mapComposed.count(ComposedKey(list, nIndex)) != 0;
}

std::size_t ArtworkComposedCount()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    return st.m_mapComposed.size();
}

void PrefetchArtworkImages(const std::vector<int>& vecIndexes, std::optional<ArtworkList> optCompose)
{
    // Reads the entries that are out on a thread of their own, outside the
    // lock, so the views find them in memory when they scroll in; with a
    // list, composes their pictures of it there too.
    struct Prefetcher {
        std::mutex cs;
        std::condition_variable cv;
        std::vector<int> vecWanted;
        std::optional<ArtworkList> optCompose;
    };
    static Prefetcher* s_p = [] {
        auto* p = new Prefetcher;
        std::thread([p] {
            for (;;) {
                std::vector<int> vec;
                std::optional<ArtworkList> optList;
                {
                    std::unique_lock<std::mutex> lock(p->cs);
                    p->cv.wait(lock, [p] { return !p->vecWanted.empty(); });
                    vec.swap(p->vecWanted);
                    optList = p->optCompose;
                }
                ArtworkState& st = Artwork();
                for (int nIndex : vec) {
                    std::string strKey;
                    ListGeometry geo;
                    std::shared_ptr<const std::vector<QImage>> pThumbs;
                    ListLook look;
                    bool bCompose = optList.has_value();
                    {
                        std::lock_guard<std::recursive_mutex> lock(st.m_cs);
                        if (nIndex < 0 || nIndex >= static_cast<int>(st.m_vecEntries.size()))
                            continue;
                        const ArtworkEntry& e = st.m_vecEntries[static_cast<std::size_t>(nIndex)];
                        pThumbs = e.m_pThumbs;
                        strKey = e.m_strKey;
                        geo = CurrentGeometry();
                        if (bCompose)
                            bCompose = LookOf(st, *optList, look)
                                && !st.m_mapComposed.count(ComposedKey(*optList, nIndex));
                    }
                    if (!pThumbs) {
                        if (strKey.empty())
                            continue;
                        auto found = ThumbnailCache().Find(strKey, geo.Sizes());
                        if (!found)
                            continue;  // the view's own request decodes it
                        pThumbs = std::make_shared<const std::vector<QImage>>(std::move(*found));
                        std::lock_guard<std::recursive_mutex> lock(st.m_cs);
                        if (geo.m_nGeneration != st.m_nGeneration
                            || nIndex >= static_cast<int>(st.m_vecEntries.size()))
                            continue;
                        MakeResident(st, nIndex, pThumbs);
                        // Someone else's thumbnails may have been first.
                        pThumbs = st.m_vecEntries[static_cast<std::size_t>(nIndex)].m_pThumbs;
                    }
                    if (!bCompose || !pThumbs)
                        continue;
                    QImage image = Compose(*pThumbs, look);
                    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
                    if (geo.m_nGeneration == st.m_nGeneration && nIndex < static_cast<int>(st.m_vecEntries.size())
                        && !image.isNull())
                        KeepComposed(st, *optList, nIndex, pThumbs, look, std::move(image));
                }
            }
        }).detach();
        return p;
    }();
    {
        // Three pages: the one shown, the one read ahead and the one left.
        ArtworkState& st = Artwork();
        std::lock_guard<std::recursive_mutex> lock(st.m_cs);
        if (optCompose)
            st.m_nComposedCapacity = 3 * vecIndexes.size();
    }
    std::lock_guard<std::mutex> lock(s_p->cs);
    s_p->vecWanted = vecIndexes;  // the latest scroll is the one that counts
    s_p->optCompose = optCompose;
    s_p->cv.notify_one();
}

void SetArtworkMemoryLimit(std::size_t nBytes)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    st.m_nResidentLimit = nBytes ? nBytes : 96u * 1024 * 1024;
    EvictOverLimit(st);
}

std::size_t ArtworkResidentBytes()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    return st.m_nResidentBytes;
}

bool IsArtworkImageInMemory(int nIndex)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    return nIndex >= 0 && nIndex < static_cast<int>(st.m_vecEntries.size())
        && st.m_vecEntries[static_cast<std::size_t>(nIndex)].m_pThumbs != nullptr;
}

QSize GetArtworkImageSize(ArtworkList list)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    CImageList* pList = ListOf(st, list);
    return pList ? pList->ImageSize() : QSize();
}

int GetArtworkImageCount()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    return st.m_pimlArtworkLarge ? static_cast<int>(st.m_vecEntries.size()) : 0;
}

bool HasBalloonList()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    return st.m_pimlArtworkBalloon != nullptr;
}

int GetDefaultImageIndex()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    return st.m_nDefaultIndex;
}

ListGeometry CurrentGeometry()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    ListGeometry geo;
    if (!st.m_pimlArtworkLarge)
        return geo;
    geo.m_sizeLarge = st.m_pimlArtworkLarge->ImageSize();
    geo.m_clrBk = st.m_pimlArtworkLarge->BkColor();
    geo.m_dRatio = st.m_dRatio;
    if (st.m_pimlArtworkBalloon) {
        geo.m_sizeBalloon = st.m_pimlArtworkBalloon->ImageSize();
        geo.m_clrBalloonBk = st.m_pimlArtworkBalloon->BkColor();
    }
    geo.m_nGeneration = st.m_nGeneration;
    return geo;
}

QSize ListGeometry::DecodeBox() const
{
    int w = std::max({m_sizeLarge.width(), 64, m_sizeBalloon.width()});
    int h = std::max({m_sizeLarge.height(), 64, m_sizeBalloon.height()});
    return DevicePixelSize(QSize(w, h), m_dRatio);
}

std::vector<ThumbnailSize> ListGeometry::Sizes() const
{
    if (!m_vecSizes.empty())
        return m_vecSizes;
    std::vector<ThumbnailSize> vec;
    if (m_sizeLarge.isEmpty())
        return vec;
    vec.push_back({m_sizeLarge, false, m_dRatio});
    vec.push_back({QSize(64, 64), true, m_dRatio});
    vec.push_back({QSize(16, 16), true, m_dRatio});
    if (!m_sizeBalloon.isEmpty() && m_sizeBalloon != QSize(64, 64))
        vec.push_back({m_sizeBalloon, true, m_dRatio});
    return vec;
}

int ListGeometry::SlotOf(ArtworkList list) const
{
    if (m_sizeLarge.isEmpty())
        return -1;
    switch (list) {
    case ArtworkList::Large: return 0;
    case ArtworkList::Medium: return 1;
    case ArtworkList::Small: return 2;
    case ArtworkList::Balloon:
        if (m_sizeBalloon.isEmpty())
            return -1;
        return m_sizeBalloon == QSize(64, 64) ? 1 : 3;
    }
    return -1;
}

ShrunkPicture ShrinkForLists(const QImage& picture, const ListGeometry& geo)
{
    ShrunkPicture shrunk;
    if (picture.isNull() || geo.m_sizeLarge.isEmpty())
        return shrunk;
    for (const ThumbnailSize& size : geo.Sizes())
        shrunk.m_vecThumbs.push_back(FitThumbnail(picture, size.m_sizeBox, size.m_bEdge, size.m_dRatio));
    shrunk.m_nGeneration = geo.m_nGeneration;
    shrunk.m_bOk = true;
    return shrunk;
}

// Scaled decode for every size class, then the thumbnails; none for bytes
// that do not decode.
static ShrunkPicture DecodeAndShrink(const QByteArray& baData, const ListGeometry& geo)
{
    QImage picture = DecodePictureFor(baData, geo.Sizes());
    return ShrinkForLists(picture, geo);
}

// Decodes and stores what the cache did not have under strKey.
static ShrunkPicture MakeThumbnails(const QByteArray& baData, const ListGeometry& geo, std::string strKey)
{
    ShrunkPicture shrunk = DecodeAndShrink(baData, geo);
    if (!shrunk.m_bOk)
        return shrunk;
    const std::vector<ThumbnailSize> vecSizes = geo.Sizes();
    std::vector<Thumbnail> vecStore;
    for (std::size_t i = 0; i < vecSizes.size(); ++i)
        vecStore.push_back({vecSizes[i], shrunk.m_vecThumbs[i]});
    // Without a cache the entry simply stays in memory.
    if (!ThumbnailCache().Store(strKey, vecStore))
        strKey.clear();
    shrunk.m_strKey = std::move(strKey);
    return shrunk;
}

ShrunkPicture ThumbnailsFromBytes(const QByteArray& baData, const ListGeometry& geo, std::string strKey)
{
    if (baData.isEmpty() || geo.m_sizeLarge.isEmpty())
        return ShrunkPicture();
    if (strKey.empty())
        strKey = CThumbnailCache::KeyForBytes(baData.constData(), static_cast<std::size_t>(baData.size()));
    ShrunkPicture shrunk = ThumbnailsFromCache(strKey, geo);
    return shrunk.m_bOk ? shrunk : MakeThumbnails(baData, geo, std::move(strKey));
}

ShrunkPicture ThumbnailsFromFile(const std::string& strPath, const ListGeometry& geo)
{
    if (geo.m_sizeLarge.isEmpty())
        return ShrunkPicture();
    const std::string strKey = CThumbnailCache::KeyForFile(strPath);
    ShrunkPicture shrunk = ThumbnailsFromCache(strKey, geo);
    if (!shrunk.m_bOk) {
        const QByteArray baData = ReadPicture(strPath);
        if (baData.isEmpty())
            return shrunk;
        // A file that cannot be looked at has no key: its pictures stay in
        // memory only.
        shrunk = strKey.empty() ? DecodeAndShrink(baData, geo) : MakeThumbnails(baData, geo, strKey);
    }
    shrunk.m_strPath = strPath;
    return shrunk;
}

void InstallArtworkBuildCheck()
{
    ApplyThumbnailCacheSize();
    SetArtworkPictureCheck([](bool bBuild) -> ArtworkPictureCheck {
        if (bBuild) {
            // The albums of the build are in the table by now.
            ApplyThumbnailCacheSize();
            ThumbnailCache().StartBuild();
        }
        // The sizes the program's lists use, as it last remembered them.
        ListGeometry geo;
        geo.m_vecSizes = ThumbnailCache().SizesInUse();
        if (geo.m_vecSizes.empty()) {
            geo.m_sizeLarge = LargeImageSizeFor(ArtworkSettings());
            const BalloonArtworkOptions balloon = GetBalloonArtworkOptions();
            if (balloon.m_bEnabled && balloon.m_bShowArtwork && balloon.m_nWidth > 0 && balloon.m_nHeight > 0)
                geo.m_sizeBalloon = QSize(balloon.m_nWidth, balloon.m_nHeight);
        } else {
            geo.m_sizeLarge = geo.m_vecSizes.front().m_sizeBox;
        }
        return [geo](const std::string& strPath, const std::string& strAudioFile, const std::string& strData) {
            if (!strAudioFile.empty())
                return ThumbnailsFromBytes(QByteArray::fromRawData(strData.data(), static_cast<qsizetype>(strData.size())),
                                           geo, CThumbnailCache::KeyForEmbedded(strAudioFile))
                    .m_bOk;
            return ThumbnailsFromFile(strPath, geo).m_bOk;
        };
    });
}

ShrunkPicture ThumbnailsFromCache(const std::string& strKey, const ListGeometry& geo)
{
    ShrunkPicture shrunk;
    if (strKey.empty() || geo.m_sizeLarge.isEmpty())
        return shrunk;
    if (auto found = ThumbnailCache().Find(strKey, geo.Sizes())) {
        shrunk.m_vecThumbs = std::move(*found);
        shrunk.m_nGeneration = geo.m_nGeneration;
        shrunk.m_strKey = strKey;
        shrunk.m_bOk = true;
    }
    return shrunk;
}

int CommitShrunk(const ShrunkPicture& shrunk)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    if (!shrunk.m_bOk || !st.m_pimlArtworkLarge || shrunk.m_nGeneration != st.m_nGeneration
        || shrunk.m_vecThumbs.size() != CurrentGeometry().Sizes().size())
        return -1;
    // Doubling, as the lists do: an append never copies the whole table
    // more than once per doubling.
    if (st.m_vecEntries.size() == st.m_vecEntries.capacity())
        st.m_vecEntries.reserve(std::max<std::size_t>(16, st.m_vecEntries.size() * 2));
    ArtworkEntry e;
    e.m_strKey = shrunk.m_strKey;
    e.m_strPath = shrunk.m_strPath;
    // Paged out, such a picture lives only in the cache.
    if (!e.m_strKey.empty() && e.m_strPath.empty())
        ThumbnailCache().Keep(e.m_strKey);
    st.m_vecEntries.push_back(std::move(e));
    const int nIndex = static_cast<int>(st.m_vecEntries.size()) - 1;
    MakeResident(st, nIndex, std::make_shared<const std::vector<QImage>>(shrunk.m_vecThumbs));
    return nIndex;
}

int AddPictureFromMemory(const QByteArray& baData)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    ListGeometry geo = CurrentGeometry();
    if (geo.m_sizeLarge.isEmpty())
        return -1;
    return CommitShrunk(ThumbnailsFromBytes(baData, geo));
}

QByteArray ReadPictureFile(const std::string& strPath)
{
    if (strPath.empty())
        return QByteArray();
    // Only a regular file, never waited on, and never more than one
    // picture may cost (nobody's cover is 256 MB).
    std::optional<std::string> bytes = FileSystem::ReadFile(strPath, FileSystem::kMaxPictureBytes);
    if (!bytes)
        return QByteArray();
    return QByteArray::fromStdString(*bytes);
}

QByteArray ReadPicture(const std::string& strPath)
{
    std::function<QByteArray(const std::string&)> fnRead;
    {
        std::lock_guard<std::recursive_mutex> lock(Artwork().m_cs);
        fnRead = Artwork().m_fnReadFile;
    }
    return fnRead ? fnRead(strPath) : ReadPictureFile(strPath);
}

int AddPictureFromFile(const std::string& strPath)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    ListGeometry geo = CurrentGeometry();
    if (geo.m_sizeLarge.isEmpty())
        return -1;
    return CommitShrunk(ThumbnailsFromFile(strPath, geo));
}

// ---------------------------------------------------------------------------
// Lists

static QColor TreeBackColor()
{
    ArtworkViewHooks hooks = ArtworkHooks();
    if (hooks.fnTreeBackColor)
        return hooks.fnTreeBackColor();
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(QPalette::Base);
    return QColor(Qt::white);
}

static QColor TooltipBackColor()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(QPalette::ToolTipBase);
    return QColor(255, 255, 225);
}

static void AddDefaultPicture(ArtworkState& st)
{
    int nIndex = -1;
    const std::string strDefault = ArtworkSettings().m_strDefaultImage;
    if (!strDefault.empty())
        nIndex = AddPictureFromFile(strDefault);
    if (nIndex < 0) {
        if (GetResourceBytes("LISTVIEW_BACKGROUND", "IMAGES").isEmpty())
            AssertReport(__FILE__, __LINE__, "hResource");
        // The built-in picture is drawn by code: painted as large as the
        // biggest list needs in pixels, it is never scaled up.
        const ListGeometry geo = CurrentGeometry();
        const QSize box = geo.DecodeBox();
        nIndex = CommitShrunk(ShrinkForLists(PaintDefaultPicture(std::max(box.width(), box.height())), geo));
    }
    st.m_nDefaultIndex = nIndex;
}

void SetArtworkDevicePixelRatio(qreal dRatio)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    st.m_dRatioOverride = dRatio > 0 ? dRatio : 0.0;
}

qreal ArtworkDevicePixelRatio()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    return st.m_dRatio;
}

qreal WantedDevicePixelRatio()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    qreal dRatio = st.m_dRatio;
    if (st.m_dRatioOverride > 0) {
        dRatio = st.m_dRatioOverride;
    } else if (auto* pApp = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
               pApp && QThread::currentThread() == pApp->thread()) {
        // Screens belong to the GUI thread; a rebuild elsewhere keeps the ratio.
        QScreen* pScreen = QGuiApplication::primaryScreen();
        dRatio = pScreen ? pScreen->devicePixelRatio() : pApp->devicePixelRatio();
    }
    // Below 1 the pictures would lose detail for nothing; above 4 memory
    // grows by the square for no visible gain.
    return std::clamp(dRatio, 1.0, 4.0);
}

static void ClearEntries(ArtworkState& st)
{
    ClearComposed(st);
    ThumbnailCache().ForgetKept();
    st.m_vecEntries.clear();
    st.m_vecEntries.shrink_to_fit();
    st.m_lstUse.clear();
    st.m_nResidentBytes = 0;
}

void MakeArtworkLists()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    st.m_dRatio = WantedDevicePixelRatio();
    const qreal r = st.m_dRatio;
    QColor clrBk = TreeBackColor();
    st.m_pimlArtworkLarge = std::make_unique<CImageList>(LargeImageSizeFor(ArtworkSettings()), clrBk, 1, 10, r);
    st.m_pimlArtworkMedium = std::make_unique<CImageList>(QSize(64, 64), clrBk, 1, 10, r);
    st.m_pimlArtworkSmall = std::make_unique<CImageList>(QSize(16, 16), clrBk, 1, 10, r);
    st.m_pimlArtworkBalloon.reset();
    BalloonArtworkOptions balloon = GetBalloonArtworkOptions();
    if (balloon.m_bEnabled && balloon.m_bShowArtwork && balloon.m_nWidth > 0 && balloon.m_nHeight > 0)
        st.m_pimlArtworkBalloon = std::make_unique<CImageList>(
            QSize(balloon.m_nWidth, balloon.m_nHeight), TooltipBackColor(), 1, 10, r);
    ClearEntries(st);
    ++st.m_nGeneration;
    st.m_nDefaultIndex = -1;
    ApplyThumbnailCacheSize();
    ThumbnailCache().RememberSizes(CurrentGeometry().Sizes());
    AddDefaultPicture(st);
}

void InitArtwork()
{
    MakeArtworkLists();
    WatchDevicePixelRatio();
}

void FreeArtwork()
{
    UnwatchDevicePixelRatio();
    StopBackgroundLoading();
    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    st.m_pimlArtworkLarge.reset();
    st.m_pimlArtworkMedium.reset();
    st.m_pimlArtworkSmall.reset();
    st.m_pimlArtworkBalloon.reset();
    ClearEntries(st);
    st.m_nDefaultIndex = -1;
    ++st.m_nGeneration;
}

// ---------------------------------------------------------------------------
// Picture helpers

QSize FitPicture(int nBoxWidth, int nBoxHeight, int nPictureWidth, int nPictureHeight)
{
    if (nPictureWidth <= 0 || nPictureHeight <= 0)
        return QSize(0, 0);
    double r = static_cast<double>(nPictureHeight) / static_cast<double>(nPictureWidth);
    int nNewWidth = static_cast<int>(nBoxHeight / r);
    int nNewHeight;
    if (nNewWidth > nBoxWidth) {
        nNewHeight = static_cast<int>(nBoxWidth * r);
        nNewWidth = nBoxWidth;
    } else {
        nNewHeight = nBoxHeight;
    }
    return QSize(nNewWidth, nNewHeight);
}

static void DrawBumpEdge(QPainter& painter, QRect rc)
{
    // Raised outer border, sunken inner border: one logical pixel each.
    // Filled rectangles cover whole device pixels at any ratio.
    const QColor clrLight(227, 227, 227), clrDark(105, 105, 105);
    const QColor clrShadow(160, 160, 160), clrHilight(255, 255, 255);
    auto frame = [&](QRect r, QColor topLeft, QColor bottomRight) {
        painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
        painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
        painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    };
    frame(rc, clrLight, clrDark);
    frame(rc.adjusted(1, 1, -1, -1), clrShadow, clrHilight);
}

namespace {

// Where the picture goes inside a list picture: the logical box inside the
// edge, the fitted picture's place and its size in device pixels.
struct Placement {
    QRect rcInner;
    int xPx = 0, yPx = 0;
    QSize fitPx;
};

Placement Place(QSize sizePicture, QSize size, bool bEdge, qreal dRatio)
{
    Placement pl;
    QRect rc(QPoint(0, 0), size);
    if (bEdge)
        rc.adjust(2, 2, -2, -2);
    pl.rcInner = rc;
    if (sizePicture.isEmpty() || rc.width() <= 0 || rc.height() <= 0)
        return pl;
    QSize fit = FitPicture(rc.width(), rc.height(), sizePicture.width(), sizePicture.height());
    int x = rc.left(), y = rc.top();
    if (fit.width() < rc.width())
        x += (rc.width() - fit.width()) / 2;
    if (fit.height() < rc.height())
        y += (rc.height() - fit.height()) / 2;
    if (fit.isEmpty())
        return pl;
    // The logical box in device pixels; the picture is scaled once, straight
    // to it, and placed 1:1.
    pl.xPx = static_cast<int>(std::lround(x * dRatio));
    pl.yPx = static_cast<int>(std::lround(y * dRatio));
    pl.fitPx = DevicePixelSize(fit, dRatio).boundedTo(DevicePixelSize(size, dRatio) - QSize(pl.xPx, pl.yPx));
    return pl;
}

qreal SaneRatio(qreal dRatio)
{
    return dRatio > 0 ? dRatio : 1.0;
}

} // namespace

QImage FitThumbnail(const QImage& picture, QSize size, bool bEdge, qreal dRatio)
{
    dRatio = SaneRatio(dRatio);
    const Placement pl = Place(picture.size(), size, bEdge, dRatio);
    if (picture.isNull() || pl.fitPx.isEmpty())
        return QImage();
    QImage scaled = picture.size() == pl.fitPx
        ? picture
        : picture.scaled(pl.fitPx, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The lists draw opaque pictures as RGB32, whatever the decoder gave.
    if (!scaled.hasAlphaChannel() && scaled.format() != QImage::Format_RGB32)
        scaled = scaled.convertToFormat(QImage::Format_RGB32);
    else if (scaled.hasAlphaChannel() && scaled.format() != QImage::Format_ARGB32_Premultiplied)
        scaled = scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    scaled.setDevicePixelRatio(1.0);
    // Where it goes in the list picture, in device pixels.
    scaled.setOffset(QPoint(pl.xPx, pl.yPx));
    return scaled;
}

QImage ComposeThumbnail(const QImage& thumbnail, QSize size, QColor clrBk, bool bEdge, qreal dRatio)
{
    dRatio = SaneRatio(dRatio);
    QImage image(DevicePixelSize(size, dRatio), QImage::Format_RGB32);
    image.setDevicePixelRatio(dRatio);
    image.fill(clrBk);
    if (size.isEmpty())
        return image;
    // The painter works in logical units on a ratio image.
    QPainter painter(&image);
    if (bEdge)
        DrawBumpEdge(painter, QRect(QPoint(0, 0), size));
    if (thumbnail.isNull())
        return image;
    // The thumbnail carries its place (device pixels) as its offset.
    QImage placed = thumbnail;
    const QPoint ptPx = placed.offset();
    placed.setOffset(QPoint());
    placed.setDevicePixelRatio(dRatio);
    painter.drawImage(QPointF(ptPx.x() / dRatio, ptPx.y() / dRatio), placed);
    return image;
}

QImage ShrinkPicture(const QImage& picture, QSize size, QColor clrBk, bool bEdge, qreal dRatio)
{
    return ComposeThumbnail(FitThumbnail(picture, size, bEdge, dRatio), size, clrBk, bEdge, dRatio);
}

// Decodes bytes, at the size fnScaled gives for the full size when the
// decoder can scale while decoding (JPEG) and the size is smaller; bWhole
// refuses pictures the decoder had to patch up.
static QImage DecodeScaled(const QByteArray& baData, const std::function<QSize(QSize)>& fnScaled, bool bWhole)
{
    if (baData.isEmpty())
        return QImage();
    if (std::optional<QImage> jpeg = DecodeJpeg(baData, fnScaled, bWhole))
        return std::move(*jpeg);
    if (!PictureOverLimits(baData.constData(), static_cast<std::size_t>(baData.size())).empty())
        return QImage();
    QBuffer buffer;
    buffer.setData(baData);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    LimitPictureReader(reader);
    reader.setAutoTransform(false);
    const QSize sizeFull = reader.size();
    if (sizeFull.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        const QSize sizeScaled = fnScaled(sizeFull);
        if (!sizeScaled.isEmpty() && sizeScaled.width() <= sizeFull.width()
            && sizeScaled.height() <= sizeFull.height() && sizeScaled != sizeFull)
            reader.setScaledSize(sizeScaled);
    }
    QImage image;
    if (bWhole ? !ReadWholePicture(reader, image) : !reader.read(&image))
        return QImage();
    return image;
}

QImage DecodePicture(const QByteArray& baData, QSize sizeMax)
{
    // Decoding a huge picture only to shrink it wastes memory; the scaled
    // decode still covers the box.
    return DecodeScaled(baData, [sizeMax](QSize sizeFull) {
        if (sizeMax.isEmpty() || (sizeFull.width() <= sizeMax.width() && sizeFull.height() <= sizeMax.height()))
            return QSize();
        QSize fit = FitPicture(sizeMax.width(), sizeMax.height(), sizeFull.width(), sizeFull.height());
        // Round up so the picture is never scaled up afterwards.
        return (fit.expandedTo(QSize(1, 1)) + QSize(1, 1)).boundedTo(sizeFull);
    }, false);
}

QImage DecodePictureFor(const QByteArray& baData, const std::vector<ThumbnailSize>& vecSizes)
{
    // Straight at the biggest fitted size, so that list needs no second resize.
    return DecodeScaled(baData, [&vecSizes](QSize sizeFull) {
        QSize best;
        for (const ThumbnailSize& size : vecSizes) {
            const QSize fitPx = Place(sizeFull, size.m_sizeBox, size.m_bEdge, SaneRatio(size.m_dRatio)).fitPx;
            if (static_cast<qint64>(fitPx.width()) * fitPx.height() > static_cast<qint64>(best.width()) * best.height())
                best = fitPx;
        }
        return best;
    }, true);
}

// ---------------------------------------------------------------------------
// Resources

namespace {

struct ResourceKey {
    std::string m_strName, m_strType;
    bool operator<(const ResourceKey& o) const
    {
        return std::tie(m_strName, m_strType) < std::tie(o.m_strName, o.m_strType);
    }
};

std::string UpperAscii(const char* sz)
{
    std::string s = sz ? sz : "";
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::mutex g_csResources;
std::map<ResourceKey, QByteArray>& Resources()
{
    static std::map<ResourceKey, QByteArray> map;
    return map;
}

} // namespace

void RegisterResource(const char* szName, const char* szType, const QByteArray& baData)
{
    std::lock_guard<std::mutex> lock(g_csResources);
    Resources()[ResourceKey{UpperAscii(szName), UpperAscii(szType)}] = baData;
}

QByteArray GetResourceBytes(const char* szName, const char* szType)
{
    ResourceKey key{UpperAscii(szName), UpperAscii(szType)};
    {
        std::lock_guard<std::mutex> lock(g_csResources);
        auto it = Resources().find(key);
        if (it != Resources().end())
            return it->second;
    }
    if (key.m_strName == "LISTVIEW_BACKGROUND" && key.m_strType == "IMAGES") {
        // The built-in picture is painted once and kept as JPEG bytes, like
        // any picture resource.
        QByteArray baData;
        QBuffer buffer(&baData);
        buffer.open(QIODevice::WriteOnly);
        PaintDefaultPicture().save(&buffer, "JPEG", 92);
        buffer.close();
        RegisterResource(szName, szType, baData);
        return baData;
    }
    return QByteArray();
}

bool LoadPictureFromResource(QImage& picture, const char* szName, const char* szType)
{
    QByteArray baData = GetResourceBytes(szName, szType);
    if (baData.isEmpty())
        return false;
    QImage image = DecodePicture(baData, QSize());
    if (image.isNull())
        return false;
    picture = image;
    return true;
}
