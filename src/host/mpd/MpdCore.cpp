/*
 * Looks up songs, pictures and queue entries of one MPD server, answering from memory or the cover
 * cache where it can and asking MPD otherwise. Song lookups prefer the file objects of the last
 * listing and build a new one only for a song not in it. Picture requests try the local music
 * folder first, then the failures noted and the cache, then a fetch whose answers Record stores
 * before they are read back. m_mutex guards the listing, the queue window and the pending
 * position, m_mutexCovers the cover state; neither is held while MPD is being asked.
 */
#include "host/mpd/MpdCore.h"

#include "host/mpd/MpdCommon.h"
#include "host/mpd/MpdFile.h"
#include "host/pictures/EmbeddedPictures.h"
#include "host/pictures/FolderPictures.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Connections and commands in flight on each for the covers of a build.
std::atomic<unsigned> g_nPictureConnections{4};
std::atomic<unsigned> g_nPicturesInFlight{32};

} // namespace

namespace Mpd {

std::uint64_t CMpdCore::DbStamp()
{
    return m_session.Run("stats", true, [](mpd_connection* pConn) -> std::uint64_t {
        mpd_stats* pStats = mpd_run_stats(pConn);
        if (!pStats)
            return 0;
        std::uint64_t n = static_cast<std::uint64_t>(mpd_stats_get_db_update_time(pStats));
        mpd_stats_free(pStats);
        return n;
    });
}

MJFilePtr CMpdCore::FileByName(const std::string& strName)
{
    // With the music folder "/music", "/music/a/b.flac" becomes "a/b.flac", the form the index is
    // keyed by.
    const std::string strPath = UriOf(strName);
    std::shared_ptr<MpdIndex> pIndex;
    {
        // Only the pointer is copied under the lock; the shared ownership keeps this index alive
        // for the search below even if another listing replaces it meanwhile.
        std::lock_guard<std::mutex> lock(m_mutex);
        pIndex = m_pIndex;
    }
    if (!pIndex) {
        // A database read before any search: list everything once.
        std::lock_guard<std::mutex> lockListing(m_mutexListing);
        {
            // Looked at again, since another thread may have finished the listing while this one
            // waited for m_mutexListing. That mutex is taken before m_mutex, and m_mutex is
            // released again before List runs.
            std::lock_guard<std::mutex> lock(m_mutex);
            pIndex = m_pIndex;
        }
        if (!pIndex)
            pIndex = List("");
    }
    auto it = pIndex->mapByUri.find(strPath);
    if (it != pIndex->mapByUri.end())
        return pIndex->vecFiles[it->second];
    // lsinfo with an empty path would list the root folder, and a line break or NUL cannot be part
    // of a command's argument.
    if (strPath.empty() || strPath.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
        return nullptr;
    // Not among the files listed: ask MPD about this one file.
    std::optional<MpdSongInfo> info = m_session.Run("lsinfo", true, [&](mpd_connection* pConn) {
        std::optional<MpdSongInfo> found;
        mpd_send_list_meta(pConn, strPath.c_str());
        // For a folder, lsinfo answers with its contents, so only a song with exactly this URI
        // counts. The loop reads on after a match, because the rest of the answer must be consumed
        // before the connection can take another command.
        while (mpd_entity* pEntity = mpd_recv_entity(pConn)) {
            if (!found && mpd_entity_get_type(pEntity) == MPD_ENTITY_TYPE_SONG) {
                const mpd_song* pSong = mpd_entity_get_song(pEntity);
                const char* pszUri = mpd_song_get_uri(pSong);
                if (pszUri && strPath == pszUri)
                    found = InfoOf(pSong);
            }
            mpd_entity_free(pEntity);
        }
        mpd_response_finish(pConn);
        // MPD not knowing the name is an ordinary "not found" here, and the caller gets null.
        if (MpdTakeAck(pConn, MPD_SERVER_ERROR_NO_EXIST))
            return std::optional<MpdSongInfo>();
        return found;
    });
    if (!info)
        return nullptr;
    return std::make_shared<CMpdFile>(weak_from_this(), std::move(*info), m_strMusicDir);
}

// bWhole is set even when null is returned: a miss in a whole listing means the song was not in
// the database at that time, a miss in a filtered one says only that the search left it out.
// Without a listing it is false.
CMpdFilePtr CMpdCore::ListedFile(const std::string& strUri, bool& bWhole)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bWhole = m_pIndex && m_pIndex->bWhole;
    if (!m_pIndex)
        return nullptr;
    auto it = m_pIndex->mapByUri.find(strUri);
    return it == m_pIndex->mapByUri.end() ? nullptr : m_pIndex->vecFiles[it->second];
}

// Only the first call has an effect; a later one returns at once and its fnChanged is dropped.
void CMpdCore::StartLive(std::function<void()> fnChanged)
{
    if (m_pLive)
        return;
    CMpdLive::Links links;
    links.strDisplay = m_session.Display();
    // The core owns the live view, so links holding the core strongly would form a cycle and its
    // destructor, which stops the view, would never run. Each link locks the pointer for one call
    // and answers "nothing" once the core is gone.
    std::weak_ptr<CMpdCore> pWeak = weak_from_this();
    links.fnConnect = [pWeak]() -> mpd_connection* {
        auto pCore = pWeak.lock();
        return pCore ? pCore->Session().Connect() : nullptr;
    };
    links.fnFile = [pWeak](const mpd_song* pSong) -> MJFilePtr {
        auto pCore = pWeak.lock();
        return pCore ? pCore->FileFor(pSong) : nullptr;
    };
    links.fnPending = [pWeak](const mpd_status* pStatus) -> std::optional<int> {
        auto pCore = pWeak.lock();
        return pCore ? pCore->PendingFor(pStatus) : std::nullopt;
    };
    links.fnChanged = std::move(fnChanged);
    m_pLive = std::make_shared<CMpdLive>(std::move(links));
    // Set before Start, so Live() already answers for whatever Start sets going. The raw pointer
    // stays valid as long as the core, which holds m_pLive.
    m_pLiveRaw = m_pLive.get();
    m_pLive->Start();
}

// A listed song gives the same object as the listing does, not a second one for the same URI. It
// takes m_mutex itself, so a caller must not hold that lock.
CMpdFilePtr CMpdCore::FileFor(const mpd_song* pSong)
{
    MpdSongInfo info = InfoOf(pSong);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pIndex) {
            auto it = m_pIndex->mapByUri.find(info.strUri);
            if (it != m_pIndex->mapByUri.end())
                return m_pIndex->vecFiles[it->second];
        }
    }
    return std::make_shared<CMpdFile>(weak_from_this(), std::move(info), m_strMusicDir);
}

