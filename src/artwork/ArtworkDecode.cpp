// Decoding pictures and shrinking them to thumbnails (through the
// thumbnail cache), the build's picture check and the picture resources.

#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkState.h"
#include "artwork/JpegDecoder.h"

#include "database/Artwork.h"
#include "database/PictureLimits.h"
#include "platform/FileSystem.h"

#include <QBuffer>
#include <QImageReader>

#include <atomic>
#include <map>
#include <mutex>

namespace {
std::mutex g_csProbe;
ArtworkProbe& Probe()
{
    static ArtworkProbe s_probe;
    return s_probe;
}
std::atomic<bool> g_bProbe{false};
} // namespace

void SetArtworkProbe(ArtworkProbe probe)
{
    std::lock_guard<std::mutex> lock(g_csProbe);
    g_bProbe = probe.fnDecode || probe.fnCacheRead;
    Probe() = std::move(probe);
}

void ProbeDecode()
{
    if (!g_bProbe)
        return;
    std::lock_guard<std::mutex> lock(g_csProbe);
    if (Probe().fnDecode)
        Probe().fnDecode();
}

void ProbeCacheRead(const std::string& strKey)
{
    if (!g_bProbe)
        return;
    std::lock_guard<std::mutex> lock(g_csProbe);
    if (Probe().fnCacheRead)
        Probe().fnCacheRead(strKey);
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
    ProbeCacheRead(strKey);
    if (auto found = ThumbnailCache().Find(strKey, geo.Sizes())) {
        shrunk.m_vecThumbs = std::move(*found);
        shrunk.m_nGeneration = geo.m_nGeneration;
        shrunk.m_strKey = strKey;
        shrunk.m_bOk = true;
    }
    return shrunk;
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
        std::lock_guard<std::mutex> lock(Artwork().m_cs);
        fnRead = Artwork().m_fnReadFile;
    }
    return fnRead ? fnRead(strPath) : ReadPictureFile(strPath);
}

// Decodes bytes, at the size fnScaled gives for the full size when the
// decoder can scale while decoding (JPEG) and the size is smaller; bWhole
// refuses pictures the decoder had to patch up.
static QImage DecodeScaled(const QByteArray& baData, const std::function<QSize(QSize)>& fnScaled, bool bWhole)
{
    if (baData.isEmpty())
        return QImage();
    ProbeDecode();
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
