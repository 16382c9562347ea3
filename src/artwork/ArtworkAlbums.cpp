// An album's picture: where it comes from, its index, and loading it on
// the calling thread (the service's) outside the artwork lock.

#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkService.h"
#include "artwork/ArtworkState.h"

#include "database/ActivityLog.h"
#include "database/Database.h"
#include "database/Records.h"

#include <atomic>

namespace {

std::int32_t LoadIndex(const CAlbum& album)
{
    return std::atomic_ref<const std::int32_t>(album.m_nImageIndex).load(std::memory_order_acquire);
}

void StoreIndex(CAlbum& album, std::int32_t nIndex)
{
    std::atomic_ref<std::int32_t>(album.m_nImageIndex).store(nIndex, std::memory_order_release);
}

// Requests are refused while the loader is stopped with background loading
// on. The stop is tested first: while a loader runs, the service's threads
// never read the settings the GUI thread writes.
bool Refused(const ArtworkState& st)
{
    return st.m_bStop.load() && ArtworkSettings().m_bBackgroundLoading;
}

QByteArray BlockBytes(const CAlbum& album)
{
    std::size_t nSize = album.m_hGlobalThumbnail.size();
    if (album.m_dwImageSize > 0)
        nSize = std::min<std::size_t>(nSize, album.m_dwImageSize);
    return QByteArray(reinterpret_cast<const char*>(album.m_hGlobalThumbnail.data()),
                      static_cast<qsizetype>(nSize));
}

// The thumbnails of the internal picture of the album's lowest-id track:
// from the cache by the audio file alone when it has them, else from the
// picture's bytes the host hands over. Not ok when there is none or the
// host fails.
ShrunkPicture InternalThumbnails(const MJFilePtr& pFile, const std::string& strAudioFile, const ListGeometry& geo)
{
    const std::string strKey = CThumbnailCache::KeyForEmbedded(strAudioFile);
    ShrunkPicture shrunk = ThumbnailsFromCache(strKey, geo);
    if (shrunk.m_bOk || !pFile)
        return shrunk;
    std::string strData;
    try {
        if (!FileGetImageData(pFile, strData))
            return shrunk;
    } catch (const HostError&) {
        return shrunk;
    }
    return ThumbnailsFromBytes(QByteArray::fromRawData(strData.data(), static_cast<qsizetype>(strData.size())), geo,
                               strKey);
}

} // namespace

// The pictures of a database file with a picture section come from the
// albums' memory blocks; others from m_strImagePath.
static bool UsesPictureSection(const CAlbum&)
{
    return (g_dwDatabaseFlags & 0x01) != 0;
}

std::uint64_t CurrentEpoch()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_cs);
    return st.m_nEpoch;
}

bool RequestsRefused()
{
    return Refused(Artwork());
}

int LoadAlbumPicture(std::int32_t lAlbumId, std::uint64_t nEpoch, bool bLoad)
{
    ArtworkState& st = Artwork();
    auto find = [&]() -> CAlbum* {
        // Under the lock, in the request's epoch: the table is not cleared
        // before the stop that ends it.
        if (nEpoch != st.m_nEpoch || Refused(st) || !st.m_pimlArtworkLarge)
            return nullptr;
        auto it = g_mapAlbums.find(lAlbumId);
        return it == g_mapAlbums.end() ? nullptr : it->second.get();
    };
    QByteArray baData;
    std::string strPath, strAudioFile, strName;
    MJFilePtr pInternal;
    bool bInternal = false;
    ListGeometry geo;
    {
        std::lock_guard<std::mutex> lock(st.m_cs);
        CAlbum* pAlbum = find();
        if (!pAlbum)
            return -1;
        if (const std::int32_t nIndex = LoadIndex(*pAlbum); nIndex >= 0 || !bLoad)
            return nIndex;
        geo = GeometryOf(st);
        strName = pAlbum->m_strName;
        if (UsesPictureSection(*pAlbum)) {
            // The bytes stay with the album, so a later rebuild of the lists
            // (another size) still has them.
            baData = BlockBytes(*pAlbum);
        } else if (pAlbum->m_dwFlags & AF_INTERNALIMAGE) {
            if (CTrack* pTrack = GetFirstTrack(*pAlbum)) {
                bInternal = true;
                pInternal = pTrack->m_pMJFile;
                strAudioFile = pTrack->m_strFilename;
            }
        } else {
            strPath = pAlbum->m_strImagePath;
        }
    }
    // Outside the lock: the cache, or a read and a decode.
    ShrunkPicture shrunk;
    if (bInternal)
        shrunk = InternalThumbnails(pInternal, strAudioFile, geo);
    else if (!strPath.empty())
        shrunk = ThumbnailsFromFile(strPath, geo);
    else if (!baData.isEmpty())
        shrunk = ThumbnailsFromBytes(baData, geo);
    std::lock_guard<std::mutex> lock(st.m_cs);
    CAlbum* pAlbum = find();
    if (!pAlbum)
        return -1;
    std::int32_t nIndex = LoadIndex(*pAlbum);
    if (nIndex >= 0)
        return nIndex;  // someone was faster
    if (geo.m_nGeneration != st.m_nGeneration || st.m_nDefaultIndex < 0)
        return -1;  // the lists were rebuilt meanwhile
    if (shrunk.m_bOk) {
        nIndex = CommitLocked(st, shrunk);
        if (nIndex < 0)
            return -1;
    } else {
        nIndex = st.m_nDefaultIndex;
        if (!strPath.empty() || !baData.isEmpty())
            Log("Picture could not be read, the default is shown - %s", strPath.empty() ? strName.c_str() : strPath.c_str());
    }
    StoreIndex(*pAlbum, nIndex);
    return nIndex;
}

int AlbumImageIndexNow(const CAlbum* pAlbum)
{
    return pAlbum ? LoadIndex(*pAlbum) : -1;
}

int GetAlbumImageIndex(CAlbum* pAlbum)
{
    if (!pAlbum)
        return -1;
    const std::int32_t nIndex = LoadIndex(*pAlbum);
    if (nIndex >= 0)
        return nIndex;
    // The GUI thread never loads: the service does, and the caller asks
    // again when told (ArtworkService::Arrived).
    if (IsGuiThread()) {
        ArtworkService::Instance().Load(pAlbum->m_lId);
        return -1;
    }
    return LoadAlbumPicture(pAlbum->m_lId, CurrentEpoch());
}

void SetAlbumImageIndex(CAlbum& album, std::int32_t nIndex)
{
    StoreIndex(album, nIndex);
}
