// The image lists: their entries and paging, the lists' geometry, the
// default picture and the rebuilds.

#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkState.h"

#include "core/Services.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cmath>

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

// A ratio of 0 or less becomes 1, and the grow step is at least 1, so the reserve in Add always
// asks for more room than the list has.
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

// Returns the index of the new picture. A picture of another size is stretched to the list's pixel
// size without keeping its proportions; callers that want them kept must fit it beforehand.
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

CImageList* ListOf(ArtworkState& st, ArtworkList list)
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
// An entry with neither a cache key nor a file (a picture from memory the
// cache refused) cannot be made again: it stays.
static bool CanPageOut(const ArtworkEntry& e)
{
    return !e.m_strKey.empty() || !e.m_strPath.empty();
}

static void Touch(ArtworkState& st, int nIndex)
{
    ArtworkEntry& e = st.m_vecEntries[static_cast<std::size_t>(nIndex)];
    if (!e.m_pThumbs || !CanPageOut(e))
        return;
    st.m_lstUse.splice(st.m_lstUse.begin(), st.m_lstUse, e.m_itUse);
}

// Drops thumbnails from the least recently used end until the total fits the limit. Whoever still
// holds the shared pointer can go on using them; the entry keeps its index, key and path, so
// EntryThumbs can bring them back.
static void EvictOverLimit(ArtworkState& st)
{
    while (st.m_nResidentBytes > st.m_nResidentLimit && !st.m_lstUse.empty()) {
        const int nIndex = st.m_lstUse.back();
        ArtworkEntry& e = st.m_vecEntries[static_cast<std::size_t>(nIndex)];
        st.m_lstUse.pop_back();
        // The total is unsigned, so the subtraction is capped to keep it from wrapping round to a
        // huge number.
        st.m_nResidentBytes -= std::min(st.m_nResidentBytes, e.m_nBytes);
        e.m_pThumbs.reset();
        e.m_nBytes = 0;
        // Composed pictures of this entry could no longer match, since a reload makes new
        // thumbnails, so they would only take up places.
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

void MakeResident(ArtworkState& st, int nIndex, std::shared_ptr<const std::vector<QImage>> pThumbs)
{
    ArtworkEntry& e = st.m_vecEntries[static_cast<std::size_t>(nIndex)];
    if (e.m_pThumbs)
        return;
    e.m_pThumbs = std::move(pThumbs);
    e.m_nBytes = ThumbBytes(*e.m_pThumbs);
    if (!CanPageOut(e))
        return;
    st.m_nResidentBytes += e.m_nBytes;
    st.m_lstUse.push_front(nIndex);
    e.m_itUse = st.m_lstUse.begin();
    EvictOverLimit(st);
}

std::shared_ptr<const std::vector<QImage>> ResidentThumbs(ArtworkState& st, int nIndex)
{
    ArtworkEntry& e = st.m_vecEntries[static_cast<std::size_t>(nIndex)];
    if (e.m_pThumbs) {
        Touch(st, nIndex);
        return e.m_pThumbs;
    }
    // Bytes that are gone with their album: the default picture stands in.
    if (e.m_bLost && st.m_nDefaultIndex >= 0 && st.m_nDefaultIndex != nIndex)
        return ResidentThumbs(st, st.m_nDefaultIndex);
    return nullptr;
}

std::shared_ptr<const std::vector<QImage>> PageInEntry(int nIndex)
{
    ArtworkState& st = Artwork();
    std::string strKey, strPath;
    ListGeometry geo;
    {
        std::lock_guard<std::mutex> lock(st.m_cs);
        if (nIndex < 0 || nIndex >= static_cast<int>(st.m_vecEntries.size()))
            return nullptr;
        if (auto pThumbs = ResidentThumbs(st, nIndex))
            return pThumbs;
        const ArtworkEntry& e = st.m_vecEntries[static_cast<std::size_t>(nIndex)];
        if (e.m_bLost)
            return nullptr;
        strKey = e.m_strKey;
        strPath = e.m_strPath;
        geo = GeometryOf(st);
    }
    // Outside the lock: a cache read, or a decode when the cache lost it
    // (limit, another instance, deleted).
    std::shared_ptr<const std::vector<QImage>> pThumbs;
    ShrunkPicture shrunk = ThumbnailsFromCache(strKey, geo);
    if (!shrunk.m_bOk && !strPath.empty())
        shrunk = ThumbnailsFromFile(strPath, geo);
    if (shrunk.m_bOk)
        pThumbs = std::make_shared<const std::vector<QImage>>(std::move(shrunk.m_vecThumbs));
    std::lock_guard<std::mutex> lock(st.m_cs);
    if (geo.m_nGeneration != st.m_nGeneration || nIndex >= static_cast<int>(st.m_vecEntries.size()))
        return nullptr;
    if (!pThumbs) {
        st.m_vecEntries[static_cast<std::size_t>(nIndex)].m_bLost = true;
        return ResidentThumbs(st, nIndex);
    }
    MakeResident(st, nIndex, pThumbs);
    // Someone else's thumbnails may have been first.
    if (auto pFirst = st.m_vecEntries[static_cast<std::size_t>(nIndex)].m_pThumbs)
        return pFirst;
    return pThumbs;
}

void SetArtworkMemoryLimit(std::size_t nBytes)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_cs);
    st.m_nResidentLimit = nBytes ? nBytes : 96u * 1024 * 1024;
    EvictOverLimit(st);
}

