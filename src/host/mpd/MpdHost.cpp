/*
 * Opens an MPD server as a host object and steers it through free functions for addresses, the
 * music folder, player commands, status and database updates. OpenMpdHost comes first; the player
 * functions cast the MJHostPtr back to CMpdHost to reach the shared CMpdCore. Until MpdStartLive
 * is called, player commands run on the session at once and MpdStatus asks MPD. After that,
 * commands are posted to the live view, some with a local change to its mirror, and MpdStatus
 * reads that mirror. The cover cache folder is chosen here too, independently of any host.
 */
#include "host/mpd/MpdHost.h"

#include "host/mpd/MpdCore.h"
#include "host/mpd/MpdLive.h"
#include "host/mpd/MpdPlayback.h"
#include "host/mpd/MpdQueue.h"
#include "host/mpd/MpdSearch.h"
#include "host/mpd/MpdSession.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

using Mpd::CMpdCore;

namespace {

// Holds the core by shared_ptr and passes it on to the playback and queue objects it makes. The
// skin calls do nothing and return fixed values.
class CMpdHost : public MJHost {
public:
    explicit CMpdHost(const MpdAddress& address) : m_pCore(std::make_shared<CMpdCore>(address)) {}

    // Gives the free functions below the core, which MJHost does not expose. The reference is good
    // only while the host lives.
    CMpdCore& Shared() { return *m_pCore; }

    MJPlaybackPtr GetPlayback() override { return Mpd::MakePlayback(m_pCore); }
    MJFileListPtr Search(const std::string& strCriteria) override
    {
        return std::make_shared<Mpd::CMpdFileList>(m_pCore->List(strCriteria));
    }
    MJCurrentPlaylistPtr GetCurrentPlaylist() override { return Mpd::MakeQueue(m_pCore); }
    MJFilePtr GetFileByName(const std::string& strPath) override { return m_pCore->FileByName(strPath); }
    void SkinSwitch(std::int32_t) override {}
    std::int32_t SkinWindow(HostWindow, std::int32_t) override { return 0; }
    std::int32_t GetSkinColor(const std::string&, const std::string&) override { return -1; }

private:
    std::shared_ptr<CMpdCore> m_pCore;
};

// Accepts digits only, with no sign or space, and leaves nPort unchanged on failure.
bool ParsePort(std::string_view s, unsigned& nPort)
{
    // At most five digits keep n at 99999 or less, so the sum below cannot overflow before the
    // range check.
    if (s.empty() || s.size() > 5)
        return false;
    unsigned n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n == 0 || n > 65535)
        return false;
    nPort = n;
    return true;
}

} // namespace

// The password is left out. A host containing ':' is an IPv6 address and needs brackets to set the
// port apart: "::1" with port 6600 is shown as "[::1]:6600".
std::string MpdAddress::Display() const
{
    if (IsSocket())
        return strHost;
    if (strHost.find(':') != std::string::npos)
        return "[" + strHost + "]:" + std::to_string(nPort);
    return strHost + ":" + std::to_string(nPort);
}

