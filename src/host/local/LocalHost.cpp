#include "host/local/LocalHost.h"

#include "host/api/Criteria.h"
#include "host/local/Catalogue.h"
#include "host/local/Player.h"
#include "host/local/ReplayGain.h"
#include "host/local/Scanner.h"
#include "host/local/TagReader.h"
#include "host/pictures/EmbeddedPictures.h"
#include "host/pictures/FolderPictures.h"
#include "platform/FileSystem.h"
#include "platform/Locale.h"

#include <algorithm>
#include <sys/stat.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <unistd.h>

using TrackPtr = std::shared_ptr<LocalTrack>;

namespace {

// True only for paths strictly below strDir. "/music2/a" is not under "/music", since a slash must
// follow the prefix. The root already ends in its slash, so it needs the second test.
bool Under(const std::string& strPath, const std::string& strDir)
{
    return strPath.size() > strDir.size() && strPath.compare(0, strDir.size(), strDir) == 0 &&
           (strPath[strDir.size()] == '/' || strDir == "/");
}

bool UnderAny(const std::string& strPath, const std::vector<std::string>& vecDirs)
{
    return std::any_of(vecDirs.begin(), vecDirs.end(),
                       [&](const std::string& d) { return strPath == d || Under(strPath, d); });
}

} // namespace

struct CLocalHost::State {
    ~State();

    // Guards every member below except mtxScan and mtxPlayer. Never held
    // while files are read or while the player works; held around catalogue
    // writes, which are short.
    std::mutex mtx;
    // Puts the player's commands in order. Taken before mtx and held while
    // the player works (GStreamer may wait for its threads there), so the
    // catalogue calls under mtx never wait for GStreamer and the player's
    // lock is never taken under mtx.
    std::mutex mtxPlayer;
    // One scan at a time. Only a scan changes mapTracks' keys and each
    // track's size and time, so the scan reads them without mtx.
    std::mutex mtxScan;
    // Number of the latest scan, guarded by mtxScan. Each scan stamps the tracks it meets with its
    // number, so an older stamp means the file was not found.
    std::uint64_t nScans = 0;

    LocalHostOptions options;
    std::unique_ptr<CCatalogue> pDb;
    // Every file seen, left-out ones too; each key views its own track's path.
    std::unordered_map<std::string_view, TrackPtr> mapTracks;
    // The library: audio files under the folders, by path.
    std::vector<TrackPtr> vecSorted;
    std::vector<std::string> vecFolders;
    std::vector<std::string> vecOffline;  // folders offline at the last scan

    std::vector<TrackPtr> vecPlaylist;
    std::int32_t nPosition = -1;  // the entry heard (or to play next)

    std::unique_ptr<CPlayer> pPlayer;  // made on first use, under mtxPlayer and mtx
    std::int32_t nPlayState = 0;
    int nVolume = 100;
    ReplayGainOptions replayGain;
    std::uint64_t nGeneration = 0;  // of the player's Start that plays now
    TrackPtr pPlaying;
    // Entries the player was given to join after the one heard, not heard
    // yet, in order. Stale: the list or the position changed since, so what
    // follows is no longer what the list says.
    struct Joined {
        TrackPtr pTrack;
        std::int32_t nIndex;
    };
    std::deque<Joined> dqJoined;
    bool bJoinedStale = false;
    std::int64_t nFloorMs = 0;          // the place never goes back within a track between seeks
    std::int64_t nKnownDurationMs = -1;  // the pipeline's length of the track heard
    std::function<void()> fnChanged;
    std::string strLastError;
    bool bClosing = false;

    // What the player is to do, decided under mtx and done by Run() under
    // mtxPlayer alone.
    struct Command {
        enum Kind { None, Start, Stop, Pause, Resume } kind = None;
        std::string strPath;     // Start
        int nVolume = 100;       // Start
        ReplayGainMode gain = ReplayGainMode::Off;  // Start
        std::int64_t nFromMs = 0;                   // Start
        std::uint64_t nGeneration = 0;              // Start
    };

    void StopPlayer();
    // vecSorted anew from mapTracks; pAllInPathOrder: every track of the map,
    // already in path order (a scan from nothing), so none is sorted.
    void Resort(const std::vector<TrackPtr>* pAllInPathOrder = nullptr);
    void SavePosition();
    Command StartAt(std::int32_t nIndex);
    Command StopPlayback();
    // The gain mode of an entry: the setting, Auto decided by its neighbours.
    ReplayGainMode GainModeAt(std::int32_t nIndex) const;
    void CountPlayed(const TrackPtr& pTrack);
    // Under mtxPlayer, without mtx. A Start that fails leaves playback
    // stopped, notes the reason and throws it.
    void Run(const Command& command);
    // Throws, saying so, when the file is not there because its library
    // folder is offline; every track after it would fail the same way. A
    // file gone from a folder that is there fails in the player and is
    // skipped.
    void CheckPlayable(const std::string& strPath);
    // The player's events.
    bool OnNext(std::uint64_t nGeneration, std::string& strPath, ReplayGainMode& mode);
    void OnStarted(std::uint64_t nGeneration, std::uint64_t nStream);
    void OnEnd(std::uint64_t nGeneration, const std::string& strError, bool bNoFile);
    // Under mtx: the entry after the position plays, or playback stops on
    // the last one.
    Command PlayNextOrStop();
    // Under mtxPlayer, after an event: the command it decided, then the
    // program is told.
    void Finish(const Command& command, const std::function<void()>& fnTell);
    void Note(const std::string& strError) { strLastError = strError; }
};

// Also runs after Close(); StopPlayer then finds no player and has nothing left to destroy.
CLocalHost::State::~State()
{
    StopPlayer();
}

// Takes the player out under both locks but destroys it with neither held. Its thread may be
// waiting in OnEnd for mtxPlayer, so joining it under that lock would deadlock; bClosing makes
// such a late OnEnd return at once.
void CLocalHost::State::StopPlayer()
{
    std::unique_ptr<CPlayer> p;
    {
        // Waits for a command in progress (also one at a track's end).
        std::lock_guard play(mtxPlayer);
        std::lock_guard lock(mtx);
        bClosing = true;
        p = std::move(pPlayer);
    }
    p.reset();  // joins the player's thread, which may wait for mtxPlayer
}

void CLocalHost::State::Resort(const std::vector<TrackPtr>* pAllInPathOrder)
{
    vecSorted.clear();
    vecSorted.reserve(mapTracks.size());
    auto take = [&](const TrackPtr& p) {
        p->bListed = p->bAudio && UnderAny(p->strPath, vecFolders);
        if (p->bListed)
            vecSorted.push_back(p);
    };
    if (pAllInPathOrder) {
        for (const TrackPtr& p : *pAllInPathOrder)
            take(p);
        return;
    }
    for (const auto& [strPath, p] : mapTracks)
        take(p);
    std::sort(vecSorted.begin(), vecSorted.end(),
              [](const TrackPtr& a, const TrackPtr& b) { return a->strPath < b->strPath; });
}