std::uint64_t CMpdCore::CurrentStamp()
{
    {
        std::lock_guard<std::mutex> lock(m_mutexCovers);
        if (m_nStamp)
            return *m_nStamp;
    }
    // Asked without the lock, as MPD may take long to answer. Two threads may both ask; the first
    // to store its stamp wins, and both return that one, so they use the same stamp for the cache.
    const std::uint64_t nStamp = DbStamp();
    std::lock_guard<std::mutex> lock(m_mutexCovers);
    if (!m_nStamp)
        m_nStamp = nStamp;
    return *m_nStamp;
}

namespace {

// One set holds both kinds of failure, and the letter keeps them apart: a cover of folder "x"
// gives "Ax", the embedded picture of "x/1.ape" gives "Px/1.ape".
std::string FailedKey(bool bAlbumArt, const std::string& strKey)
{
    return (bAlbumArt ? "A" : "P") + strKey;
}

} // namespace

// The caller holds m_mutexCovers, and vecAnswers has one answer for each request, in the same
// order.
void CMpdCore::Record(const std::vector<MpdPictureRequest>& vecRequests,
                      const std::vector<MpdPictureAnswer>& vecAnswers, std::uint64_t nStamp)
{
    // Many covers failing for one reason (a server gone) make one line.
    std::map<std::string, std::vector<std::string>> mapFailures;
    for (std::size_t i = 0; i < vecRequests.size(); ++i) {
        const MpdPictureRequest& request = vecRequests[i];
        const std::string strKey = request.bAlbumArt ? FolderOf(request.strUri) : request.strUri;
        if (!vecAnswers[i].strError.empty()) {
            m_setFailed.insert(FailedKey(request.bAlbumArt, strKey));
            mapFailures[vecAnswers[i].strError].push_back(request.strUri);
            continue;
        }
        // An answer without error but without data is stored as well; Picture and Prefetch take an
        // empty entry as "has no picture", so MPD is not asked again for it.
        m_covers.Store(request.bAlbumArt, strKey, vecAnswers[i].strData, nStamp);
    }
    m_covers.Save();
    for (const auto& [strError, vecUris] : mapFailures)
        LogLine(vecUris.size() == 1 ? "No picture for " + vecUris.front() + ": " + strError
                                    : "No picture for " + std::to_string(vecUris.size()) + " songs (" +
                    vecUris.front() + ", ...): " + strError);
}