namespace {

// Splits an optional password, a host or socket, and an optional port. "pw@box:6601" gives
// password "pw", host "box" and port 6601. All work is done on a copy, so address is unchanged on
// failure. bPort tells the caller whether the text named a port itself, which decides if MPD_PORT
// may still apply.
bool ParseAddressText(std::string_view strText, MpdAddress& address, std::string& strError, bool& bPort)
{
    bPort = false;
    MpdAddress result;
    result.nTimeoutMs = address.nTimeoutMs;
    // "password@host"; "@name" alone is an abstract socket, "password@@name" both.
    std::size_t nAt = strText.rfind('@');
    // The last '@' counts, so a password may contain one: "a@b@box" has the password "a@b". A
    // leading '/' marks a path, in which '@' is an ordinary character, and an '@' at position 0
    // starts a socket name.
    if (nAt != std::string_view::npos && nAt > 0 && strText[0] != '/') {
        // In "pw@@mpd" the last '@' is at 3 and belongs to the socket name; stepping back to 2
        // leaves "pw" and "@mpd".
        if (strText[nAt - 1] == '@')
            --nAt;
        result.strPassword = std::string(strText.substr(0, nAt));
        strText.remove_prefix(nAt + 1);
        if (result.strPassword.empty()) {
            strError = "the MPD password before '@' is empty";
            return false;
        }
    }
    if (strText.empty()) {
        strError = "the MPD address has no host";
        return false;
    }
    // The leading '/' or '@' stays in strHost, and port 0 goes with a socket.
    if (strText[0] == '/' || strText[0] == '@') {
        result.strHost = std::string(strText);
        result.nPort = 0;
        if (strText.size() == 1) {
            strError = "the MPD socket has no name";
            return false;
        }
    } else if (strText[0] == '[') {
        // For "[::1]:6601" the bracket closes at 4, giving the host "::1" and the rest ":6601".
        // "[]" closes at 1 and is refused as empty.
        std::size_t nClose = strText.find(']');
        if (nClose == std::string_view::npos || nClose == 1) {
            strError = "the MPD address has an unfinished [IPv6] host";
            return false;
        }
        result.strHost = std::string(strText.substr(1, nClose - 1));
        std::string_view strRest = strText.substr(nClose + 1);
        // Only ":port" may follow the bracket. With nothing after it, the default port stays and
        // bPort remains false.
        if (!strRest.empty() && (strRest[0] != ':' || !ParsePort(strRest.substr(1), result.nPort))) {
            strError = "the MPD port after the host must be a number from 1 to 65535";
            return false;
        }
        bPort = !strRest.empty();
    } else {
        std::size_t nColon = strText.find(':');
        // Exactly one colon separates host and port. Two or more, as in "fe80::1", make the whole
        // text an IPv6 address, so a port after such an address needs the bracketed form.
        if (nColon != std::string_view::npos && strText.find(':', nColon + 1) == std::string_view::npos) {
            result.strHost = std::string(strText.substr(0, nColon));
            if (result.strHost.empty()) {
                strError = "the MPD address has no host";
                return false;
            }
            if (!ParsePort(strText.substr(nColon + 1), result.nPort)) {
                strError = "the MPD port after the host must be a number from 1 to 65535";
                return false;
            }
            bPort = true;
        } else {
            result.strHost = std::string(strText);  // a name, or a bare IPv6 address
        }
    }
    // Placed after the branches so that the host of every form is checked.
    for (char c : result.strHost)
        if (c == '\0' || c == '\n' || c == '\r') {
            strError = "the MPD address contains a control character";
            return false;
        }
    address = std::move(result);
    return true;
}

} // namespace

// An empty text means the environment decides; any other text is used alone, without MPD_HOST or
// MPD_PORT. Either way the caller's timeout is kept, and address changes only on success.
bool ParseMpdAddress(std::string_view strText, MpdAddress& address, std::string& strError)
{
    if (strText.empty())
        return MpdAddressFromEnvironment(address, strError);
    bool bPort = false;
    unsigned nTimeoutMs = address.nTimeoutMs;
    if (!ParseAddressText(strText, address, strError, bPort))
        return false;
    address.nTimeoutMs = nTimeoutMs;
    return true;
}

// MPD_HOST comes first, then the user's socket, then the system's, and last the defaults of
// MpdAddress. Variables that are set but empty count as unset.
bool MpdAddressFromEnvironment(MpdAddress& address, std::string& strError)
{
    const char* pszHost = std::getenv("MPD_HOST");
    const char* pszPort = std::getenv("MPD_PORT");
    MpdAddress result;
    bool bPort = false;
    if (pszHost && *pszHost) {
        if (!ParseAddressText(pszHost, result, strError, bPort)) {
            strError = "MPD_HOST: " + strError;
            return false;
        }
    } else {
        const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        // The error_code form of exists does not throw, so a folder that cannot be looked into
        // counts as having no socket.
        if (pszRuntime && *pszRuntime && fs::exists(std::string(pszRuntime) + "/mpd/socket", ec))
            result.strHost = std::string(pszRuntime) + "/mpd/socket";
        else if (fs::exists("/run/mpd/socket", ec))
            result.strHost = "/run/mpd/socket";
    }
    // A port inside MPD_HOST wins: "box:6601" with MPD_PORT 6602 connects to 6601. MPD_PORT is
    // validated only when it would be used, so a bad value does no harm beside a socket.
    if (pszPort && *pszPort && !result.IsSocket() && !bPort) {
        if (!ParsePort(pszPort, result.nPort)) {
            strError = "MPD_PORT must be a number from 1 to 65535";
            return false;
        }
    }
    // result started from the defaults, so the caller's timeout has to be carried over.
    result.nTimeoutMs = address.nTimeoutMs;
    address = std::move(result);
    return true;
}