// Call with mtx held, after changing nPosition.
void CLocalHost::State::SavePosition()
{
    pDb->SavePosition(nPosition);
}

CLocalHost::State::Command CLocalHost::State::StartAt(std::int32_t nIndex)
{
    pPlaying = vecPlaylist[static_cast<std::size_t>(nIndex)];
    nPlayState = 2;
    dqJoined.clear();
    bJoinedStale = false;
    nFloorMs = 0;
    nKnownDurationMs = -1;
    Command command;
    command.kind = Command::Start;
    command.strPath = pPlaying->strPath;
    command.nVolume = nVolume;
    command.gain = GainModeAt(nIndex);
    command.nGeneration = ++nGeneration;
    return command;
}

CLocalHost::State::Command CLocalHost::State::StopPlayback()
{
    nPlayState = 0;
    pPlaying.reset();
    dqJoined.clear();
    bJoinedStale = false;
    Command command;
    command.kind = Command::Stop;
    return command;
}

namespace {

// Tracks of one album: the same album text, letter case ignored; without
// one, the same folder.
std::string AlbumKey(const LocalTrack& track)
{
    std::string str(*track.tags.strAlbum);
    if (str.empty()) {
        str = '/';
        str += FileSystem::DirName(track.strPath);
        return str;
    }
    for (char& c : str)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return str;
}

} // namespace

ReplayGainMode CLocalHost::State::GainModeAt(std::int32_t nIndex) const
{
    const auto nCount = static_cast<std::int32_t>(vecPlaylist.size());
    if (replayGain.mode != ReplayGainMode::Auto || nIndex < 0 || nIndex >= nCount)
        return replayGain.mode == ReplayGainMode::Auto ? ReplayGainMode::Album : replayGain.mode;
    const std::string strCurrent = AlbumKey(*vecPlaylist[static_cast<std::size_t>(nIndex)]);
    std::string strPrevious, strNext;
    std::string_view svPrevious, svNext;
    if (nIndex > 0)
        svPrevious = strPrevious = AlbumKey(*vecPlaylist[static_cast<std::size_t>(nIndex - 1)]);
    if (nIndex + 1 < nCount)
        svNext = strNext = AlbumKey(*vecPlaylist[static_cast<std::size_t>(nIndex + 1)]);
    return ResolveReplayGainMode(replayGain.mode, nIndex > 0 ? &svPrevious : nullptr, strCurrent,
                                 nIndex + 1 < nCount ? &svNext : nullptr);
}

void CLocalHost::State::CountPlayed(const TrackPtr& pTrack)
{
    if (!pTrack)
        return;
    ++pTrack->nPlayCount;
    pTrack->nLastPlayed = static_cast<std::int64_t>(std::time(nullptr));
    pDb->UpdatePlayed(pTrack->strPath, pTrack->nPlayCount, pTrack->nLastPlayed);
}

void CLocalHost::State::Run(const Command& command)
{
    if (command.kind == Command::None)
        return;
    CPlayer* pNow = nullptr;
    ReplayGainOptions gain;
    {
        std::lock_guard lock(mtx);
        if (bClosing)
            return;
        pNow = pPlayer.get();
        gain = replayGain;
    }
    if (!pNow) {
        if (command.kind != Command::Start)
            return;
        CPlayer::Events events;
        events.fnNext = [this](std::uint64_t n, std::string& s, ReplayGainMode& m) { return OnNext(n, s, m); };
        events.fnStarted = [this](std::uint64_t n, std::uint64_t nStream) { OnStarted(n, nStream); };
        events.fnEnd = [this](std::uint64_t n, const std::string& e, bool bNoFile) { OnEnd(n, e, bNoFile); };
        auto pNew = std::make_unique<CPlayer>(options.strAudioSink, std::move(events));
        pNew->SetReplayGain(gain.dPreAmpDb, gain.bPreventClipping, command.gain);
        std::lock_guard lock(mtx);
        pPlayer = std::move(pNew);
        pNow = pPlayer.get();
    }
    switch (command.kind) {
    case Command::Start:
        try {
            CheckPlayable(command.strPath);
            pNow->SetVolume(command.nVolume);
            pNow->Start(command.strPath, command.gain, command.nFromMs, command.nGeneration);
        } catch (const HostError& e) {
            std::lock_guard lock(mtx);
            nPlayState = 0;
            pPlaying.reset();
            dqJoined.clear();
            Note(e.what());
            throw;
        }
        break;
    case Command::Stop: pNow->Stop(); break;
    case Command::Pause: pNow->Pause(); break;
    case Command::Resume: pNow->Resume(); break;
    case Command::None: break;
    }
}

void CLocalHost::State::CheckPlayable(const std::string& strPath)
{
    std::string strOffline;
    {
        std::lock_guard lock(mtx);
        for (const std::string& strFolder : vecOffline)
            if (Under(strPath, strFolder))
                strOffline = strFolder;
    }
    struct stat st {};
    if (strOffline.empty() || ::stat(strPath.c_str(), &st) == 0)
        return;
    throw HostError(E_FAIL, "Cannot play " + strPath + ": the library folder " + strOffline + " is offline");
}

// On a streaming thread: mtx only, never the player.
bool CLocalHost::State::OnNext(std::uint64_t nFor, std::string& strPath, ReplayGainMode& mode)
{
    std::lock_guard lock(mtx);
    if (bClosing || nFor != nGeneration || nPlayState == 0 || bJoinedStale)
        return false;
    const auto nCount = static_cast<std::int32_t>(vecPlaylist.size());
    for (std::int32_t n = (dqJoined.empty() ? nPosition : dqJoined.back().nIndex) + 1; n >= 0 && n < nCount; ++n) {
        const TrackPtr& pTrack = vecPlaylist[static_cast<std::size_t>(n)];
        // A file that is gone is passed over here, so the tracks around it
        // still join; one that opens but fails is the player's error. One
        // of an offline folder ends the joining: the start after the end
        // says so.
        if (::access(pTrack->strPath.c_str(), R_OK) != 0) {
            if (std::any_of(vecOffline.begin(), vecOffline.end(),
                            [&](const std::string& d) { return Under(pTrack->strPath, d); }))
                return false;
            Note(pTrack->strPath + ": " + std::strerror(errno));
            continue;
        }
        dqJoined.push_back({pTrack, n});
        strPath = pTrack->strPath;
        mode = GainModeAt(n);
        return true;
    }
    return false;
}