std::optional<std::string> CMpdCore::Picture(bool bAlbumArt, const std::string& strUri)
{
    CheckArgument(strUri, "file name");
    const std::string strKey = bAlbumArt ? FolderOf(strUri) : strUri;
    // Fetched before m_mutexCovers is taken below, because CurrentStamp locks that mutex itself.
    const std::uint64_t nStamp = CurrentStamp();
    {
        std::lock_guard<std::mutex> lock(m_mutexCovers);
        // A folder whose cover could not be read: its songs are not asked
        // either, so one failing album costs one deadline and one log line.
        if (m_setFailed.count(FailedKey(bAlbumArt, strKey)) || m_setFailed.count(FailedKey(true, FolderOf(strUri))))
            return std::nullopt;
        if (std::optional<std::string> cached = m_covers.Find(bAlbumArt, strKey, nStamp))
            return cached->empty() ? std::nullopt : cached;
    }
    CSigpipeGuard guard;
    const std::vector<MpdPictureRequest> vecRequests{{bAlbumArt, strUri}};
    // The lock is released during the fetch so that other threads can still use the cache; the
    // price is that two callers may fetch the same picture at once.
    const std::vector<MpdPictureAnswer> vecAnswers = m_fetcher.Fetch(vecRequests, 1, 1);
    std::lock_guard<std::mutex> lock(m_mutexCovers);
    Record(vecRequests, vecAnswers, nStamp);
    // Read back from the cache because the caller wants the path of the stored file, not the
    // bytes. After a failed fetch nothing was stored for it, and the result is nullopt.
    std::optional<std::string> cached = m_covers.Find(bAlbumArt, strKey, nStamp);
    return cached && !cached->empty() ? cached : std::nullopt;
}

void CMpdCore::Prefetch(const std::vector<std::string>& vecUris)
{
    const std::uint64_t nStamp = CurrentStamp();
    // First each folder's cover, then the embedded pictures of the songs
    // whose folder has none, as the artwork search asks for them.
    for (const bool bAlbumArt : {true, false}) {
        std::vector<MpdPictureRequest> vecRequests;
        {
            std::lock_guard<std::mutex> lock(m_mutexCovers);
            std::set<std::string> setAsked;
            for (const std::string& strUri : vecUris) {
                if (strUri.empty() || strUri.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
                    continue;
                const std::string strFolder = FolderOf(strUri);
                if (!bAlbumArt) {
                    // This relies on the first pass having recorded its answers: a song whose
                    // folder turned out to have a cover needs no embedded picture.
                    std::optional<std::string> cover = m_covers.Find(true, strFolder, nStamp);
                    if (cover && !cover->empty())
                        continue;
                }
                // Read here when asked, see AlbumArt and ReadPicture.
                if (!LocalPath(strUri).empty())
                    continue;
                const std::string& strKey = bAlbumArt ? strFolder : strUri;
                // Twelve songs of one album share one folder key, so the first pass sends one
                // request for them. Songs of a folder whose cover failed are left out of the
                // second pass too, matching what Picture does.
                if (!setAsked.insert(strKey).second || m_setFailed.count(FailedKey(bAlbumArt, strKey)) ||
                    m_setFailed.count(FailedKey(true, strFolder)) ||
                    m_covers.Find(bAlbumArt, strKey, nStamp))
                    continue;
                vecRequests.push_back({bAlbumArt, strUri});
            }
        }
        // Nothing to ask in the first pass must not end the loop, since embedded pictures may
        // still be wanted.
        if (vecRequests.empty())
            continue;
        CSigpipeGuard guard;
        const std::vector<MpdPictureAnswer> vecAnswers =
            m_fetcher.Fetch(vecRequests, g_nPictureConnections.load(), g_nPicturesInFlight.load());
        std::lock_guard<std::mutex> lock(m_mutexCovers);
        Record(vecRequests, vecAnswers, nStamp);
    }
}

std::string CMpdCore::AlbumArt(const std::string& strUri)
{
    // A folder readable here is looked at as the embedded host looks at its
    // own: MPD's albumart finds cover.* only, and only in the letter case it
    // expects (not Cover.JPG, cover.gif or folder.png).
    if (const std::string strLocal = LocalPath(strUri); !strLocal.empty()) {
        // Tells a folder that was looked at and has no cover from one that could not be read: the
        // first returns "" as the final answer, the second goes on to MPD.
        bool bReadable = false;
        std::string strCover = FolderPictures::CoverFile(FileSystem::DirName(strLocal), &bReadable);
        if (bReadable)
            return strCover;
    }
    // A path from Picture is the cache's own file, so it must be left in place, unlike the copy
    // ReadPicture makes.
    return Picture(true, strUri).value_or(std::string());
}

std::string CMpdCore::ReadPicture(const std::string& strUri)
{
    // A file readable here is read as the embedded host reads it: MPD's
    // readpicture passes on no picture of an APE tag (WavPack, Monkey's
    // Audio, Musepack).
    if (const std::string strLocal = LocalPath(strUri); !strLocal.empty()) {
        bool bReadable = false;
        std::string strPath = EmbeddedPictures::FrontCoverFile(strLocal, &bReadable);
        if (bReadable)
            return strPath;
    }
    const std::optional<std::string> cached = Picture(false, strUri);
    if (!cached)
        return {};
    // The cached file has to stay for later calls while the caller deletes what it gets, so the
    // bytes are copied to a temporary file.
    const std::optional<std::string> data = FileSystem::ReadFile(*cached, FileSystem::kMaxPictureBytes);
    if (!data)
        return {};
    // The caller deletes the file.
    std::string strPath = FileSystem::MakeTempFile(PictureExtension(*data));
    // There is no O_CREAT: MakeTempFile has to have created the file already.
    int fd = strPath.empty() ? -1 : ::open(strPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        if (!strPath.empty())
            ::unlink(strPath.c_str());
        throw HostError(E_FAIL, std::string("Could not create a temporary picture file: ") + std::strerror(errno));
    }
    bool bOk = FileSystem::WriteAll(fd, data->data(), data->size());
    // close comes first in the expression so that it runs after a failed write too; its own
    // failure counts as well, as some write errors are reported only then.
    bOk = ::close(fd) == 0 && bOk;
    if (!bOk) {
        ::unlink(strPath.c_str());
        throw HostError(E_FAIL, "Could not write the temporary picture file " + strPath);
    }
    return strPath;
}

CMpdFilePtr CMpdCore::QueueFile(unsigned nPos)
{
    constexpr unsigned kQueueWindow = 500;
    constexpr auto kTrusted = std::chrono::milliseconds(250);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // nPos >= nStart is tested before the subtraction, which would wrap around for an unsigned
        // position below the window. An empty window never matches, so a position past the end is
        // asked for anew each time.
        if (m_queue.bValid && std::chrono::steady_clock::now() - m_queue.tRead < kTrusted && nPos >= m_queue.nStart &&
            nPos - m_queue.nStart < m_queue.vecFiles.size())
            return m_queue.vecFiles[nPos - m_queue.nStart];
    }
    // Windows start at multiples of 500: position 1234 reads 1000 to 1499 and is entry 234 of the
    // answer.
    const unsigned nStart = nPos / kQueueWindow * kQueueWindow;
    auto vecFiles = m_session.Run("playlistinfo", true, [&](mpd_connection* pConn) {
        std::vector<CMpdFilePtr> vec;
        mpd_send_list_queue_range_meta(pConn, nStart, nStart + kQueueWindow);
        while (mpd_song* pSong = mpd_recv_song(pConn)) {
            // FileFor locks m_mutex, which is why the window is read before that lock is taken
            // below.
            vec.push_back(FileFor(pSong));
            mpd_song_free(pSong);
        }
        mpd_response_finish(pConn);
        if (MpdTakeAck(pConn, MPD_SERVER_ERROR_ARG))  // "Bad song index": past the end
            vec.clear();
        return vec;
    });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.bValid = true;
    m_queue.nStart = nStart;
    m_queue.vecFiles = std::move(vecFiles);
    m_queue.tRead = std::chrono::steady_clock::now();
    return nPos - nStart < m_queue.vecFiles.size() ? m_queue.vecFiles[nPos - nStart] : nullptr;
}

