#pragma once
// The MPD host: the library, queue and player of a Music Player Daemon,
// local or remote, through libmpdclient.
//
//   MpdAddress address;
//   std::string strError;
//   if (!ParseMpdAddress(strArg, address, strError)) ...   // "" = MPD_HOST / MPD_PORT
//   MJHostPtr pHost = OpenMpdHost(address);                 // throws HostError
//
// File names are MPD's song URIs (relative to its music folder, bytes as
// MPD sends them), or absolute paths under the music folder when one is
// known (see OpenMpdHost). Every object is safe to call from the GUI thread and a
// worker at once. The password is sent with "password" and never appears in
// a message.

#include "host/api/HostApi.h"
#include "host/api/ReplayGain.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct MpdAddress {
    // Host name or IP address; a path starting with '/' or '@' is a Unix
    // (or abstract) socket.
    std::string strHost = "localhost";
    unsigned nPort = 6600;       // unused for sockets
    std::string strPassword;     // "" = none
    unsigned nTimeoutMs = 0;     // 0 = libmpdclient's default ($MPD_TIMEOUT or 30 s)

    bool IsSocket() const { return !strHost.empty() && (strHost[0] == '/' || strHost[0] == '@'); }
    // "HOST:PORT", "[v6]:PORT" or the socket path; never the password.
    std::string Display() const;
};

// Reads "HOST[:PORT]", "[IPV6]:PORT", a socket path, each optionally with
// "PASSWORD@" in front (the MPD_HOST form). "" reads the environment.
// False with a message when the text is not an address.
bool ParseMpdAddress(std::string_view strText, MpdAddress& address, std::string& strError);

// MPD_HOST (with "password@host") and MPD_PORT; without MPD_HOST the user's
// socket ($XDG_RUNTIME_DIR/mpd/socket), then /run/mpd/socket when present,
// else localhost:6600.
bool MpdAddressFromEnvironment(MpdAddress& address, std::string& strError);

// Connects (and sends the password) so that an unreachable MPD is reported
// at once: HostError "Could not connect to MPD at HOST:PORT: reason".
// strMusicDir names the folder where MPD's music can be read here (the same
// machine or a mount of the server's share); without it a host on MPD's
// local socket asks MPD ("config"). With a music folder, file names are
// absolute paths under it, so the artwork patterns find folder.jpg and the
// like; without one they are MPD's song URIs. A folder given that is none
// throws HostError E_INVALIDARG.
MJHostPtr OpenMpdHost(const MpdAddress& address, const std::string& strMusicDir = {});
// The host's music folder, "" when it has none.
std::string MpdMusicDir(const MJHostPtr& pHost);
// When MPD's database was last updated, in seconds since the epoch; 0 when
// MPD does not say. Throws HostError when MPD cannot be reached.
std::int64_t MpdDatabaseUpdateTime(const MJHostPtr& pHost);
// The "MusicDirectory" value of the MPD host's settings key, kept across
// runs: stores a folder ("" removes it); the stored folder, "" when none or
// when it is no folder here (any more).
void MpdStoreMusicDir(const std::string& strDir);
std::string MpdStoredMusicDir();

// The program's own controls over MPD's player, beside what the plug-in
// asks for. Each throws HostError like every host call, and E_INVALIDARG
// when pHost is not an MPD host.
void MpdPrevious(const MJHostPtr& pHost);
void MpdNext(const MJHostPtr& pHost);
void MpdStop(const MJHostPtr& pHost);
// Stopped: plays (from the position set, if any); playing: pauses; paused: resumes.
void MpdPlayPause(const MJHostPtr& pHost);
// 0 stopped, 1 paused, 2 playing.
std::int32_t MpdPlayState(const MJHostPtr& pHost);
// The player as MPD's status reports it.
struct MpdPlayerStatus {
    std::int32_t nState = 0;        // 0 stopped, 1 paused, 2 playing
    std::int32_t nSongPos = -1;     // queue position of the current song, -1 none
    std::int64_t nElapsedMs = -1;   // -1: nothing playing
    std::int64_t nDurationMs = -1;
    int nVolume = -1;               // 0 to 100, -1: MPD has no mixer
    // MPD is not answering: the rest is the last known, the time stands.
    bool bUnknown = false;
};
MpdPlayerStatus MpdStatus(const MJHostPtr& pHost);
// "seekcur": to nMs within the current song.
void MpdSeek(const MJHostPtr& pHost, std::int64_t nMs);
// "setvol" 0 to 100; MPD refuses it (HostError) when it has no mixer.
void MpdSetVolume(const MJHostPtr& pHost, int nPercent);
// "replay_gain_mode": off, track, album or auto, in MPD's own meaning (auto:
// track gain in random play, else album gain). Pre-amp and clipping are
// MPD's configuration ("replaygain_preamp", "replaygain_limit").
void MpdSetReplayGainMode(const MJHostPtr& pHost, ReplayGainMode mode);
// "replay_gain_status": the mode MPD uses now.
ReplayGainMode MpdReplayGainMode(const MJHostPtr& pHost);
// From here on the player and queue calls of this host — the plug-in's
// and the program's own above — answer from a copy that MPD's "idle" keeps
// up to date on a connection of its own, and send their commands from a
// worker thread: none waits for the network. fnChanged runs on the host's
// own threads after each change the copy shows (hand it to the GUI thread).
// Without it every call asks MPD at once (the database tool, tests).
void MpdStartLive(const MJHostPtr& pHost, std::function<void()> fnChanged = {});
// How long a command of the live view may wait for an MPD that does not
// answer before it is dropped; 30000 ms unless a test sets another.
void MpdSetCommandLimit(int nMs);
struct MpdLiveHealth {
    std::string strTrouble;    // "" or "MPD at HOST:PORT is not answering"
    std::string strLastError;  // the last command's failure, "" after one that worked
    bool bReady = false;       // the copy has been read once
};
MpdLiveHealth MpdLiveHealthOf(const MJHostPtr& pHost);
// Has MPD update its database and waits until it has finished, calling
// progress(songs before, songs now) about twice a second; returns
// "MPD's database has N songs (was M)".
std::string MpdUpdateDatabase(const MJHostPtr& pHost, const std::function<void(int, int)>& progress = {});

// Figures of the connections made so far (for benchmarks and diagnostics).
struct MpdTraffic {
    std::uint64_t nConnects = 0;
    std::uint64_t nCommands = 0;
};
MpdTraffic MpdHostTraffic(const MJHostPtr& pHost);

// Where the host's log lines go (a picture that could not be read, a cache
// file that could not be written); the default prints them to stderr.
void MpdSetLog(std::function<void(const std::string&)> fnLog);

// How many connections the covers of a build use, and how many commands
// each sends ahead of their answers; the host starts with (4, 32). For
// benchmarks; applies to fetches that start afterwards.
void MpdSetPictureFetch(unsigned nConnections, unsigned nInFlight);

// Songs asked for in the first "search" window; with bGrow later windows
// are sized from the answers so far (about 1 MiB each, at most 8000 songs),
// else every window has nSongs. The host starts with (1000, true). For tests
// and benchmarks; applies to searches that start afterwards.
void MpdSetSearchWindow(unsigned nSongs, bool bGrow = false);

// The folder of the album art cache: $XDG_CACHE_HOME/sleevery/mpd-covers
// (default ~/.cache/sleevery/mpd-covers). When that folder, or one above
// it, is not the user's or others can write it, the cache is off: covers
// go to a private folder of this run under $TMPDIR (mode 0700), and one
// log line says why.
std::string MpdCoverCacheDir();
