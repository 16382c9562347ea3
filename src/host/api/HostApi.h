#pragma once
// The host automation interface: the five host objects the plug-in talks to,
// and one free function per operation.
//
// Contract every backend keeps:
//  - Texts are UTF-8. File paths are bytes exactly as the file system has
//    them and may not be valid UTF-8; they are never re-encoded.
//  - Playback states: 0 stopped, 1 paused, 2 playing.
//  - Calls arrive from the GUI thread and from one worker thread at the same
//    time; every object must accept both without outside locking.
//  - A failing operation throws HostError with an HRESULT code and a message.
//    A free function given a null object throws HostError(E_POINTER).
//  - Objects are reference counted with std::shared_ptr; a caller holds what
//    it is given for as long as it needs it.

#include "platform/HResult.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class HostError : public std::runtime_error {
public:
    HostError(HRESULT hr, const std::string& strMessage)
        : std::runtime_error(strMessage), m_hr(hr) {}
    explicit HostError(HRESULT hr);
    HRESULT Code() const noexcept { return m_hr; }

private:
    HRESULT m_hr;
};

class MJFile;
class MJFileList;
class MJPlayback;
class MJCurrentPlaylist;
class MJHost;

using MJFilePtr = std::shared_ptr<MJFile>;
using MJFileListPtr = std::shared_ptr<MJFileList>;
using MJPlaybackPtr = std::shared_ptr<MJPlayback>;
using MJCurrentPlaylistPtr = std::shared_ptr<MJCurrentPlaylist>;
using MJHostPtr = std::shared_ptr<MJHost>;

// A native window handle as the host sees it (0 = none).
using HostWindow = std::intptr_t;

class MJFile {
public:
    virtual ~MJFile() = default;
    virtual std::string GetFilename() = 0;
    virtual std::string GetArtist() = 0;
    virtual std::string GetAlbum() = 0;
    virtual std::string GetName() = 0;
    virtual std::int32_t GetDuration() = 0;   // whole seconds
    virtual std::string GetGenre() = 0;
    virtual std::int32_t GetYear() = 0;
    virtual std::string GetComment() = 0;
    virtual std::int32_t GetBitrate() = 0;    // kbit/s
    virtual std::int32_t GetTrackNumber() = 0;
    virtual std::string GetCustom1() = 0;
    virtual std::string GetCustom2() = 0;
    virtual std::string GetCustom3() = 0;
    virtual std::int32_t GetPlayCounter() = 0;
    virtual std::int32_t GetRating() = 0;
    virtual std::string GetType() = 0;
    virtual std::string GetLyrics() = 0;
    virtual std::string GetNotes() = 0;
    // Mode 1: an existing picture file of the file. Mode 2: the embedded
    // picture written to a new temporary file the caller deletes. "" = none.
    virtual std::string GetImageFile(std::int32_t nMode) = 0;
    virtual std::string GetFileSizeText() = 0;
    virtual std::string GetFileDateText() = 0;
    virtual std::string GetDurationText() = 0;
    virtual std::string GetLastPlayedText() = 0;
    // Tags that not every host keeps; a host without them answers what an
    // untagged file gives.
    virtual std::string GetAlbumArtist() { return {}; }
    virtual std::int32_t GetCompilation() { return 0; }  // 0 or 1
    virtual std::int32_t GetDiscNumber() { return 0; }   // 0 = none
};

// Files of a host that answers picture requests faster many at a time (a
// server over a network) offer this too.
class MJImagePrefetch {
public:
    virtual ~MJImagePrefetch() = default;
    // Prepares what GetImageFile answers for these files (all of this
    // host). A picture that cannot be had is none, never an exception.
    virtual void PrefetchImages(const std::vector<MJFilePtr>& vecFiles) = 0;
};

// Files of a host that can hand over an embedded picture's bytes without
// writing them to a file offer this too.
class MJImageData {
public:
    virtual ~MJImageData() = default;
    // The picture GetImageFile(2) would write; false when there is none.
    virtual bool GetImageData(std::string& strData) = 0;
};