// Makes the next QueueFile read from MPD even within the quarter second, for use when the queue is
// known to have changed.
void CMpdCore::ForgetQueue()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue = QueueWindow();
}

// Asking can also change the state: a pending position that no longer holds is cleared here, so it
// does not come back when the player stops again later.
std::optional<int> CMpdCore::PendingFor(const mpd_status* pStatus)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pending.nPos < 0)
        return std::nullopt;
    // Playing, or a queue changed since (by anyone): MPD's own position holds.
    if (mpd_status_get_state(pStatus) == MPD_STATE_PLAY || mpd_status_get_queue_version(pStatus) != m_pending.nVersion ||
        static_cast<unsigned>(m_pending.nPos) >= mpd_status_get_queue_length(pStatus)) {
        m_pending = Pending();
        return std::nullopt;
    }
    return m_pending.nPos;
}

// nVersion must be the queue version the position was chosen in; with another one the next
// PendingFor drops it at once.
void CMpdCore::SetPending(int nPos, unsigned nVersion)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.nPos = nPos;
    m_pending.nVersion = nVersion;
}

void CMpdCore::ClearPending()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending = Pending();
}

} // namespace Mpd

void MpdSetPictureFetch(unsigned nConnections, unsigned nInFlight)
{
    // At least 1 of each, so a caller passing 0 still gets a fetch that can proceed. Prefetch
    // reads both values anew for each of its passes; Picture fetches a single picture and does not
    // use them.
    g_nPictureConnections = std::max(1u, nConnections);
    g_nPicturesInFlight = std::max(1u, nInFlight);
}