void CLocalHost::State::OnStarted(std::uint64_t nFor, std::uint64_t nStream)
{
    std::lock_guard play(mtxPlayer);
    Command command;
    std::function<void()> fn;
    {
        std::lock_guard lock(mtx);
        // Stream 0 is the file the command started, current already.
        if (bClosing || nFor != nGeneration || nPlayState == 0 || nStream == 0 || dqJoined.empty())
            return;
        const Joined joined = dqJoined.front();
        dqJoined.pop_front();
        try {
            // The track before has been heard to its end.
            CountPlayed(pPlaying);
            if (bJoinedStale) {
                // The list changed under the joined file: what it says plays.
                command = PlayNextOrStop();
            } else {
                nPosition = joined.nIndex;
                pPlaying = joined.pTrack;
                nFloorMs = 0;
                nKnownDurationMs = -1;
                SavePosition();
            }
        } catch (const std::exception& e) {
            Note(e.what());
        }
        fn = fnChanged;
    }
    Finish(command, fn);
}

void CLocalHost::State::OnEnd(std::uint64_t nEnded, const std::string& strError, bool bNoFile)
{
    std::lock_guard play(mtxPlayer);
    Command command;
    std::function<void()> fn;
    {
        std::lock_guard lock(mtx);
        if (bClosing || nEnded != nGeneration || nPlayState == 0)
            return;  // a track that a command has already replaced
        try {
            if (strError.empty()) {
                CountPlayed(pPlaying);
            } else if (!dqJoined.empty()) {
                // The file that failed is the last handed over; the track
                // heard was decoded to its end and counts. Files decoded
                // between them (behind a long sound buffer) play again from
                // the first; the failed one is passed over once it is next.
                CountPlayed(pPlaying);
                const Joined& failed = dqJoined.back();
                if (bNoFile) {
                    // playbin lost the file in its switch: it starts anew.
                    nPosition = dqJoined.front().nIndex - 1;
                } else {
                    Note(failed.pTrack->strPath + ": " + strError);
                    nPosition = dqJoined.size() > 1 ? dqJoined.front().nIndex - 1 : failed.nIndex;
                }
            } else {
                Note((pPlaying ? pPlaying->strPath + ": " : std::string()) + strError);
            }
            dqJoined.clear();
            command = PlayNextOrStop();
        } catch (const std::exception& e) {
            Note(e.what());
            command = StopPlayback();
        }
        fn = fnChanged;
    }
    Finish(command, fn);
}

CLocalHost::State::Command CLocalHost::State::PlayNextOrStop()
{
    const std::int32_t nNext = nPosition + 1;
    const bool bNext = nNext >= 0 && nNext < static_cast<std::int32_t>(vecPlaylist.size());
    if (bNext)
        nPosition = nNext;
    SavePosition();
    return bNext ? StartAt(nPosition) : StopPlayback();
}

void CLocalHost::State::Finish(const Command& command, const std::function<void()>& fnTell)
{
    try {
        Run(command);
    } catch (const std::exception&) {
        // Run noted the reason and stopped.
    }
    if (fnTell)
        fnTell();
}

namespace {

// A variable that is unset and one that is set but empty both give an empty text, so callers need
// a single test.
std::string FromEnv(const char* pszName)
{
    const char* psz = std::getenv(pszName);
    return psz && *psz ? psz : std::string();
}

// Brings a folder to one spelling, so SetFolders can spot repeats: "/m/../music/" becomes
// "/music". Relative paths start at the working directory; symbolic links are not followed.
std::string Normalised(const std::string& strFolder)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(strFolder), ec);
    if (ec)
        p = strFolder;
    std::string s = p.lexically_normal().string();
    // The size test keeps the root "/" from becoming an empty text.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

class CLocalFile : public MJFile, public MJImageData {
public:
    CLocalFile(std::shared_ptr<CLocalHost::State> pState, TrackPtr pTrack)
        : m_pState(std::move(pState)), m_pTrack(std::move(pTrack)) {}

    // The path never changes for a track; the rest only under the lock.
    std::string GetFilename() override { return m_pTrack->strPath; }
    std::string GetArtist() override { return Get(&LocalTags::strArtist); }
    std::string GetAlbum() override { return Get(&LocalTags::strAlbum); }
    std::string GetName() override { return Get(&LocalTags::strTitle); }
    std::int32_t GetDuration() override { return Get(&LocalTags::nDuration); }
    std::string GetGenre() override { return Get(&LocalTags::strGenre); }
    std::int32_t GetYear() override { return Get(&LocalTags::nYear); }
    std::string GetComment() override { return Get(&LocalTags::strComment); }
    std::int32_t GetBitrate() override { return Get(&LocalTags::nBitrate); }
    std::int32_t GetTrackNumber() override { return Get(&LocalTags::nTrack); }
    std::string GetCustom1() override { return Custom(0); }
    std::string GetCustom2() override { return Custom(1); }
    std::string GetCustom3() override { return Custom(2); }
    std::int32_t GetPlayCounter() override
    {
        std::lock_guard lock(m_pState->mtx);
        return m_pTrack->nPlayCount;
    }
    std::int32_t GetRating() override
    {
        std::lock_guard lock(m_pState->mtx);
        return m_pTrack->nUserRating ? *m_pTrack->nUserRating : m_pTrack->tags.nRating;
    }
    std::string GetType() override { return LocalFileType(m_pTrack->strPath); }
    std::string GetLyrics() override { return Get(&LocalTags::strLyrics); }
    std::string GetNotes() override
    {
        std::lock_guard lock(m_pState->mtx);
        return m_pTrack->strNotes;
    }
    std::string GetImageFile(std::int32_t nMode) override
    {
        if (nMode == 1)
            return FolderPictures::CoverFile(FileSystem::DirName(m_pTrack->strPath));
        if (nMode != 2)
            return {};
        return EmbeddedPictures::FrontCoverFile(m_pTrack->strPath);
    }
    bool GetImageData(std::string& strData) override
    {
        std::string strMime;
        return EmbeddedPictures::FrontCover(m_pTrack->strPath, strData, strMime);
    }
    std::string GetFileSizeText() override
    {
        std::lock_guard lock(m_pState->mtx);
        return LocalFileSizeText(m_pTrack->nSize);
    }
    std::string GetFileDateText() override
    {
        std::int64_t n = 0;
        {
            std::lock_guard lock(m_pState->mtx);
            n = m_pTrack->nMtime;
        }
        return Locale::LongDateFromTime(n / 1000000000);
    }
    std::string GetDurationText() override { return HostDurationText(Get(&LocalTags::nDuration)); }
    std::string GetAlbumArtist() override { return Get(&LocalTags::strAlbumArtist); }
    std::int32_t GetCompilation() override { return Get(&LocalTags::bCompilation) ? 1 : 0; }
    std::int32_t GetDiscNumber() override { return Get(&LocalTags::nDisc); }
    std::string GetLastPlayedText() override
    {
        std::int64_t n = 0;
        {
            std::lock_guard lock(m_pState->mtx);
            n = m_pTrack->nLastPlayed;
        }
        return n > 0 ? Locale::LongDateFromTime(n) : std::string();
    }

private:
    // Takes a pointer to a member, so the plain tag getters share one locked read. The value is
    // copied under the lock, and no reference to the record gets out.
    template <class T>
    T Get(T LocalTags::*pMember)
    {
        std::lock_guard lock(m_pState->mtx);
        return m_pTrack->tags.*pMember;
    }
    // n runs from 0 to 2. A user's text wins even when it is empty; the file's tag shows only
    // while the user has set none.
    std::string Custom(int n)
    {
        std::lock_guard lock(m_pState->mtx);
        const auto& strUser = m_pTrack->astrUserCustom[n];
        return std::string(strUser ? *strUser : *m_pTrack->tags.astrCustom[n]);
    }