namespace {

// MPD tells a client on its local socket where its music is ("config").
std::string ReportedMusicDir(CMpdSession& session)
{
    // Gives "" when MPD refuses the command. The refusal is cleared because it is an ordinary
    // answer here, not a failure of the connection.
    return session.Run("config", true, [](mpd_connection* pConn) {
        std::string strDir;
        // The typed null ends the variadic argument list.
        if (!mpd_send_command(pConn, "config", static_cast<const char*>(nullptr)))
            return strDir;
        while (mpd_pair* pPair = mpd_recv_pair(pConn)) {
            if (std::strcmp(pPair->name, "music_directory") == 0)
                strDir = pPair->value;
            mpd_return_pair(pConn, pPair);
        }
        mpd_response_finish(pConn);
        if (mpd_connection_get_error(pConn) == MPD_ERROR_SERVER && mpd_connection_clear_error(pConn))
            strDir.clear();
        return strDir;
    });
}

std::string WithoutTrailingSlash(std::string strDir)
{
    // The length check keeps "/" itself whole, while "/music//" becomes "/music".
    while (strDir.size() > 1 && strDir.back() == '/')
        strDir.pop_back();
    return strDir;
}

} // namespace

// A folder given by the caller is checked before MPD is contacted and must exist, or this throws.
// MPD is asked for its folder only when none was given and the address is a local socket.
MJHostPtr OpenMpdHost(const MpdAddress& address, const std::string& strMusicDir)
{
    std::string strDir;
    if (!strMusicDir.empty()) {
        std::error_code ec;
        const fs::path path = fs::absolute(strMusicDir, ec);
        if (ec || !fs::is_directory(path, ec))
            throw HostError(E_INVALIDARG, "The MPD music folder " + strMusicDir + " is not a folder here");
        // Normalising works on the text alone and follows no symbolic links: "/music/./a/../"
        // becomes "/music/", then loses its slash.
        strDir = WithoutTrailingSlash(path.lexically_normal().string());
    }
    auto pHost = std::make_shared<CMpdHost>(address);
    CMpdCore& core = pHost->Shared();
    core.Session().Probe();
    if (strDir.empty() && address.IsSocket()) {
        strDir = WithoutTrailingSlash(ReportedMusicDir(core.Session()));
        std::error_code ec;
        // MPD's music directory may be a storage URL or a path that does not exist here. Unlike a
        // wrong folder from the caller, that is no error: the folder is simply left unknown.
        if (strDir.empty() || strDir.front() != '/' || !fs::is_directory(strDir, ec))
            strDir.clear();
    }
    core.SetMusicDir(strDir);
    return pHost;
}

// Null or another kind of host gives "" here, where MpdHostOf would throw.
std::string MpdMusicDir(const MJHostPtr& pHost)
{
    auto* p = dynamic_cast<CMpdHost*>(pHost.get());
    return p ? p->Shared().MusicDir() : std::string();
}

// The time as DbStamp() gives it, or 0 when the host is null or not MPD's.
std::int64_t MpdDatabaseUpdateTime(const MJHostPtr& pHost)
{
    auto* p = dynamic_cast<CMpdHost*>(pHost.get());
    return p ? static_cast<std::int64_t>(p->Shared().DbStamp()) : 0;
}

namespace {

const char* const kSettingsKey = "Software\\Brackwater\\Sleevery\\2.0\\MpdHost";

} // namespace

// An empty folder removes the stored value, so the next MpdStoredMusicDir() finds none.
void MpdStoreMusicDir(const std::string& strDir)
{
    using namespace Registry;
    if (strDir.empty())
        DeleteValue(Root::CurrentUser, kSettingsKey, "MusicDirectory");
    else if (CreateKey(Root::CurrentUser, kSettingsKey) == ERROR_SUCCESS)
        SetString(Root::CurrentUser, kSettingsKey, "MusicDirectory", strDir);
    Flush();
}

// Gives the stored folder only if it is a string value and a folder at this moment. A missing
// folder, such as an unmounted disk, gives "" but stays stored, so it works again once it is back.
std::string MpdStoredMusicDir()
{
    using namespace Registry;
    std::string strData;
    Type nType = 0;
    if (QueryBytes(Root::CurrentUser, kSettingsKey, "MusicDirectory", &nType, &strData) != ERROR_SUCCESS ||
        nType != REG_SZ)
        return {};
    // Stored with its terminating zero byte.
    while (!strData.empty() && strData.back() == '\0')
        strData.pop_back();
    std::error_code ec;
    return !strData.empty() && fs::is_directory(strData, ec) ? strData : std::string();
}

