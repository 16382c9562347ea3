#pragma once
// The host the shell provides to the plug-in, with the shell's own playback
// and rescan controls. CreateShellHost is the one place hosts are made.

#include "host/api/HostApi.h"
#include "host/api/ReplayGain.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ShellOptions {
    std::vector<std::string> vecLibraries;  // --library, in order
    bool bMpd = false;                      // --mpd ADDRESS
    std::string strMpd;                     // "" = MPD_HOST / MPD_PORT
    std::optional<std::string> optMpdMusicDir;  // --mpd-music-dir DIR; none: the one kept
    std::string strMpdPassword;             // replaces a password in strMpd when not ""
    // A library is set already (chosen before, or a catalogue with folders):
    // --library folders are then this run's only, in a catalogue of their
    // own, and the saved folders stay as they are.
    bool bLibrarySet = false;
    // The folders given become the saved library even so (the Library page).
    bool bKeepLibrary = false;
};

// The player as the player bar and the desktop's media controls show it.
struct PlayerStatus {
    std::int32_t nState = 0;        // 0 stopped, 1 paused, 2 playing
    std::int32_t nEntry = -1;       // the playing list's current entry, -1 none
    std::int32_t nCount = 0;        // entries in the playing list
    std::int64_t nPositionMs = -1;  // -1: nothing playing
    std::int64_t nDurationMs = -1;  // -1: not known
    int nVolume = -1;               // 0 to 100, -1: no volume control
    // The player does not answer: the state is not known, and the rest is
    // the last known with its time standing.
    bool bUnknown = false;
    // The current entry ("" and 0 without one).
    std::string strFile;
    std::string strTitle;
    std::string strArtist;
    std::string strAlbum;
    std::int32_t nTrackNumber = 0;
    std::int64_t nFileDurationMs = -1;  // the entry's length as the library has it

    // The track's length: the player's, else the library's.
    std::int64_t LengthMs() const { return nDurationMs > 0 ? nDurationMs : nFileDurationMs; }
};

class CShellHost {
public:
    virtual ~CShellHost() = default;
    virtual MJHostPtr Host() = 0;
    // A short name for the status bar and title ("3 folders",
    // "MPD at HOST:PORT"); never a password.
    virtual std::string Describe() = 0;
    // The options that open this library again (the folders, or the MPD
    // server with its music folder); the password is not kept here.
    virtual ShellOptions Library() { return {}; }
    // Whether the library holds music as last scanned (a server: always).
    virtual bool HasMusic() { return true; }
    // The folders are this run's only (see ShellOptions::bLibrarySet).
    virtual bool OneOff() const { return false; }
    // Whether the library is brought up to date before the plug-in starts.
    virtual bool RescanAtStart() const { return true; }
    // Whether the library as last scanned can serve until that rescan ends:
    // it holds tracks and was scanned from the folders used now. Without it
    // a database would be loaded against a catalogue that lacks its files.
    virtual bool ShowsBeforeRescan() const { return false; }

    virtual void Previous() = 0;
    virtual void PlayPause() = 0;
    virtual void Stop() = 0;
    virtual void Next() = 0;
    virtual std::int32_t PlayState() = 0;  // 0 stopped, 1 paused, 2 playing
    // State, current entry, place, length and volume at once. Throws HostError.
    virtual PlayerStatus Status() = 0;
    // The place in the playing or paused track now, from the player's own
    // clock (-1 when nothing plays); Status's place, read anew, by default.
    virtual std::int64_t PositionMs() { return Status().nPositionMs; }
    // To nMs within the playing or paused track; nothing when stopped.
    virtual void Seek(std::int64_t nMs) = 0;
    virtual void SetVolume(int nPercent) = 0;
    // The "ReplayGain" settings of the Playback group, handed to the host
    // (MPD takes only the mode). Throws HostError.
    virtual void SetReplayGain(const ReplayGainOptions& options) { (void)options; }
    // The picture embedded in a file of the library, written to a new
    // temporary file the caller deletes; "" for none. Only a host that reads
    // the file from this disk answers (never over the network).
    virtual std::string EmbeddedPicture(const std::string& strFile)
    {
        (void)strFile;
        return {};
    }
    virtual std::string LastPlaybackError() { return {}; }
    // What keeps the player from following the user, for the status bar
    // in place of the track ("MPD at HOST:PORT is not answering"); "" none.
    virtual std::string Trouble() { return {}; }
    // fnChanged runs, on any thread, when the player changed by itself
    // (a host that pushes its changes); the window reads the status anew.
    virtual void OnChange(std::function<void()> fnChanged) { (void)fnChanged; }

    // Brings the library up to date; progress(seen, done) runs on the
    // calling thread. Returns a summary line. Throws HostError on failure.
    virtual std::string Rescan(const std::function<void(int, int)>& progress) = 0;
    // The process ends next: everything the host writes is written and
    // closed, playback stops; the host is not used after and not freed.
    virtual void Finish() {}
    // New library folders (absolute) for the next rescan; false when the
    // host has none (MPD).
    virtual bool SetLibraries(const std::vector<std::string>&) { return false; }
    // What the last rescan could not read ("FOLDER: reason"), for a warning.
    virtual std::vector<std::string> RescanWarnings() { return {}; }
    // Lines the last rescan has for the status bar and the log ("Library
    // folder DIR is offline: N tracks kept").
    virtual std::vector<std::string> RescanNotices() { return {}; }
    // Takes a folder out of the library and drops its tracks; false when the
    // host has no folders (MPD). A folder merely left out of SetLibraries
    // keeps its tracks catalogued.
    virtual bool ForgetLibrary(const std::string&) { return false; }
    // What says the library changed after nTimeNs (nanoseconds since the
    // epoch, the database file's modification time); "" when it did not.
    virtual std::string ChangedSince(std::int64_t nTimeNs)
    {
        (void)nTimeNs;
        return {};
    }
    // The status bar text of a running rescan from its progress figures.
    virtual std::string RescanProgress(int nSeen, int nDone)
    {
        return "Scanning: " + std::to_string(nDone) + " of " + std::to_string(nSeen) + " files";
    }
};

// "The library has changed since this database was built: 12 files added,
// 3 removed."; "" when nothing changed.
struct LibraryChanges;
std::string LibraryChangedText(const LibraryChanges& changes);

// Fills the entry fields of status from the host's playing list.
void ReadPlaylistEntry(const MJHostPtr& pHost, PlayerStatus& status);

// Makes the host from the options; throws HostError with the reason when it
// cannot be opened ("Could not connect to MPD at HOST:PORT: reason"). The
// library is not scanned yet. An --mpd address that is no address throws
// HostError E_INVALIDARG; CheckShellOptions finds that first.
std::unique_ptr<CShellHost> CreateShellHost(const ShellOptions& options);

// The desktop's music folder (XDG_MUSIC_DIR), else ~/Music; whether it
// exists or not.
std::string DefaultMusicFolder();
// Where the first database goes: $XDG_DATA_HOME/sleevery/albums.sl2
// (~/.local/share by default); its folder is made.
std::string FirstDatabasePath();
// Where the catalogue of folders given for one run only lives.
std::string OneOffCatalogueFolder();

// "" when the options can make a host, else what is wrong with them (both
// --library and --mpd, an --mpd text that is no address).
std::string CheckShellOptions(const ShellOptions& options);