class MJFileList {
public:
    virtual ~MJFileList() = default;
    virtual std::int32_t GetCount() = 0;
    virtual MJFilePtr GetFile(std::int32_t nIndex) = 0;  // 0-based
};

class MJPlayback {
public:
    virtual ~MJPlayback() = default;
    virtual std::int32_t GetState() = 0;  // 0 stopped, 1 paused, 2 playing
    virtual void Resume() = 0;
    virtual void Play() = 0;
};

class MJCurrentPlaylist {
public:
    virtual ~MJCurrentPlaylist() = default;
    virtual std::int32_t GetPosition() = 0;  // below 0: none
    virtual void SetPosition(std::int32_t nIndex) = 0;
    virtual std::int32_t GetCount() = 0;
    virtual MJFilePtr GetFile(std::int32_t nIndex) = 0;
    virtual void Clear() = 0;
    virtual bool AddFile(const std::string& strPath, std::int32_t nIndex) = 0;
};

// The process is ending and will not wait for a host any longer: calls
// that wait on something outside (a server's answer) give up at once, as
// if they had failed, and a picture being fetched counts as none. Never
// undone. Each library that holds a copy of this layer has its own flag:
// a plug-in asks the host object (MJHost::CutShortCalls), whose code sets
// the flag the host reads.
void CutShortHostCalls();
bool HostCallsCutShort();
// Why a call that gave up for it failed.
inline constexpr const char* HOST_CALLS_CUT_SHORT = "cut short as the program ends";

class MJHost {
public:
    virtual ~MJHost() = default;
    virtual MJPlaybackPtr GetPlayback() = 0;
    virtual MJFileListPtr Search(const std::string& strCriteria) = 0;
    // What is wrong with a search text, without searching ("" when Search
    // takes it). A host whose server reads the text accepts it here.
    virtual std::string CheckCriteria(const std::string&) { return {}; }
    virtual MJCurrentPlaylistPtr GetCurrentPlaylist() = 0;
    virtual MJFilePtr GetFileByName(const std::string& strPath) = 0;  // null: not in library
    // GetFileByName of each path, in order; a host that finds many faster
    // at once than one by one answers them together.
    virtual std::vector<MJFilePtr> GetFilesByName(const std::vector<std::string_view>& vecPaths);
    virtual void SkinSwitch(std::int32_t nOn) = 0;
    virtual std::int32_t SkinWindow(HostWindow hwnd, std::int32_t nFlag) = 0;
    // Colour as 0x00BBGGRR, -1 when the skin has none.
    virtual std::int32_t GetSkinColor(const std::string& strSection, const std::string& strItem) = 0;
    // See CutShortHostCalls.
    virtual void CutShortCalls() { CutShortHostCalls(); }
};

// Audio properties as a host gives them may be nonsense (a damaged file):
// a negative bitrate or duration is 0, and so is a duration over a week,
// which no track has; 0 means unknown. FileGetDuration, FileGetBitrate and
// HostDurationText answer only such sound values.
inline constexpr std::int32_t kMaxTrackSeconds = 7 * 24 * 3600;
std::int32_t SoundDuration(std::int32_t nSeconds);
std::int32_t SoundBitrate(std::int32_t nKbps);

// A compilation tag's text as a flag: "1", "true" or "yes" in any letter
// case (spaces around ignored) is 1, anything else 0.
std::int32_t HostCompilationFlag(std::string_view strValue);
// A disc tag's text as a number: the leading digits ("1/2" is 1); 0 when it
// does not begin with a number, is negative or is out of range.
std::int32_t HostDiscNumber(std::string_view strValue);

// The duration text our backends answer for FileGetDurationText:
// "3:07", or "1:02:03" from an hour on.
std::string HostDurationText(std::int32_t nSeconds);

// ---- The operations ------------------------------------------------------

