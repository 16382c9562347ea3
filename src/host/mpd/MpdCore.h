#pragma once
// What every object of one MPD host shares: the session, the listing of
// MPD's songs, the pictures and their cache, the queue window and the live
// view once started.

#include "host/mpd/MpdCoverCache.h"
#include "host/mpd/MpdHost.h"
#include "host/mpd/MpdLive.h"
#include "host/mpd/MpdPictures.h"
#include "host/mpd/MpdSession.h"

#include <mpd/client.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

namespace Mpd {

class CMpdFile;
using CMpdFilePtr = std::shared_ptr<CMpdFile>;

// The files of one listing, by URI.
struct MpdIndex {
    std::vector<CMpdFilePtr> vecFiles;
    std::unordered_map<std::string_view, std::size_t> mapByUri;
    bool bWhole = false;          // the whole database, not a filtered search
    std::uint64_t nStamp = 0;     // MPD's database update time when listed
};

// What every object of one host shares.
class CMpdCore : public std::enable_shared_from_this<CMpdCore> {
public:
    explicit CMpdCore(const MpdAddress& address)
        : m_session(address), m_fetcher(address, m_session.DeadlineMs(), [this](std::string s) {
              return m_session.Scrub(std::move(s));
          }),
          m_covers(m_session.Display())
    {
    }

    CMpdSession& Session() { return m_session; }

    // The folder MPD's music is read from here, "" when not known; file
    // names are then absolute paths under it.
    const std::string& MusicDir() const { return m_strMusicDir; }
    void SetMusicDir(std::string strDir) { m_strMusicDir = std::move(strDir); }
    // MPD's song URI for a file name of ours.
    std::string UriOf(const std::string& strPath) const
    {
        if (!m_strMusicDir.empty() && strPath.size() > m_strMusicDir.size() + 1 &&
            strPath.compare(0, m_strMusicDir.size(), m_strMusicDir) == 0 && strPath[m_strMusicDir.size()] == '/')
            return strPath.substr(m_strMusicDir.size() + 1);
        return strPath;
    }
    // Where a song of MPD's lies here: a regular file under the music
    // folder, else "". A name that climbs out of the folder is not followed.
    std::string LocalPath(const std::string& strUri) const
    {
        if (m_strMusicDir.empty() || strUri.empty() || strUri.front() == '/' ||
            strUri.find("://") != std::string::npos || ("/" + strUri + "/").find("/../") != std::string::npos)
            return {};
        std::string strPath = m_strMusicDir + "/" + strUri;
        struct stat st{};
        return ::stat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? strPath : std::string();
    }

    std::shared_ptr<MpdIndex> List(const std::string& strCriteria);
    MJFilePtr FileByName(const std::string& strPath);
    CMpdFilePtr FileFor(const mpd_song* pSong);

    std::string AlbumArt(const std::string& strUri);
    std::string ReadPicture(const std::string& strUri);
    // Asks for the covers (and, where a folder has none, the embedded
    // pictures) of many songs at once, so later calls answer from the cache.
    void Prefetch(const std::vector<std::string>& vecUris);
    MpdTraffic Traffic() const
    {
        MpdTraffic traffic = m_session.Traffic();
        traffic.nConnects += m_fetcher.Connects();
        traffic.nCommands += m_fetcher.Commands();
        return traffic;
    }

    bool StickersOff() const { return m_bStickersOff.load(); }
    void SetStickersOff() { m_bStickersOff = true; }

    // The queue entry a stopped or paused player starts from on the next
    // Play: MPD has no current entry that can be set without playing.
    struct Pending {
        int nPos = -1;
        unsigned nVersion = 0;
    };
    // The queue entry at a position, from a window of the queue read at once
    // and trusted for a quarter second: the playing list's display reads
    // every entry in a row. Null when there is none.
    CMpdFilePtr QueueFile(unsigned nPos);
    void ForgetQueue();

    std::optional<int> PendingFor(const mpd_status* pStatus);
    void SetPending(int nPos, unsigned nVersion);
    void ClearPending();

    // The live view of the player once started; null before.
    CMpdLive* Live() { return m_pLiveRaw.load(); }
    void StartLive(std::function<void()> fnChanged);
    // The file of the last listing with this name; null when not listed.
    // bWhole: that listing was the whole database.
    CMpdFilePtr ListedFile(const std::string& strUri, bool& bWhole);
    // MPD's db_update time (seconds); 0 when it does not say.
    std::uint64_t DbStamp();

    ~CMpdCore()
    {
        if (m_pLive)
            m_pLive->Stop();
    }

private:
    std::uint64_t CurrentStamp();
    // The picture from the cache or from MPD: nullopt none, else the file.
    std::optional<std::string> Picture(bool bAlbumArt, const std::string& strUri);
    // Records answers (under m_mutexCovers); failures are logged, not kept.
    void Record(const std::vector<MpdPictureRequest>& vecRequests, const std::vector<MpdPictureAnswer>& vecAnswers,
                std::uint64_t nStamp);

    CMpdSession m_session;
    std::string m_strMusicDir;  // set before the host is handed out
    std::mutex m_mutex;
    std::shared_ptr<MpdIndex> m_pIndex;
    std::mutex m_mutexListing;  // one whole listing for lookups at a time
    CMpdPictureFetcher m_fetcher;
    std::mutex m_mutexCovers;
    CCoverCache m_covers;
    std::set<std::string> m_setFailed;  // pictures that could not be read since the last listing
    std::optional<std::uint64_t> m_nStamp;
    std::shared_ptr<CMpdLive> m_pLive;
    std::atomic<CMpdLive*> m_pLiveRaw{nullptr};
    std::atomic<bool> m_bStickersOff{false};
    Pending m_pending;
    struct QueueWindow {
        bool bValid = false;
        unsigned nStart = 0;
        std::vector<CMpdFilePtr> vecFiles;
        std::chrono::steady_clock::time_point tRead;
    } m_queue;
};

// What the playback and queue views (T) share: the core, and whether the view
// always asks MPD (bDirect: the live view's worker's own views do) or may
// answer from the live view.
template <class T>
class CMpdView {
protected:
    CMpdView(std::shared_ptr<CMpdCore> pCore, bool bDirect) : m_pCore(std::move(pCore)), m_bDirect(bDirect) {}

    CMpdLive* Live() { return m_bDirect ? nullptr : m_pCore->Live(); }
    // A command for the live view's worker on a view that always asks MPD;
    // nothing once the host is gone.
    std::function<void()> Direct(std::function<void(T&)> fn)
    {
        return [pWeak = std::weak_ptr<CMpdCore>(m_pCore), fn = std::move(fn)] {
            if (auto pLocked = pWeak.lock()) {
                T direct(pLocked, true);
                fn(direct);
            }
        };
    }

    std::shared_ptr<CMpdCore> m_pCore;
    const bool m_bDirect;
};

} // namespace Mpd