namespace {

// For functions that make no sense without MPD: null or another host throws instead of giving a
// default.
CMpdHost& MpdHostOf(const MJHostPtr& pHost)
{
    auto* p = dynamic_cast<CMpdHost*>(pHost.get());
    if (!p)
        throw HostError(E_INVALIDARG, "not an MPD host");
    return *p;
}

// The count is read before the stats are freed. 0 also stands for a failed request, whose error
// stays on the connection.
unsigned SongCount(mpd_connection* pConn)
{
    mpd_stats* pStats = mpd_run_stats(pConn);
    if (!pStats)
        return 0;
    unsigned n = mpd_stats_get_number_of_songs(pStats);
    mpd_stats_free(pStats);
    return n;
}

} // namespace

namespace {

// The program's own command: from the live view's worker once it runs,
// else at once.
void ProgramCommand(const MJHostPtr& pHost, const char* pszWhat, const std::function<void(MpdMirror&)>& fnLocal,
                    std::function<void(mpd_connection*)> fnRun, MpdCommandKind nKind = MpdCommandKind::Ordered)
{
    // Without a live view there is no mirror, so fnLocal and nKind go unused and the command has
    // run by the time this returns.
    CMpdHost& host = MpdHostOf(pHost);
    CMpdLive* pLive = host.Shared().Live();
    if (!pLive) {
        host.Shared().Session().Run(pszWhat, false, fnRun);
        return;
    }
    // The posted work holds the host weakly: if the host is gone when its turn comes, the command
    // is dropped. pszWhat is kept as a bare pointer, so it must outlive the call; pass string
    // literals.
    pLive->Post(
        fnLocal,
        [pWeak = std::weak_ptr<MJHost>(pHost), pszWhat, fnRun = std::move(fnRun)] {
            if (auto pStrong = pWeak.lock())
                MpdHostOf(pStrong).Shared().Session().Run(pszWhat, false, fnRun);
        },
        nKind);
}

} // namespace

// ClearPending() runs on the calling thread before the command is run or posted. There is no local
// change to the mirror, since which song comes next is MPD's to say.
void MpdPrevious(const MJHostPtr& pHost)
{
    MpdHostOf(pHost).Shared().ClearPending();
    ProgramCommand(pHost, "previous", {}, [](mpd_connection* pConn) { mpd_run_previous(pConn); });
}

void MpdNext(const MJHostPtr& pHost)
{
    MpdHostOf(pHost).Shared().ClearPending();
    ProgramCommand(pHost, "next", {}, [](mpd_connection* pConn) { mpd_run_next(pConn); });
}

void MpdStop(const MJHostPtr& pHost)
{
    ProgramCommand(
        pHost, "stop",
        [](MpdMirror& mirror) {
            // Mirrors what MPD will report: state 0 is stopped, and -1 means there is no time to
            // show.
            mirror.status.nState = 0;
            mirror.status.nElapsedMs = mirror.status.nDurationMs = -1;
        },
        [](mpd_connection* pConn) { mpd_run_stop(pConn); });
}

// Playing pauses, paused resumes, anything else starts playing.
void MpdPlayPause(const MJHostPtr& pHost)
{
    MJPlaybackPtr pPlayback = MpdHostOf(pHost).GetPlayback();
    switch (pPlayback->GetState()) {
    case 2:
        // Sends an explicit pause rather than a toggle, so a command that arrives late or twice
        // cannot start the music again.
        ProgramCommand(
            pHost, "pause", [](MpdMirror& mirror) { mirror.status.nState = 1; },
            [](mpd_connection* pConn) { mpd_run_pause(pConn, true); });
        break;
    case 1: pPlayback->Resume(); break;
    default: pPlayback->Play(); break;
    }
}

// 0 is stopped, 1 paused, 2 playing.
std::int32_t MpdPlayState(const MJHostPtr& pHost)
{
    return MpdHostOf(pHost).GetPlayback()->GetState();
}