MJPlaybackPtr HostGetPlayback(const MJHostPtr& p);
MJFileListPtr HostSearch(const MJHostPtr& p, const std::string& strCriteria);
std::string HostCheckCriteria(const MJHostPtr& p, const std::string& strCriteria);
MJCurrentPlaylistPtr HostGetCurrentPlaylist(const MJHostPtr& p);
MJFilePtr HostGetFileByName(const MJHostPtr& p, const std::string& strPath);
std::vector<MJFilePtr> HostGetFilesByName(const MJHostPtr& p, const std::vector<std::string_view>& vecPaths);
void HostSkinSwitch(const MJHostPtr& p, std::int32_t nOn);
std::int32_t HostSkinWindow(const MJHostPtr& p, HostWindow hwnd, std::int32_t nFlag);
std::int32_t HostGetSkinColor(const MJHostPtr& p, const std::string& strSection, const std::string& strItem);

std::int32_t PlaybackGetState(const MJPlaybackPtr& p);
void PlaybackResume(const MJPlaybackPtr& p);
void PlaybackPlay(const MJPlaybackPtr& p);

std::int32_t PlaylistGetPosition(const MJCurrentPlaylistPtr& p);
void PlaylistSetPosition(const MJCurrentPlaylistPtr& p, std::int32_t nIndex);
std::int32_t PlaylistGetCount(const MJCurrentPlaylistPtr& p);
MJFilePtr PlaylistGetFile(const MJCurrentPlaylistPtr& p, std::int32_t nIndex);
void PlaylistClear(const MJCurrentPlaylistPtr& p);
bool PlaylistAddFile(const MJCurrentPlaylistPtr& p, const std::string& strPath, std::int32_t nIndex);

std::int32_t FileListGetCount(const MJFileListPtr& p);
MJFilePtr FileListGetFile(const MJFileListPtr& p, std::int32_t nIndex);

std::string FileGetFilename(const MJFilePtr& p);
std::string FileGetArtist(const MJFilePtr& p);
std::string FileGetAlbum(const MJFilePtr& p);
// The title tag; for a file without one, its file name without the
// extension.
std::string FileGetName(const MJFilePtr& p);
std::int32_t FileGetDuration(const MJFilePtr& p);
std::string FileGetGenre(const MJFilePtr& p);
std::int32_t FileGetYear(const MJFilePtr& p);
std::string FileGetComment(const MJFilePtr& p);
std::int32_t FileGetBitrate(const MJFilePtr& p);
std::int32_t FileGetTrackNumber(const MJFilePtr& p);
std::string FileGetCustom1(const MJFilePtr& p);
std::string FileGetCustom2(const MJFilePtr& p);
std::string FileGetCustom3(const MJFilePtr& p);
std::int32_t FileGetPlayCounter(const MJFilePtr& p);
std::int32_t FileGetRating(const MJFilePtr& p);
std::string FileGetType(const MJFilePtr& p);
std::string FileGetLyrics(const MJFilePtr& p);
std::string FileGetNotes(const MJFilePtr& p);
std::string FileGetImageFile(const MJFilePtr& p, std::int32_t nMode);
// The embedded picture's bytes, as GetImageFile(2) would write them (for
// other hosts read from that file, which is then removed); false for none.
bool FileGetImageData(const MJFilePtr& p, std::string& strData);
// Hands the files to their host's MJImagePrefetch; nothing for other hosts.
void FilesPrefetchImages(const std::vector<MJFilePtr>& vecFiles);
std::string FileGetFileSizeText(const MJFilePtr& p);
std::string FileGetFileDateText(const MJFilePtr& p);
std::string FileGetDurationText(const MJFilePtr& p);
std::string FileGetLastPlayedText(const MJFilePtr& p);
// Control characters (a newline) read as spaces: the text names an album's
// artist in one-line rows and captions.
std::string FileGetAlbumArtist(const MJFilePtr& p);
std::int32_t FileGetCompilation(const MJFilePtr& p);  // 0 or 1
std::int32_t FileGetDiscNumber(const MJFilePtr& p);   // 0 = none, never negative