std::size_t ArtworkResidentBytes()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_cs);
    return st.m_nResidentBytes;
}

bool IsArtworkImageInMemory(int nIndex)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_cs);
    return nIndex >= 0 && nIndex < static_cast<int>(st.m_vecEntries.size())
        && st.m_vecEntries[static_cast<std::size_t>(nIndex)].m_pThumbs != nullptr;
}

QSize GetArtworkImageSize(ArtworkList list)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_cs);
    CImageList* pList = ListOf(st, list);
    return pList ? pList->ImageSize() : QSize();
}

int GetArtworkImageCount()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_cs);
    return st.m_pimlArtworkLarge ? static_cast<int>(st.m_vecEntries.size()) : 0;
}

bool HasBalloonList()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_cs);
    return st.m_pimlArtworkBalloon != nullptr;
}

int GetDefaultImageIndex()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_cs);
    return st.m_nDefaultIndex;
}

ListGeometry CurrentGeometry()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_cs);
    return GeometryOf(st);
}

ListGeometry GeometryOf(const ArtworkState& st)
{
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

// Pixels that cover the biggest box in each direction; the 64 stands for the medium list. With a
// large size of 75 x 75, a balloon of 120 x 90 and ratio 1.5, the box is 120 x 90 and the result
// 180 x 135.
QSize ListGeometry::DecodeBox() const
{
    int w = std::max({m_sizeLarge.width(), 64, m_sizeBalloon.width()});
    int h = std::max({m_sizeLarge.height(), 64, m_sizeBalloon.height()});
    return DevicePixelSize(QSize(w, h), m_dRatio);
}

// The order is a contract: large, medium, small, then balloon. SlotOf returns positions in it, and
// stored thumbnails are matched to it by index. A set already given in m_vecSizes is returned as
// it is.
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
    // A balloon of 64 x 64 would repeat the medium thumbnail, so it gets no slot of its own and
    // SlotOf sends it to slot 1.
    if (!m_sizeBalloon.isEmpty() && m_sizeBalloon != QSize(64, 64))
        vec.push_back({m_sizeBalloon, true, m_dRatio});
    return vec;
}

// Must follow the order built in Sizes(). -1 means that there is no thumbnail for the list.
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

// Adds a new entry; -1 when the lists changed since the picture was shrunk,
// and for any picture but the default one until the default is in (it is
// the first picture of the lists).
int CommitLocked(ArtworkState& st, const ShrunkPicture& shrunk, bool bDefault)
{
    if (!shrunk.m_bOk || !st.m_pimlArtworkLarge || shrunk.m_nGeneration != st.m_nGeneration
        || shrunk.m_vecThumbs.size() != GeometryOf(st).Sizes().size() || (st.m_nDefaultIndex < 0) != bDefault)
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

int CommitShrunk(const ShrunkPicture& shrunk)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_cs);
    return CommitLocked(st, shrunk);
}