    std::shared_ptr<CLocalHost::State> m_pState;
    TrackPtr m_pTrack;
};

// A fixed result of Search. Later scans change neither its tracks nor their order, so it needs no
// lock of its own, though the files it gives out still show fresh tags.
class CLocalFileList : public MJFileList {
public:
    CLocalFileList(std::shared_ptr<CLocalHost::State> pState, std::vector<TrackPtr> vec)
        : m_pState(std::move(pState)), m_vecTracks(std::move(vec)) {}
    std::int32_t GetCount() override { return static_cast<std::int32_t>(m_vecTracks.size()); }
    MJFilePtr GetFile(std::int32_t nIndex) override
    {
        if (nIndex < 0 || nIndex >= GetCount())
            throw HostError(E_INVALIDARG, "File index " + std::to_string(nIndex) + " is outside the list of " +
                                              std::to_string(m_vecTracks.size()) + " files");
        return std::make_shared<CLocalFile>(m_pState, m_vecTracks[static_cast<std::size_t>(nIndex)]);
    }

private:
    std::shared_ptr<CLocalHost::State> m_pState;
    std::vector<TrackPtr> m_vecTracks;
};

class CLocalPlaylist : public MJCurrentPlaylist {
public:
    explicit CLocalPlaylist(std::shared_ptr<CLocalHost::State> pState) : m_pState(std::move(pState)) {}

    std::int32_t GetPosition() override
    {
        std::lock_guard lock(m_pState->mtx);
        return m_pState->nPosition;
    }
    void SetPosition(std::int32_t nIndex) override
    {
        std::lock_guard lock(m_pState->mtx);
        // Beyond the end means the last entry: an album whose last files
        // left the library still plays.
        const auto nCount = static_cast<std::int32_t>(m_pState->vecPlaylist.size());
        m_pState->nPosition = nIndex < 0 ? -1 : std::min(nIndex, nCount - 1);
        m_pState->SavePosition();
        // The track after this one follows the new position.
        if (!m_pState->dqJoined.empty())
            m_pState->bJoinedStale = true;
    }
    std::int32_t GetCount() override
    {
        std::lock_guard lock(m_pState->mtx);
        return static_cast<std::int32_t>(m_pState->vecPlaylist.size());
    }
    MJFilePtr GetFile(std::int32_t nIndex) override
    {
        std::lock_guard lock(m_pState->mtx);
        if (nIndex < 0 || nIndex >= static_cast<std::int32_t>(m_pState->vecPlaylist.size()))
            throw HostError(E_INVALIDARG, "Entry " + std::to_string(nIndex) + " is outside the playing list of " +
                                              std::to_string(m_pState->vecPlaylist.size()) + " entries");
        return std::make_shared<CLocalFile>(m_pState, m_pState->vecPlaylist[static_cast<std::size_t>(nIndex)]);
    }
    void Clear() override
    {
        std::lock_guard play(m_pState->mtxPlayer);
        CLocalHost::State::Command command;
        {
            std::lock_guard lock(m_pState->mtx);
            command = m_pState->StopPlayback();
            m_pState->vecPlaylist.clear();
            m_pState->nPosition = -1;
            m_pState->pDb->PlaylistClear();
            m_pState->SavePosition();
        }
        m_pState->Run(command);
    }
    bool AddFile(const std::string& strPath, std::int32_t nIndex) override
    {
        std::lock_guard lock(m_pState->mtx);
        auto it = m_pState->mapTracks.find(strPath);
        if (it == m_pState->mapTracks.end() || !it->second->bListed)
            return false;  // only files of the library
        auto& vec = m_pState->vecPlaylist;
        const auto nCount = static_cast<std::int32_t>(vec.size());
        if (nIndex < 0 || nIndex > nCount)
            nIndex = nCount;
        m_pState->pDb->PlaylistInsert(nIndex, nCount, strPath);
        vec.insert(vec.begin() + nIndex, it->second);
        if (m_pState->nPosition >= nIndex) {
            ++m_pState->nPosition;  // the current entry stays current
            m_pState->SavePosition();
        }
        for (auto& joined : m_pState->dqJoined) {
            if (joined.nIndex >= nIndex) {
                ++joined.nIndex;
                // A new entry between the one heard and the one joined plays next.
                if (nIndex > m_pState->nPosition)
                    m_pState->bJoinedStale = true;
            }
        }
        return true;
    }

private:
    std::shared_ptr<CLocalHost::State> m_pState;
};

class CLocalPlayback : public MJPlayback {
public:
    explicit CLocalPlayback(std::shared_ptr<CLocalHost::State> pState) : m_pState(std::move(pState)) {}
    std::int32_t GetState() override
    {
        std::lock_guard lock(m_pState->mtx);
        return m_pState->nPlayState;
    }
    // Acts only on a paused track; otherwise the command stays None and Run returns at once.
    void Resume() override
    {
        std::lock_guard play(m_pState->mtxPlayer);
        CLocalHost::State::Command command;
        {
            std::lock_guard lock(m_pState->mtx);
            if (m_pState->nPlayState == 1 && m_pState->pPlayer) {
                command.kind = CLocalHost::State::Command::Resume;
                m_pState->nPlayState = 2;
            }
        }
        m_pState->Run(command);
    }
    // Starts the current entry from its beginning, also when a track is already playing or paused.
    void Play() override
    {
        std::lock_guard play(m_pState->mtxPlayer);
        CLocalHost::State::Command command;
        {
            std::lock_guard lock(m_pState->mtx);
            const auto nCount = static_cast<std::int32_t>(m_pState->vecPlaylist.size());
            if (nCount == 0)
                return;  // nothing to play
            // With no current entry, or one past the end, play from the top of the list.
            if (m_pState->nPosition < 0 || m_pState->nPosition >= nCount) {
                m_pState->nPosition = 0;
                m_pState->SavePosition();
            }
            command = m_pState->StartAt(m_pState->nPosition);
        }
        m_pState->Run(command);
    }

private:
    std::shared_ptr<CLocalHost::State> m_pState;
};

} // namespace

// ---- CLocalHost ----------------------------------------------------------

