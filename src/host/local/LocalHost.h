#pragma once
// The embedded library host: folders of tagged audio files, catalogued in
// SQLite, searched in memory and played with GStreamer.
//
//   ScanSummary summary;
//   auto pHost = OpenLocalHost({"/music"}, LocalHostOptions(), progress, &summary);
//   MJHostPtr pMJHost = pHost;   // answers every host operation
//
// Every member is safe to call from the GUI thread and one worker at once.

#include "host/api/Criteria.h"
#include "host/api/HostApi.h"
#include "host/api/ReplayGain.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct LocalHostOptions {
    // Folder of library.sqlite; "" = $SLEEVERY_DATA_DIR, else
    // $XDG_DATA_HOME/sleevery, else ~/.local/share/sleevery.
    std::string strDataDir;
    // Readers of the scan; 0 = the number of cores. Never more than 8.
    int nReaders = 0;
    // Scan the folders while opening.
    bool bScan = true;
    // GStreamer description of the audio sink; "" = $SLEEVERY_AUDIO_SINK,
    // else autoaudiosink.
    std::string strAudioSink;
};

// A library folder that gave nothing (missing, unreadable, or empty) while
// the catalogue holds tracks under it: those are kept as they are.
struct OfflineFolder {
    std::string strFolder;
    int nTracks = 0;
};

struct ScanSummary {
    int nSeen = 0;       // files with an audio extension
    int nAdded = 0;
    int nChanged = 0;    // re-read because size or time changed
    int nRemoved = 0;
    int nLeftOut = 0;    // seen but not audio TagLib can open
    double dSeconds = 0;
    std::vector<std::string> vecUnreadable;  // "folder: reason"; their files stay catalogued
    std::vector<OfflineFolder> vecOffline;
};

// "Library folder /media/music is offline: 6 tracks kept"
std::string OfflineFolderText(const OfflineFolder& folder);

// Files the scans found added, re-read and removed.
struct LibraryChanges {
    int nAdded = 0;
    int nChanged = 0;
    int nRemoved = 0;
    bool Any() const { return nAdded + nChanged + nRemoved > 0; }
};

// "seen 20000, added 20000, changed 0, removed 0, left out 3, 2.41 seconds"
std::string FormatScanSummary(const ScanSummary& summary);

// Called on the scanning thread with files seen and files done.
using ProgressCallback = std::function<void(int nSeen, int nDone)>;

class CLocalHost : public MJHost {
public:
    struct State;
    explicit CLocalHost(std::shared_ptr<State> pState);
    ~CLocalHost() override;

    // MJHost
    MJPlaybackPtr GetPlayback() override;
    MJFileListPtr Search(const std::string& strCriteria) override;
    std::string CheckCriteria(const std::string& strCriteria) override { return CheckCriteriaText(strCriteria); }
    MJCurrentPlaylistPtr GetCurrentPlaylist() override;
    MJFilePtr GetFileByName(const std::string& strPath) override;
    void SkinSwitch(std::int32_t nOn) override;
    std::int32_t SkinWindow(HostWindow hwnd, std::int32_t nFlag) override;
    std::int32_t GetSkinColor(const std::string& strSection, const std::string& strItem) override;

    // The library folders (absolute), as remembered in the catalogue.
    std::vector<std::string> Folders();
    // Remembers new folders; the next scan uses them. Tracks under a folder
    // left out stay catalogued (with their play counts and the user's
    // fields) but are not part of the library until it is given again.
    void SetFolders(const std::vector<std::string>& vecFolders);
    // Takes the folder out of the library and drops the tracks under it
    // (those under another library folder stay). Returns how many went.
    int ForgetFolder(const std::string& strFolder);
    // Brings the catalogue up to date with the folders. One scan at a time.
    // A folder that is offline keeps its tracks; files gone from a folder
    // that is there go.
    ScanSummary Scan(const ProgressCallback& progress = {});
    // What the scans since nTimeNs (nanoseconds since the epoch) found.
    LibraryChanges ChangesSince(std::int64_t nTimeNs);
    // The library folder under which a track's file lies when that folder
    // was offline at the last scan; "" otherwise.
    std::string OfflineFolderOf(const std::string& strPath);
    std::string CataloguePath();
    std::int32_t TrackCount();
    // For the end of the process: stops playback, waits for a scan in
    // progress and closes the catalogue, whose writes are then all on disk.
    // Nothing may be asked of the host after; the memory it holds goes
    // with the process.
    void Close();

    // The program's own playback controls.
    std::int32_t PlayState();  // 0 stopped, 1 paused, 2 playing
    void Next();
    void Previous();
    void Stop();
    void PlayPause();
    // The file playing or paused; null when stopped.
    MJFilePtr NowPlaying();
    // The playing or paused track's place and length in milliseconds (-1:
    // nothing playing); Seek moves within it (false when nothing plays).
    std::int64_t PositionMs();
    std::int64_t DurationMs();
    bool Seek(std::int64_t nMs);
    // 0 to 100, kept across tracks; it scales what the ReplayGain stage gives.
    int Volume();
    void SetVolume(int nPercent);
    // How ReplayGain tags set the level; applies to the track heard at once.
    void SetReplayGain(const ReplayGainOptions& options);
    ReplayGainOptions ReplayGain();
    // The gain the ReplayGain stage applies now, in dB (0 before playback).
    double ReplayGainDbNow();
    // fnChanged runs on the player's thread when the player changed by
    // itself: the next track is heard (its predecessor counted as played),
    // a file failed, or the list ended; not for the program's commands. It
    // may read the host but gives no playback command and does not call
    // OnChange; once OnChange returns, the function before is not running.
    void OnChange(std::function<void()> fnChanged);
    // The last playback failure ("" = none).
    std::string LastPlaybackError();

    // The user's fields of a file in the library; false when it is not.
    bool SetRating(const std::string& strPath, std::int32_t nStars);
    bool SetCustom(const std::string& strPath, int nField /* 1..3 */, const std::string& strValue);
    bool SetNotes(const std::string& strPath, const std::string& strNotes);

private:
    std::shared_ptr<State> m_pState;
};

// Opens the catalogue, remembers vecFolders when it is not empty (else uses
// the remembered ones) and scans them unless options say otherwise.
// Throws HostError when the catalogue cannot be opened.
std::shared_ptr<CLocalHost> OpenLocalHost(const std::vector<std::string>& vecFolders,
                                          const LocalHostOptions& options = {},
                                          const ProgressCallback& progress = {},
                                          ScanSummary* pSummary = nullptr);

// The catalogue path the options lead to.
std::string LocalCataloguePath(const LocalHostOptions& options);

// Value texts in the host's style.
std::string LocalFileSizeText(std::int64_t nBytes);       // "22,714kb"