// Both read and decode outside the lock; the commit takes it.
int AddPictureFromMemory(const QByteArray& baData)
{
    const ListGeometry geo = CurrentGeometry();
    if (geo.m_sizeLarge.isEmpty())
        return -1;
    return CommitShrunk(ThumbnailsFromBytes(baData, geo));
}

int AddPictureFromFile(const std::string& strPath)
{
    const ListGeometry geo = CurrentGeometry();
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

// The default picture for lists of this geometry: "DefaultImage", else the
// built-in one, drawn by code as large as the biggest list needs in pixels,
// so it is never scaled up.
static ShrunkPicture DefaultPicture(const ListGeometry& geo)
{
    const std::string strDefault = ArtworkSettings().m_strDefaultImage;
    if (!strDefault.empty()) {
        ShrunkPicture shrunk = ThumbnailsFromFile(strDefault, geo);
        if (shrunk.m_bOk)
            return shrunk;
    }
    if (GetResourceBytes("LISTVIEW_BACKGROUND", "IMAGES").isEmpty())
        AssertReport(__FILE__, __LINE__, "hResource");
    const QSize box = geo.DecodeBox();
    return ShrinkForLists(PaintDefaultPicture(std::max(box.width(), box.height())), geo);
}

void SetArtworkDevicePixelRatio(qreal dRatio)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_cs);
    st.m_dRatioOverride = dRatio > 0 ? dRatio : 0.0;
}

qreal ArtworkDevicePixelRatio()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_cs);
    return st.m_dRatio;
}

qreal WantedDevicePixelRatio()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_cs);
    return WantedRatioOf(st);
}

qreal WantedRatioOf(const ArtworkState& st)
{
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

// Everything that refers to entries by index has to go with them: composed pictures, the use list
// and the byte count. The caller must also raise the generation, or work still under way could be
// committed to the new table.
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
    // The colours come from the views' hooks, outside the lock.
    const QColor clrBk = TreeBackColor(), clrTip = TooltipBackColor();
    const BalloonArtworkOptions balloon = GetBalloonArtworkOptions();
    ListGeometry geo;
    {
        std::lock_guard<std::mutex> lock(st.m_cs);
        st.m_dRatio = WantedRatioOf(st);
        const qreal r = st.m_dRatio;
        st.m_pimlArtworkLarge = std::make_unique<CImageList>(LargeImageSizeFor(ArtworkSettings()), clrBk, 1, 10, r);
        st.m_pimlArtworkMedium = std::make_unique<CImageList>(QSize(64, 64), clrBk, 1, 10, r);
        st.m_pimlArtworkSmall = std::make_unique<CImageList>(QSize(16, 16), clrBk, 1, 10, r);
        st.m_pimlArtworkBalloon.reset();
        if (balloon.m_bEnabled && balloon.m_bShowArtwork && balloon.m_nWidth > 0 && balloon.m_nHeight > 0)
            st.m_pimlArtworkBalloon =
                std::make_unique<CImageList>(QSize(balloon.m_nWidth, balloon.m_nHeight), clrTip, 1, 10, r);
        ClearEntries(st);
        ++st.m_nGeneration;
        st.m_nDefaultIndex = -1;
        geo = GeometryOf(st);
    }
    ApplyThumbnailCacheSize();
    ThumbnailCache().RememberSizes(geo.Sizes());
    // One picture, decoded outside the lock; until it is in, the lists take
    // no other (see CommitLocked).
    const ShrunkPicture shrunk = DefaultPicture(geo);
    std::lock_guard<std::mutex> lock(st.m_cs);
    const int nIndex = CommitLocked(st, shrunk, true);
    if (nIndex >= 0)
        st.m_nDefaultIndex = nIndex;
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
    std::lock_guard<std::mutex> lock(st.m_cs);
    st.m_pimlArtworkLarge.reset();
    st.m_pimlArtworkMedium.reset();
    st.m_pimlArtworkSmall.reset();
    st.m_pimlArtworkBalloon.reset();
    ClearEntries(st);
    st.m_nDefaultIndex = -1;
    ++st.m_nGeneration;
}