CLocalHost::CLocalHost(std::shared_ptr<State> pState) : m_pState(std::move(pState)) {}
// Does not stop playback by itself while objects handed out still hold the state; the state's
// destructor does that when the last of them goes.
CLocalHost::~CLocalHost() = default;

// The order matters. With the player gone first, no track end can write to the catalogue any more;
// mtxScan then waits for a running scan, which still needs pDb. Afterwards pDb is null, so callers
// must be done with the methods that use the catalogue.
void CLocalHost::Close()
{
    m_pState->StopPlayer();
    std::lock_guard scan(m_pState->mtxScan);
    std::lock_guard lock(m_pState->mtx);
    m_pState->pDb.reset();
}

MJPlaybackPtr CLocalHost::GetPlayback() { return std::make_shared<CLocalPlayback>(m_pState); }
MJCurrentPlaylistPtr CLocalHost::GetCurrentPlaylist() { return std::make_shared<CLocalPlaylist>(m_pState); }

// The criteria are parsed once, before the lock. Matches keep the path order of vecSorted, and
// empty criteria give the whole library. Only shared pointers are copied, not the tracks.
MJFileListPtr CLocalHost::Search(const std::string& strCriteria)
{
    const CCriteria criteria(strCriteria);
    std::vector<TrackPtr> vec;
    {
        std::lock_guard lock(m_pState->mtx);
        if (criteria.IsEmpty()) {
            vec = m_pState->vecSorted;
        } else {
            for (const TrackPtr& p : m_pState->vecSorted) {
                const std::string strType = LocalFileType(p->strPath);  // outlives f
                CriteriaFields f;
                f.strArtist = *p->tags.strArtist;
                f.strAlbum = *p->tags.strAlbum;
                f.strName = *p->tags.strTitle;
                f.strGenre = *p->tags.strGenre;
                f.strType = strType;
                f.strPath = p->strPath;
                f.strComment = *p->tags.strComment;
                f.nYear = p->tags.nYear;
                if (criteria.Matches(f))
                    vec.push_back(p);
            }
        }
    }
    return std::make_shared<CLocalFileList>(m_pState, std::move(vec));
}

MJFilePtr CLocalHost::GetFileByName(const std::string& strPath)
{
    std::lock_guard lock(m_pState->mtx);
    auto it = m_pState->mapTracks.find(strPath);
    if (it == m_pState->mapTracks.end() || !it->second->bListed)
        return nullptr;
    return std::make_shared<CLocalFile>(m_pState, it->second);
}

// There are no skins here, so switching does nothing and the two answers below are fixed.
void CLocalHost::SkinSwitch(std::int32_t) {}
std::int32_t CLocalHost::SkinWindow(HostWindow, std::int32_t) { return 0; }
std::int32_t CLocalHost::GetSkinColor(const std::string&, const std::string&) { return -1; }

std::vector<std::string> CLocalHost::Folders()
{
    std::lock_guard lock(m_pState->mtx);
    return m_pState->vecFolders;
}

void CLocalHost::SetFolders(const std::vector<std::string>& vecFolders)
{
    std::vector<std::string> vec;
    for (const std::string& s : vecFolders) {
        std::string strFolder = Normalised(s);
        if (std::find(vec.begin(), vec.end(), strFolder) == vec.end())
            vec.push_back(std::move(strFolder));
    }
    std::lock_guard lock(m_pState->mtx);
    m_pState->pDb->SaveFolders(vec);
    m_pState->vecFolders = std::move(vec);
    m_pState->Resort();
}

int CLocalHost::ForgetFolder(const std::string& strFolder)
{
    State& s = *m_pState;
    const std::string strGone = Normalised(strFolder);
    std::lock_guard scanLock(s.mtxScan);
    std::lock_guard lock(s.mtx);
    std::vector<std::string> vecFolders = s.vecFolders;
    vecFolders.erase(std::remove(vecFolders.begin(), vecFolders.end(), strGone), vecFolders.end());
    std::vector<std::string> vecRemoved;
    int nTracks = 0;
    for (const auto& [strKey, p] : s.mapTracks) {
        if ((p->strPath == strGone || Under(p->strPath, strGone)) && !UnderAny(p->strPath, vecFolders)) {
            vecRemoved.push_back(p->strPath);
            if (p->bAudio)
                ++nTracks;
        }
    }
    s.pDb->ApplyScan({}, vecRemoved);
    if (vecFolders != s.vecFolders)
        s.pDb->SaveFolders(vecFolders);
    for (const std::string& strPath : vecRemoved)
        s.mapTracks.erase(strPath);
    s.vecFolders = std::move(vecFolders);
    s.vecOffline.erase(std::remove(s.vecOffline.begin(), s.vecOffline.end(), strGone), s.vecOffline.end());
    s.Resort();
    return nTracks;
}

LibraryChanges CLocalHost::ChangesSince(std::int64_t nTimeNs)
{
    std::lock_guard lock(m_pState->mtx);
    const CCatalogue::ScanChanges c = m_pState->pDb->ScanChangesSince(nTimeNs);
    LibraryChanges changes;
    changes.nAdded = c.nAdded;
    changes.nChanged = c.nChanged;
    changes.nRemoved = c.nRemoved;
    return changes;
}

std::string CLocalHost::OfflineFolderOf(const std::string& strPath)
{
    std::lock_guard lock(m_pState->mtx);
    for (const std::string& strFolder : m_pState->vecOffline)
        if (Under(strPath, strFolder))
            return strFolder;
    return {};
}

std::string CLocalHost::CataloguePath()
{
    return m_pState->pDb->Path();
}

// Counts audio files only; mapTracks also holds the ones left out.
std::int32_t CLocalHost::TrackCount()
{
    std::lock_guard lock(m_pState->mtx);
    return static_cast<std::int32_t>(m_pState->vecSorted.size());
}