MpdPlayerStatus MpdStatus(const MJHostPtr& pHost)
{
    if (CMpdLive* pLive = MpdHostOf(pHost).Shared().Live()) {
        // One copy of the mirror serves both the status and the position, so they belong to the
        // same moment, and MPD is not asked.
        const MpdMirror mirror = pLive->Mirror();
        MpdPlayerStatus status = mirror.status;
        status.nSongPos = mirror.Position();
        return status;
    }
    return MpdHostOf(pHost).Shared().Session().Run("status", true, [](mpd_connection* pConn) {
        MpdPlayerStatus status;
        mpd_status* pStatus = mpd_run_status(pConn);
        // Without a status from MPD the caller gets the defaults of MpdPlayerStatus.
        if (!pStatus)
            return status;
        const mpd_state state = mpd_status_get_state(pStatus);
        status.nState = state == MPD_STATE_PLAY ? 2 : state == MPD_STATE_PAUSE ? 1 : 0;
        status.nSongPos = mpd_status_get_song_pos(pStatus);
        // Times are taken only while playing or paused; when stopped they keep their defaults. The
        // total comes in whole seconds and is widened before scaling: 245 becomes 245000 ms.
        if (status.nState != 0) {
            status.nElapsedMs = mpd_status_get_elapsed_ms(pStatus);
            status.nDurationMs = std::int64_t(mpd_status_get_total_time(pStatus)) * 1000;
        }
        status.nVolume = mpd_status_get_volume(pStatus);
        mpd_status_free(pStatus);
        return status;
    });
}

void MpdSeek(const MJHostPtr& pHost, std::int64_t nMs)
{
    // Times before the start become 0. MPD takes seconds, so 2500 ms is sent as 2.5, and the false
    // below makes it an absolute position.
    const std::int64_t nAt = std::max<std::int64_t>(0, nMs);
    const float fSeconds = static_cast<float>(nAt) / 1000.0f;
    ProgramCommand(
        pHost, "seekcur",
        [nAt](MpdMirror& mirror) {
            // A stopped player has no elapsed time to move.
            if (mirror.status.nState != 0)
                mirror.status.nElapsedMs = nAt;
        },
        [fSeconds](mpd_connection* pConn) { mpd_run_seek_current(pConn, fSeconds, false); }, MpdCommandKind::Seek);
}

void MpdSetVolume(const MJHostPtr& pHost, int nPercent)
{
    // Clamped before the cast: -5 becomes 0 instead of a huge unsigned number, and 130 becomes
    // 100.
    const unsigned nVolume = static_cast<unsigned>(std::clamp(nPercent, 0, 100));
    ProgramCommand(
        pHost, "setvol",
        [nVolume](MpdMirror& mirror) {
            // A negative volume means MPD has no volume control, and the mirror must go on saying
            // so.
            if (mirror.status.nVolume >= 0)
                mirror.status.nVolume = static_cast<int>(nVolume);
        },
        [nVolume](mpd_connection* pConn) { mpd_run_set_volume(pConn, nVolume); }, MpdCommandKind::Volume);
}

// The limit is set on the class, not on one host, which is why no host is passed.
void MpdSetCommandLimit(int nMs)
{
    CMpdLive::SetCommandLimit(std::chrono::milliseconds(nMs));
}

void MpdSetReplayGainMode(const MJHostPtr& pHost, ReplayGainMode mode)
{
    const mpd_replay_gain_mode mpdMode = mode == ReplayGainMode::Off     ? MPD_REPLAY_OFF
                                         : mode == ReplayGainMode::Track ? MPD_REPLAY_TRACK
                                         : mode == ReplayGainMode::Album ? MPD_REPLAY_ALBUM
                                                                          : MPD_REPLAY_AUTO;
    ProgramCommand(pHost, "replay_gain_mode", {},
                   [mpdMode](mpd_connection* pConn) { mpd_run_replay_gain_mode(pConn, mpdMode); });
}

// Asks MPD even when the live view runs. The default case covers automatic mode and also the
// unknown value libmpdclient returns on an error.
ReplayGainMode MpdReplayGainMode(const MJHostPtr& pHost)
{
    return MpdHostOf(pHost).Shared().Session().Run("replay_gain_status", true, [](mpd_connection* pConn) {
        switch (mpd_run_replay_gain_status(pConn)) {
        case MPD_REPLAY_OFF: return ReplayGainMode::Off;
        case MPD_REPLAY_TRACK: return ReplayGainMode::Track;
        case MPD_REPLAY_ALBUM: return ReplayGainMode::Album;
        default: return ReplayGainMode::Auto;
        }
    });
}

