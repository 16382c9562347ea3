// Composing list pictures from thumbnails: the fitting rule, the bump
// edge and the kept composed pictures.

#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkService.h"
#include "artwork/ArtworkState.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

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

namespace {

bool LookOf(ArtworkState& st, ArtworkList list, ListLook& look)
{
    CImageList* pList = ListOf(st, list);
    if (!pList)
        return false;
    const ListGeometry geo = GeometryOf(st);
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

namespace {

enum class Kept { Image, NotInMemory, None };

// The list picture of an entry whose thumbnails are in memory: the kept one,
// else composed outside the lock and kept.
Kept ComposedOrNot(ArtworkList list, int nIndex, QImage* pImage)
{
    ArtworkState& st = Artwork();
    ListLook look;
    std::shared_ptr<const std::vector<QImage>> pThumbs;
    std::uint64_t nGeneration = 0;
    {
        std::lock_guard<std::mutex> lock(st.m_cs);
        if (nIndex < 0 || nIndex >= static_cast<int>(st.m_vecEntries.size()) || !LookOf(st, list, look))
            return Kept::None;
        pThumbs = ResidentThumbs(st, nIndex);
        if (!pThumbs)
            return Kept::NotInMemory;
        if (const QImage* pKept = FindComposed(st, list, nIndex, pThumbs, look)) {
            if (pImage)
                *pImage = *pKept;
            return Kept::Image;
        }
        nGeneration = st.m_nGeneration;
    }
    QImage image = Compose(*pThumbs, look);
    if (image.isNull())
        return Kept::None;
    std::lock_guard<std::mutex> lock(st.m_cs);
    if (nGeneration == st.m_nGeneration && nIndex < static_cast<int>(st.m_vecEntries.size()))
        KeepComposed(st, list, nIndex, pThumbs, look, image);
    if (pImage)
        *pImage = std::move(image);
    return Kept::Image;
}

} // namespace

QImage GetArtworkImage(ArtworkList list, int nIndex)
{
    QImage image;
    if (ComposedOrNot(list, nIndex, &image) != Kept::NotInMemory)
        return image;
    // Paged out. The GUI thread never reads the cache: the service reads it
    // back and the caller asks again (an album's request tells it when).
    if (IsGuiThread()) {
        ArtworkService::Instance().ReadBack(nIndex, list);
        return QImage();
    }
    const std::shared_ptr<const std::vector<QImage>> pThumbs = PageInEntry(nIndex);
    if (!pThumbs || ComposedOrNot(list, nIndex, &image) != Kept::NotInMemory)
        return image;
    // Paged out again at once (a limit below one picture): composed anyway.
    ListLook look;
    {
        ArtworkState& st = Artwork();
        std::lock_guard<std::mutex> lock(st.m_cs);
        if (!LookOf(st, list, look))
            return QImage();
    }
    return Compose(*pThumbs, look);
}

QImage FindArtworkImage(ArtworkList list, int nIndex)
{
    QImage image;
    ComposedOrNot(list, nIndex, &image);
    return image;
}

void ComposeAhead(ArtworkList list, int nIndex)
{
    ComposedOrNot(list, nIndex, nullptr);
}

QImage GetArtworkPlaceholder(ArtworkList list)
{
    ListLook look;
    {
        ArtworkState& st = Artwork();
        std::lock_guard<std::mutex> lock(st.m_cs);
        if (!LookOf(st, list, look))
            return QImage();
    }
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
    std::lock_guard<std::mutex> lock(st.m_cs);
    return st.m_mapComposed.count(ComposedKey(list, nIndex)) != 0;
}

std::size_t ArtworkComposedCount()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_cs);
    return st.m_mapComposed.size();
}

void SetComposedCapacity(std::size_t nPictures)
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_cs);
    st.m_nComposedCapacity = nPictures;
}

void PrefetchArtworkImages(const std::vector<int>& vecIndexes, std::optional<ArtworkList> optCompose)
{
    // Three pages: the one shown, the one read ahead and the one left.
    if (optCompose)
        SetComposedCapacity(3 * vecIndexes.size());
    ArtworkService::Instance().ReadAheadIndexes(vecIndexes, optCompose);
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