ScanSummary CLocalHost::Scan(const ProgressCallback& progress)
{
    State& s = *m_pState;
    std::lock_guard scanLock(s.mtxScan);
    const auto tStart = std::chrono::steady_clock::now();
    const std::uint64_t nMark = ++s.nScans;
    ScanSummary summary;

    std::vector<std::string> vecFolders;
    bool bFromNothing = false;
    {
        std::lock_guard lock(s.mtx);
        vecFolders = s.vecFolders;
        bFromNothing = s.mapTracks.empty();
    }
    // Into an empty catalogue every file is read, and its reader takes its
    // size and time from the open file.
    LocalScanner::WalkResult walk = LocalScanner::Walk(
        vecFolders,
        [&](int nSeen) {
            if (progress)
                progress(nSeen, 0);
        },
        !bFromNothing);
    summary.nSeen = static_cast<int>(walk.vecFiles.size());
    summary.vecUnreadable = walk.vecUnreadable;

    // A library folder that gives nothing while the catalogue holds tracks
    // under it is offline (an unmounted disk leaves its mount folder empty):
    // its tracks stay. So do those under a folder that could not be read,
    // and those of folders no longer in the library (until forgotten).
    std::vector<std::string> vecOffline;
    for (const std::string& strFolder : vecFolders) {
        const auto itDir = std::find(walk.vecUnreadableDirs.begin(), walk.vecUnreadableDirs.end(), strFolder);
        const bool bUnreadable = itDir != walk.vecUnreadableDirs.end();
        const bool bEmpty = std::none_of(walk.vecFiles.begin(), walk.vecFiles.end(),
                                         [&](const LocalScanner::Found& f) { return Under(f.strPath, strFolder); });
        if (!bUnreadable && !bEmpty)
            continue;
        int nHeld = 0;
        for (const auto& [strKey, p] : s.mapTracks)
            if (p->bAudio && Under(p->strPath, strFolder))
                ++nHeld;
        if (nHeld == 0)
            continue;
        vecOffline.push_back(strFolder);
        summary.vecOffline.push_back({strFolder, nHeld});
        if (bUnreadable) {
            // Said once, as offline.
            const auto nIndex = itDir - walk.vecUnreadableDirs.begin();
            summary.vecUnreadable.erase(summary.vecUnreadable.begin() + nIndex);
            walk.vecUnreadableDirs.erase(itDir);
        }
    }
    // New and changed files are read into fresh records (which take their
    // paths from the walk); unchanged ones are only marked.
    std::vector<TrackPtr> vecFresh;
    int nUnchanged = 0;
    for (LocalScanner::Found& f : walk.vecFiles) {
        auto it = s.mapTracks.find(f.strPath);
        if (it != s.mapTracks.end()) {
            it->second->nScanMark = nMark;
            if (it->second->nSize == f.nSize && it->second->nMtime == f.nMtime) {
                ++nUnchanged;
                if (!it->second->bAudio)
                    ++summary.nLeftOut;
                continue;
            }
        }
        auto p = std::make_shared<LocalTrack>();
        p->strPath = std::move(f.strPath);
        p->nSize = f.nSize;
        p->nMtime = f.nMtime;
        vecFresh.push_back(std::move(p));
    }
    std::vector<std::string> vecRemoved;
    for (const auto& [strKey, p] : s.mapTracks) {
        if (p->nScanMark == nMark)
            continue;
        // clang 14 cannot capture a structured binding in a lambda.
        const std::string& strPath = p->strPath;
        if (UnderAny(strPath, walk.vecUnreadableDirs) || UnderAny(strPath, vecOffline) ||
            !UnderAny(strPath, vecFolders))
            continue;
        vecRemoved.push_back(strPath);
        if (p->bAudio)
            ++summary.nRemoved;
    }

    std::vector<LocalTrack*> vecRead;
    for (auto& p : vecFresh)
        vecRead.push_back(p.get());
    // The runs of catalogue writes below, with one checkpoint after them
    // (also when a write fails).
    const bool bWrites = !vecFresh.empty() || !vecRemoved.empty();
    if (bWrites) {
        std::lock_guard lock(s.mtx);
        s.pDb->BeginBulkWrites();
    }
    struct EndBulkWrites {
        State* p;
        ~EndBulkWrites()
        {
            if (!p)
                return;
            std::lock_guard lock(p->mtx);
            try {
                p->pDb->EndBulkWrites();
            } catch (...) {
                // The writes are in the log; it is copied back at the next
                // checkpoint there is.
            }
        }
    } endBulkWrites{bWrites ? &s : nullptr};
    // The catalogue takes the tracks read in runs, in path order, while the
    // rest are still being read; there too a track's texts that equal the
    // previous track's come to share them.
    LocalScanner::ReadAll(
        vecRead, s.options.nReaders,
        [&](int nDone) {
            if (progress)
                progress(summary.nSeen, nUnchanged + nDone);
        },
        [&](std::size_t nBegin, std::size_t nEnd) {
            for (std::size_t i = std::max<std::size_t>(nBegin, 1); i < nEnd; ++i)
                ShareTexts(vecRead[i]->tags, vecRead[i - 1]->tags);
            const std::vector<const LocalTrack*> vecRun(vecRead.begin() + static_cast<std::ptrdiff_t>(nBegin),
                                                        vecRead.begin() + static_cast<std::ptrdiff_t>(nEnd));
            std::lock_guard lock(s.mtx);
            s.pDb->ApplyScan(vecRun, {});
        });

    {
        std::lock_guard lock(s.mtx);
        s.pDb->ApplyScan({}, vecRemoved);
        s.mapTracks.reserve(s.mapTracks.size() + vecFresh.size());
        std::size_t nNew = 0;
        for (const TrackPtr& p : vecFresh) {
            auto it = s.mapTracks.find(p->strPath);
            if (!p->bAudio)
                ++summary.nLeftOut;
            if (it == s.mapTracks.end()) {
                if (p->bAudio)
                    ++summary.nAdded;
                p->nScanMark = nMark;
                s.mapTracks.emplace(p->strPath, p);
                ++nNew;
            } else {
                // Same record, so files handed out see the new tags; the
                // user's fields stay.
                LocalTrack& t = *it->second;
                if (p->bAudio)
                    ++summary.nChanged;
                t.nSize = p->nSize;
                t.nMtime = p->nMtime;
                t.bAudio = p->bAudio;
                t.tags = std::move(p->tags);
            }
        }
        for (const std::string& strPath : vecRemoved)
            s.mapTracks.erase(strPath);
        s.vecOffline = std::move(vecOffline);
        // The fresh records are in path order, as the walk gave them.
        const bool bAllFresh = nNew == vecFresh.size() && s.mapTracks.size() == nNew;
        if (!vecFresh.empty() || !vecRemoved.empty())
            s.Resort(bAllFresh ? &vecFresh : nullptr);
        if (summary.nAdded + summary.nChanged + summary.nRemoved > 0) {
            const auto nNow = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch()).count();
            s.pDb->AddScanChanges(nNow, {summary.nAdded, summary.nChanged, summary.nRemoved});
        }
    }
    summary.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    return summary;
}

std::int32_t CLocalHost::PlayState()
{
    std::lock_guard lock(m_pState->mtx);
    return m_pState->nPlayState;
}

// Does nothing at the last entry, and the running track plays on. While stopped it moves only the
// position; while paused it starts the new entry.
void CLocalHost::Next()
{
    State& s = *m_pState;
    std::lock_guard play(s.mtxPlayer);
    State::Command command;
    {
        std::lock_guard lock(s.mtx);
        if (s.nPosition + 1 >= static_cast<std::int32_t>(s.vecPlaylist.size()))
            return;
        ++s.nPosition;
        s.SavePosition();
        if (s.nPlayState != 0)
            command = s.StartAt(s.nPosition);
    }
    s.Run(command);
}

