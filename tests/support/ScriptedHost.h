#pragma once
// The scripted in-memory host of the tests: a library of files with every
// field, a search, a playing list with its position, playback state, image
// files, skin colours, a log of every call and failures on demand.
//
// The log holds one line per call, named as the free function of the host
// interface, with its arguments separated by commas and no blanks:
//   "HostSearch()"  "HostSearch(artist:abba)"  "PlaylistClear()"
//   "PlaylistAddFile(/a/01.mp3,0)"  "PlaylistSetPosition(2)"
//   "FileGetArtist(/a/01.mp3)"  "FileGetImageFile(/a/01.mp3,2)"
//   "HostSkinWindow(0,-1)"  "HostGetSkinColor(Tree,BackColor)"
// A call that fails is logged like any other, before it throws. Every
// object is safe to call from several threads.

#include "host/api/HostApi.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct CScriptedFileData {
    std::string strFilename;
    std::string strArtist;
    std::string strAlbum;
    std::string strName;
    std::int32_t nDuration = 0;
    std::string strGenre;
    std::int32_t nYear = 0;
    std::string strComment;
    std::int32_t nBitrate = 0;
    std::int32_t nTrackNumber = 0;
    std::string strCustom1;
    std::string strCustom2;
    std::string strCustom3;
    std::int32_t nPlayCounter = 0;
    std::int32_t nRating = 0;
    std::string strType = "MP3";
    std::string strLyrics;
    std::string strNotes;
    std::string strImageFile;      // answer of mode 1 ("" = none)
    std::string strEmbeddedImage;  // bytes written to a new file for mode 2 ("" = none)
    std::string strFileSizeText;
    std::string strFileDateText;
    std::string strDurationText;
    std::string strLastPlayedText;
    std::string strAlbumArtist;
    std::int32_t nCompilation = 0;
    std::int32_t nDiscNumber = 0;
};

class CScriptedHost : public MJHost {
public:
    struct Shared;

    CScriptedHost();
    ~CScriptedHost() override;
    static std::shared_ptr<CScriptedHost> Create() { return std::make_shared<CScriptedHost>(); }

    // ---- The library --------------------------------------------------------
    // Adds a file (a file with the same path is replaced); returns its object.
    MJFilePtr AddFile(const CScriptedFileData& data);
    // A file with the common fields; the track number gives the path's name
    // when strPath is empty: "/music/<artist>/<album>/NN.mp3".
    MJFilePtr AddTrack(const std::string& strArtist, const std::string& strAlbum, std::int32_t nTrack,
                       const std::string& strName = "", const std::string& strPath = "");
    // Changes the values of a file already added.
    void UpdateFile(const CScriptedFileData& data);
    void RemoveFile(const std::string& strPath);
    std::size_t FileCount() const;

    // The answer of HostSearch for one criteria text, as file paths. Other
    // texts are matched with the shared criteria language ("" = every file,
    // in the order the files were added).
    void SetSearchResult(const std::string& strCriteria, const std::vector<std::string>& vecPaths);

    // ---- The playing list and playback -------------------------------------
    void SetPlaylist(const std::vector<std::string>& vecPaths, std::int32_t nPosition = -1);
    std::vector<std::string> PlaylistPaths() const;
    std::int32_t Position() const;
    void SetState(std::int32_t nState);  // 0 stopped, 1 paused, 2 playing
    std::int32_t State() const;

    // ---- Skin ---------------------------------------------------------------
    // The answer of HostSkinWindow(0, -1): above 0 = a skin is active.
    void SetSkinActive(std::int32_t nAnswer);
    // A colour 0x00BBGGRR for a section and item; -1 (the default) = none.
    void SetSkinColor(const std::string& strSection, const std::string& strItem, std::int32_t nColour);
    // Values given to HostSkinSwitch so far.
    std::vector<std::int32_t> SkinSwitches() const;

    // ---- Temporary files of mode 2 -----------------------------------------
    std::vector<std::string> TempFilesMade() const;

    // ---- The log -----------------------------------------------------------
    std::vector<std::string> Log() const;
    // Only the lines of the named operations (names without arguments).
    std::vector<std::string> Log(std::initializer_list<const char*> operations) const;
    // The lines joined with '\n'.
    std::string LogText() const;
    void ClearLog();
    // Whether the File... reads appear in the log (default yes).
    void SetLogFileReads(bool bLog);

    // ---- Failures -----------------------------------------------------------
    // The named operation (e.g. "PlaylistAddFile") throws HostError(hr):
    // after nSkip good calls, nTimes times (-1 = every later call).
    void FailOn(const std::string& strOperation, HRESULT hr, int nSkip = 0, int nTimes = -1);
    void ClearFailures();
    // HostGetPlayback / HostGetCurrentPlaylist / HostSearch answer null.
    void SetMissing(const std::string& strOperation, bool bMissing = true);

    // ---- MJHost -------------------------------------------------------------
    MJPlaybackPtr GetPlayback() override;
    MJFileListPtr Search(const std::string& strCriteria) override;
    MJCurrentPlaylistPtr GetCurrentPlaylist() override;
    MJFilePtr GetFileByName(const std::string& strPath) override;
    void SkinSwitch(std::int32_t nOn) override;
    std::int32_t SkinWindow(HostWindow hwnd, std::int32_t nFlag) override;
    std::int32_t GetSkinColor(const std::string& strSection, const std::string& strItem) override;

private:
    std::shared_ptr<Shared> m_pState;
};

using CScriptedHostPtr = std::shared_ptr<CScriptedHost>;