// From here on, commands go through Post(), MpdStatus reads the mirror, and files read comments
// and stickers in the background.
void MpdStartLive(const MJHostPtr& pHost, std::function<void()> fnChanged)
{
    MpdHostOf(pHost).Shared().StartLive(std::move(fnChanged));
}

// Without a live view the defaults of MpdLiveHealth are returned.
MpdLiveHealth MpdLiveHealthOf(const MJHostPtr& pHost)
{
    MpdLiveHealth health;
    if (CMpdLive* pLive = MpdHostOf(pHost).Shared().Live()) {
        health.strTrouble = pLive->Trouble();
        health.strLastError = pLive->LastError();
        health.bReady = pLive->Ready();
    }
    return health;
}

// Blocks the calling thread until the update is over, asking twice a second, so it does not belong
// on a thread that must stay responsive.
std::string MpdUpdateDatabase(const MJHostPtr& pHost, const std::function<void(int, int)>& progress)
{
    CMpdSession& session = MpdHostOf(pHost).Shared().Session();
    unsigned nBefore = 0;
    unsigned nJob = session.Run("update", false, [&](mpd_connection* pConn) {
        // Counted before the job starts, or songs already added would be missing from the
        // comparison. The null path then updates the whole database.
        nBefore = SongCount(pConn);
        return mpd_run_update(pConn, nullptr);
    });
    // MPD reports no counts while it works: watch the job and the song total.
    for (;;) {
        unsigned nNow = 0;
        bool bDone = session.Run("status", true, [&](mpd_connection* pConn) {
            mpd_status* pStatus = mpd_run_status(pConn);
            if (!pStatus)
                return false;
            unsigned nRunning = mpd_status_get_update_id(pStatus);
            mpd_status_free(pStatus);
            // Counted after the job id is read, so once the job is seen to be over, the total
            // includes all it did. For job 7, a running id of 7 means wait; 8 or 0 means done.
            nNow = SongCount(pConn);
            // Update ids grow; a job of ours is over once a later one or none runs.
            return nRunning == 0 || nRunning > nJob;
        });
        // Called before the check for the end, so the final total is reported as well.
        if (progress)
            progress(static_cast<int>(nBefore), static_cast<int>(nNow));
        if (bDone)
            return "MPD's database has " + std::to_string(nNow) + " songs (was " + std::to_string(nBefore) + ")";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

MpdTraffic MpdHostTraffic(const MJHostPtr& pHost)
{
    auto* p = dynamic_cast<CMpdHost*>(pHost.get());
    return p ? p->Shared().Traffic() : MpdTraffic();
}


// Gives the user's cache folder if the chain of folders above it is private, else a temporary
// folder for this run. Only a refusal is remembered: a good folder is checked again at each call,
// while a refused one keeps its replacement until the program ends.
std::string MpdCoverCacheDir()
{
    const std::string strDir = FileSystem::UserFolder("XDG_CACHE_HOME", "/.cache") + "/sleevery/mpd-covers";
    static std::mutex s_cs;
    static std::map<std::string, std::string> s_mapRefused;  // the folder refused, the run's own instead
    // Held through the check and the creation, so two threads that meet a refusal together get the
    // same temporary folder and the log has one line.
    std::lock_guard<std::mutex> lock(s_cs);
    if (auto it = s_mapRefused.find(strDir); it != s_mapRefused.end())
        return it->second;
    std::string strWhy;
    if (FileSystem::FolderChainIsPrivate(strDir, &strWhy))
        return strDir;
    const char* pszTmp = std::getenv("TMPDIR");
    // TMPDIR counts only as an absolute path.
    std::string strTemplate = std::string(pszTmp && *pszTmp == '/' ? pszTmp : "/tmp") + "/sleevery-covers-XXXXXX";
    // mkdtemp writes the chosen name over the X's in strTemplate and creates the folder for this
    // user alone. If that fails, a path under /nonexistent is returned, so callers still get a
    // non-empty name.
    std::string strOwn = ::mkdtemp(strTemplate.data()) ? strTemplate : std::string("/nonexistent/sleevery/mpd-covers");
    Mpd::LogLine("The cover cache is off: " + strWhy + "; covers are kept in " + strOwn + " for this run only");
    s_mapRefused.emplace(strDir, strOwn);
    return strOwn;
}