void CLocalHost::Previous()
{
    State& s = *m_pState;
    std::lock_guard play(s.mtxPlayer);
    State::Command command;
    {
        std::lock_guard lock(s.mtx);
        if (s.nPosition <= 0 || s.vecPlaylist.empty())
            return;
        // A position past the end is first brought back to the size: 5 in a list of 3 becomes 3,
        // then 2, the last entry.
        s.nPosition = std::min<std::int32_t>(s.nPosition, static_cast<std::int32_t>(s.vecPlaylist.size())) - 1;
        s.SavePosition();
        if (s.nPlayState != 0)
            command = s.StartAt(s.nPosition);
    }
    s.Run(command);
}

// The position stays, so Play begins the same entry again.
void CLocalHost::Stop()
{
    State& s = *m_pState;
    std::lock_guard play(s.mtxPlayer);
    State::Command command;
    {
        std::lock_guard lock(s.mtx);
        command = s.StopPlayback();
    }
    s.Run(command);
}

void CLocalHost::PlayPause()
{
    // Play takes mtxPlayer itself, so it must be called before that lock is taken here. The state
    // is therefore looked at again under both locks; if playback has stopped in between, the
    // command stays None.
    std::int32_t nState = PlayState();
    if (nState == 0) {
        GetPlayback()->Play();
        return;
    }
    State& s = *m_pState;
    std::lock_guard play(s.mtxPlayer);
    State::Command command;
    {
        std::lock_guard lock(s.mtx);
        if (s.nPlayState == 2 && s.pPlayer) {
            command.kind = State::Command::Pause;
            s.nPlayState = 1;
        } else if (s.nPlayState == 1 && s.pPlayer) {
            command.kind = State::Command::Resume;
            s.nPlayState = 2;
        }
    }
    s.Run(command);
}

// A paused track counts too. It comes from pPlaying and not from the list, whose position may have
// moved on since the start.
MJFilePtr CLocalHost::NowPlaying()
{
    std::lock_guard lock(m_pState->mtx);
    if (m_pState->nPlayState == 0 || !m_pState->pPlaying)
        return nullptr;
    return std::make_shared<CLocalFile>(m_pState, m_pState->pPlaying);
}

// The player, once made, lives as long as the state; its own lock guards
// its pipeline, so the queries below ask it without mtx.
std::int64_t CLocalHost::PositionMs()
{
    CPlayer* pPlayer = nullptr;
    TrackPtr pTrack;
    {
        std::lock_guard lock(m_pState->mtx);
        if (m_pState->nPlayState == 0 || !m_pState->pPlayer)
            return -1;
        pPlayer = m_pState->pPlayer.get();
        pTrack = m_pState->pPlaying;
    }
    const std::int64_t nMs = std::max<std::int64_t>(0, pPlayer->PositionMs());
    // One clock, the pipeline's, which may step back a little as it starts
    // running: within a track the place only goes forward until a seek.
    std::lock_guard lock(m_pState->mtx);
    if (pTrack != m_pState->pPlaying)
        return nMs;
    m_pState->nFloorMs = std::max(m_pState->nFloorMs, nMs);
    return m_pState->nFloorMs;
}

std::int64_t CLocalHost::DurationMs()
{
    CPlayer* pPlayer = nullptr;
    std::int64_t nCatalogueMs = 0;
    {
        std::lock_guard lock(m_pState->mtx);
        if (m_pState->nPlayState == 0 || !m_pState->pPlayer || !m_pState->pPlaying)
            return -1;
        // Once the next file is joined the pipeline may answer for it.
        if (!m_pState->dqJoined.empty() && m_pState->nKnownDurationMs >= 0)
            return m_pState->nKnownDurationMs;
        pPlayer = m_pState->pPlayer.get();
        nCatalogueMs = std::int64_t(m_pState->pPlaying->tags.nDuration) * 1000;
    }
    const std::int64_t nMs = pPlayer->DurationMs();
    if (nMs >= 0) {
        std::lock_guard lock(m_pState->mtx);
        if (m_pState->dqJoined.empty())
            m_pState->nKnownDurationMs = nMs;
        return nMs;
    }
    // Until the pipeline knows, the catalogue's length.
    return nCatalogueMs;
}

bool CLocalHost::Seek(std::int64_t nMs)
{
    State& s = *m_pState;
    std::lock_guard play(s.mtxPlayer);
    CPlayer* pPlayer = nullptr;
    State::Command command;
    {
        std::lock_guard lock(s.mtx);
        if (s.nPlayState == 0 || !s.pPlayer)
            return false;
        pPlayer = s.pPlayer.get();
        if (!s.dqJoined.empty() && s.nPosition >= 0 && s.nPosition < static_cast<std::int32_t>(s.vecPlaylist.size())) {
            // The decoder may be in the joined file already: the track heard
            // starts again at the place.
            command = s.StartAt(s.nPosition);
            command.nFromMs = std::max<std::int64_t>(0, nMs);
        }
    }
    bool bDone = true;
    if (command.kind == State::Command::Start)
        s.Run(command);
    else
        bDone = pPlayer->Seek(nMs);
    std::lock_guard lock(s.mtx);
    s.nFloorMs = 0;
    return bDone;
}

void CLocalHost::SetReplayGain(const ReplayGainOptions& options)
{
    State& s = *m_pState;
    std::lock_guard play(s.mtxPlayer);
    CPlayer* pPlayer = nullptr;
    ReplayGainMode modeNow = ReplayGainMode::Off;
    {
        std::lock_guard lock(s.mtx);
        s.replayGain = options;
        pPlayer = s.pPlayer.get();
        modeNow = s.GainModeAt(s.nPosition);
    }
    if (pPlayer)
        pPlayer->SetReplayGain(options.dPreAmpDb, options.bPreventClipping, modeNow);
}

ReplayGainOptions CLocalHost::ReplayGain()
{
    std::lock_guard lock(m_pState->mtx);
    return m_pState->replayGain;
}

double CLocalHost::ReplayGainDbNow()
{
    CPlayer* pPlayer = nullptr;
    {
        std::lock_guard lock(m_pState->mtx);
        pPlayer = m_pState->pPlayer.get();
    }
    return pPlayer ? pPlayer->AppliedGainDb() : 0.0;
}

void CLocalHost::OnChange(std::function<void()> fnChanged)
{
    // The player's events call it under mtxPlayer: once this returns, the
    // one before is not running any more.
    std::lock_guard play(m_pState->mtxPlayer);
    std::lock_guard lock(m_pState->mtx);
    m_pState->fnChanged = std::move(fnChanged);
}

int CLocalHost::Volume()
{
    std::lock_guard lock(m_pState->mtx);
    return m_pState->nVolume;
}

// Clamped, so 130 becomes 100. Without a player the value is only kept, and StartAt hands it on
// later. It is not stored in the catalogue, so a new host begins at 100 again.
void CLocalHost::SetVolume(int nPercent)
{
    std::lock_guard play(m_pState->mtxPlayer);
    CPlayer* pPlayer = nullptr;
    int nVolume = 0;
    {
        std::lock_guard lock(m_pState->mtx);
        nVolume = m_pState->nVolume = std::clamp(nPercent, 0, 100);
        pPlayer = m_pState->pPlayer.get();
    }
    if (pPlayer)
        pPlayer->SetVolume(nVolume);
}

std::string CLocalHost::LastPlaybackError()
{
    std::lock_guard lock(m_pState->mtx);
    return m_pState->strLastError;
}

namespace {

// Writes the catalogue first, so memory never shows what was not stored.
template <class F>
bool ChangeUser(CLocalHost::State& s, const std::string& strPath, F change)
{
    // Held from the copy to the final change: UpdateUserFields also writes the play count and
    // time, and a track ending in between would otherwise have its count overwritten.
    std::lock_guard lock(s.mtx);
    auto it = s.mapTracks.find(strPath);
    if (it == s.mapTracks.end() || !it->second->bAudio)
        return false;
    LocalTrack copy = *it->second;
    // change runs twice, on this copy and then on the live record, so it must do the same both
    // times and must not move from what it captured.
    change(copy);
    s.pDb->UpdateUserFields(copy);
    change(*it->second);
    return true;
}

} // namespace

bool CLocalHost::SetRating(const std::string& strPath, std::int32_t nStars)
{
    // -2 becomes 0 and 9 becomes 5. A 0 is stored as the user's own rating and does not bring the
    // file's back.
    const std::int32_t n = std::clamp(nStars, 0, 5);
    return ChangeUser(*m_pState, strPath, [&](LocalTrack& t) { t.nUserRating = n; });
}

bool CLocalHost::SetCustom(const std::string& strPath, int nField, const std::string& strValue)
{
    // Callers count the fields from 1, the array from 0.
    if (nField < 1 || nField > 3)
        throw HostError(E_INVALIDARG, "Custom field " + std::to_string(nField) + " does not exist (1 to 3)");
    return ChangeUser(*m_pState, strPath, [&](LocalTrack& t) { t.astrUserCustom[nField - 1] = strValue; });
}

bool CLocalHost::SetNotes(const std::string& strPath, const std::string& strNotes)
{
    return ChangeUser(*m_pState, strPath, [&](LocalTrack& t) { t.strNotes = strNotes; });
}

// ---- Opening ---------------------------------------------------------------

std::string LocalCataloguePath(const LocalHostOptions& options)
{
    std::string strDir = options.strDataDir;
    if (strDir.empty())
        strDir = FromEnv("SLEEVERY_DATA_DIR");
    if (strDir.empty()) {
        strDir = FileSystem::UserFolder("XDG_DATA_HOME", "/.local/share") + "/sleevery";
    }
    return strDir + "/library.sqlite";
}

std::shared_ptr<CLocalHost> OpenLocalHost(const std::vector<std::string>& vecFolders, const LocalHostOptions& options,
                                          const ProgressCallback& progress, ScanSummary* pSummary)
{
    auto pState = std::make_shared<CLocalHost::State>();
    pState->options = options;
    pState->pDb = std::make_unique<CCatalogue>(LocalCataloguePath(options));
    const LocalTrack* pPrevious = nullptr;
    pState->pDb->LoadTracks([&](LocalTrack&& t) {
        if (pPrevious)
            ShareTexts(t.tags, pPrevious->tags);
        auto pTrack = std::make_shared<LocalTrack>(std::move(t));
        pPrevious = pTrack.get();
        pState->mapTracks.emplace(pTrack->strPath, std::move(pTrack));
    });
    pState->vecFolders = pState->pDb->LoadFolders();
    pState->Resort();
    // Entries whose file left the library are dropped; the position stays on
    // its entry, or moves to the next one kept.
    const std::vector<std::string> vecStored = pState->pDb->LoadPlaylist();
    const std::int32_t nStoredPosition = pState->pDb->LoadPosition();
    std::int32_t nPosition = -1;
    for (std::size_t i = 0; i < vecStored.size(); ++i) {
        if (static_cast<std::int32_t>(i) == nStoredPosition)
            nPosition = static_cast<std::int32_t>(pState->vecPlaylist.size());
        auto it = pState->mapTracks.find(vecStored[i]);
        if (it != pState->mapTracks.end() && it->second->bAudio)
            pState->vecPlaylist.push_back(it->second);
    }
    if (nPosition >= static_cast<std::int32_t>(pState->vecPlaylist.size()))
        nPosition = static_cast<std::int32_t>(pState->vecPlaylist.size()) - 1;
    pState->nPosition = nPosition;
    if (pState->vecPlaylist.size() != vecStored.size() || nPosition != nStoredPosition) {
        std::vector<std::string> vecPaths;
        for (const TrackPtr& p : pState->vecPlaylist)
            vecPaths.push_back(p->strPath);
        pState->pDb->SavePlaylist(vecPaths, nPosition);
    }

    auto pHost = std::make_shared<CLocalHost>(pState);
    if (!vecFolders.empty())
        pHost->SetFolders(vecFolders);
    if (options.bScan) {
        ScanSummary summary = pHost->Scan(progress);
        if (pSummary)
            *pSummary = std::move(summary);
    }
    return pHost;
}

// ---- Value texts -----------------------------------------------------------

std::string FormatScanSummary(const ScanSummary& s)
{
    char sz[200];
    // snprintf cuts a text that is too long and still ends it, so the buffer cannot overrun.
    std::snprintf(sz, sizeof sz, "seen %d, added %d, changed %d, removed %d, left out %d, %.2f seconds", s.nSeen,
                  s.nAdded, s.nChanged, s.nRemoved, s.nLeftOut, s.dSeconds);
    return sz;
}

std::string OfflineFolderText(const OfflineFolder& folder)
{
    return "Library folder " + folder.strFolder + " is offline: " + std::to_string(folder.nTracks) + " tracks kept";
}

// 1 and 1024 bytes both give "1kb", 1025 gives "2kb", and zero or a negative size gives "0kb".
std::string LocalFileSizeText(std::int64_t nBytes)
{
    // Whole kilobytes, rounded up, grouped by thousands.
    const std::int64_t nKb = nBytes <= 0 ? 0 : (nBytes + 1023) / 1024;
    std::string strDigits = std::to_string(nKb);
    std::string s;
    // A comma goes before a digit when the digits left, this one included, are a multiple of
    // three: 1234567 has 6 left at index 1 and 3 at index 4, giving "1,234,567".
    for (std::size_t i = 0; i < strDigits.size(); ++i) {
        if (i > 0 && (strDigits.size() - i) % 3 == 0)
            s += ',';
        s += strDigits[i];
    }
    return s + "kb";
}

