/*
 * Free functions through which callers reach the host objects: each takes a shared pointer, has it
 * checked for null, and forwards to the virtual method behind it. Most pass the answer on
 * unchanged, while a few tidy it on the way, such as durations, bitrates, disc numbers, the
 * compilation flag and a missing title. Picture fetching also asks at run time whether the file
 * object offers an extra interface. The only state kept here is one process-ending flag, which is
 * set and never cleared.
 */
#include "host/api/HostApi.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <optional>

namespace {

// The cast to unsigned matches %X, so a failure code, negative as a signed value, prints as its
// eight hex digits. The text is then 29 characters long, well inside the buffer.
std::string CodeText(HRESULT hr)
{
    char sz[64];
    std::snprintf(sz, sizeof sz, "host call failed (0x%08X)", static_cast<unsigned>(hr));
    return sz;
}

// Turns a null pointer into a HostError before any virtual call can be made through it. The
// reference it returns does not own the object, so it is good only while the caller's shared_ptr
// keeps that object alive.
template <class T>
T& Checked(const std::shared_ptr<T>& p)
{
    if (!p)
        throw HostError(E_POINTER, "invalid host object pointer");
    return *p;
}

// Atomic because one thread may set it while another is in the middle of a host call and polls it.
std::atomic<bool> g_bCutShort{false};

} // namespace

void CutShortHostCalls()
{
    g_bCutShort = true;
}

bool HostCallsCutShort()
{
    // Relaxed order is enough: the flag publishes no other data, so a reader needs only to see the
    // change itself.
    return g_bCutShort.load(std::memory_order_relaxed);
}

// The limit itself still counts as sound: 604800 seconds is kept, 604801 becomes 0.
std::int32_t SoundDuration(std::int32_t nSeconds)
{
    return nSeconds < 0 || nSeconds > kMaxTrackSeconds ? 0 : nSeconds;
}

std::int32_t SoundBitrate(std::int32_t nKbps)
{
    return nKbps < 0 ? 0 : nKbps;
}

std::string HostDurationText(std::int32_t nSeconds)
{
    // Cleaning the value first keeps the divisions below free of negative numbers and the hours at
    // 168 or less. For example, 3723 gives 1, 62 % 60 = 2 and 3, so "1:02:03"; 187 gives "3:07".
    nSeconds = SoundDuration(nSeconds);
    char sz[32];
    if (nSeconds >= 3600)
        std::snprintf(sz, sizeof sz, "%d:%02d:%02d", nSeconds / 3600, nSeconds / 60 % 60, nSeconds % 60);
    else
        std::snprintf(sz, sizeof sz, "%d:%02d", nSeconds / 60, nSeconds % 60);
    return sz;
}

HostError::HostError(HRESULT hr) : std::runtime_error(CodeText(hr)), m_hr(hr) {}

MJPlaybackPtr HostGetPlayback(const MJHostPtr& p) { return Checked(p).GetPlayback(); }
MJFileListPtr HostSearch(const MJHostPtr& p, const std::string& s) { return Checked(p).Search(s); }
std::string HostCheckCriteria(const MJHostPtr& p, const std::string& s) { return Checked(p).CheckCriteria(s); }
MJCurrentPlaylistPtr HostGetCurrentPlaylist(const MJHostPtr& p) { return Checked(p).GetCurrentPlaylist(); }
MJFilePtr HostGetFileByName(const MJHostPtr& p, const std::string& s) { return Checked(p).GetFileByName(s); }
std::vector<MJFilePtr> HostGetFilesByName(const MJHostPtr& p, const std::vector<std::string_view>& vecPaths)
{
    return Checked(p).GetFilesByName(vecPaths);
}

// The one-by-one fallback for hosts that do not override it. The result has one entry per path at
// the same index, with null kept for a path not in the library, so callers can pair the two lists.
// An exception from any lookup ends the whole call.
std::vector<MJFilePtr> MJHost::GetFilesByName(const std::vector<std::string_view>& vecPaths)
{
    std::vector<MJFilePtr> vecFiles;
    vecFiles.reserve(vecPaths.size());
    for (std::string_view strPath : vecPaths)
        vecFiles.push_back(GetFileByName(std::string(strPath)));
    return vecFiles;
}
void HostSkinSwitch(const MJHostPtr& p, std::int32_t n) { Checked(p).SkinSwitch(n); }
std::int32_t HostSkinWindow(const MJHostPtr& p, HostWindow h, std::int32_t n) { return Checked(p).SkinWindow(h, n); }
std::int32_t HostGetSkinColor(const MJHostPtr& p, const std::string& s, const std::string& i)
{
    return Checked(p).GetSkinColor(s, i);
}

std::int32_t PlaybackGetState(const MJPlaybackPtr& p) { return Checked(p).GetState(); }
void PlaybackResume(const MJPlaybackPtr& p) { Checked(p).Resume(); }
void PlaybackPlay(const MJPlaybackPtr& p) { Checked(p).Play(); }

std::int32_t PlaylistGetPosition(const MJCurrentPlaylistPtr& p) { return Checked(p).GetPosition(); }
void PlaylistSetPosition(const MJCurrentPlaylistPtr& p, std::int32_t n) { Checked(p).SetPosition(n); }
std::int32_t PlaylistGetCount(const MJCurrentPlaylistPtr& p) { return Checked(p).GetCount(); }
MJFilePtr PlaylistGetFile(const MJCurrentPlaylistPtr& p, std::int32_t n) { return Checked(p).GetFile(n); }
void PlaylistClear(const MJCurrentPlaylistPtr& p) { Checked(p).Clear(); }
bool PlaylistAddFile(const MJCurrentPlaylistPtr& p, const std::string& s, std::int32_t n)
{
    return Checked(p).AddFile(s, n);
}

std::int32_t FileListGetCount(const MJFileListPtr& p) { return Checked(p).GetCount(); }
MJFilePtr FileListGetFile(const MJFileListPtr& p, std::int32_t n) { return Checked(p).GetFile(n); }

std::string FileGetFilename(const MJFilePtr& p) { return Checked(p).GetFilename(); }
std::string FileGetArtist(const MJFilePtr& p) { return Checked(p).GetArtist(); }
std::string FileGetAlbum(const MJFilePtr& p) { return Checked(p).GetAlbum(); }
std::string FileGetName(const MJFilePtr& p)
{
    MJFile& file = Checked(p);
    std::string strName = file.GetName();
    if (!strName.empty())
        return strName;
    // No title, so the name comes from the path: "/music/01 Intro.flac" loses everything up to the
    // last slash, then its extension, leaving "01 Intro".
    const std::string strPath = file.GetFilename();
    const std::size_t nSlash = strPath.rfind('/');
    strName = strPath.substr(nSlash == std::string::npos ? 0 : nSlash + 1);
    const std::size_t nDot = strName.rfind('.');
    // A dot in first place is not taken for an extension, otherwise ".flac" would end up as an
    // empty name. Only the last dot counts, so "a.b.mp3" gives "a.b".
    if (nDot != std::string::npos && nDot > 0)
        strName.erase(nDot);
    return strName;
}
std::int32_t FileGetDuration(const MJFilePtr& p) { return SoundDuration(Checked(p).GetDuration()); }
std::string FileGetGenre(const MJFilePtr& p) { return Checked(p).GetGenre(); }
std::int32_t FileGetYear(const MJFilePtr& p) { return Checked(p).GetYear(); }
std::string FileGetComment(const MJFilePtr& p) { return Checked(p).GetComment(); }
std::int32_t FileGetBitrate(const MJFilePtr& p) { return SoundBitrate(Checked(p).GetBitrate()); }
std::int32_t FileGetTrackNumber(const MJFilePtr& p) { return Checked(p).GetTrackNumber(); }
std::string FileGetCustom1(const MJFilePtr& p) { return Checked(p).GetCustom1(); }
std::string FileGetCustom2(const MJFilePtr& p) { return Checked(p).GetCustom2(); }
std::string FileGetCustom3(const MJFilePtr& p) { return Checked(p).GetCustom3(); }
std::int32_t FileGetPlayCounter(const MJFilePtr& p) { return Checked(p).GetPlayCounter(); }
std::int32_t FileGetRating(const MJFilePtr& p) { return Checked(p).GetRating(); }
std::string FileGetType(const MJFilePtr& p) { return Checked(p).GetType(); }
std::string FileGetLyrics(const MJFilePtr& p) { return Checked(p).GetLyrics(); }
std::string FileGetNotes(const MJFilePtr& p) { return Checked(p).GetNotes(); }
std::string FileGetImageFile(const MJFilePtr& p, std::int32_t n) { return Checked(p).GetImageFile(n); }
std::string FileGetFileSizeText(const MJFilePtr& p) { return Checked(p).GetFileSizeText(); }
std::string FileGetFileDateText(const MJFilePtr& p) { return Checked(p).GetFileDateText(); }
std::string FileGetDurationText(const MJFilePtr& p) { return Checked(p).GetDurationText(); }
std::string FileGetLastPlayedText(const MJFilePtr& p) { return Checked(p).GetLastPlayedText(); }

std::string FileGetAlbumArtist(const MJFilePtr& p) { return Text::Shown(Checked(p).GetAlbumArtist()); }

// Folds every non-zero answer to 1, so callers can compare with 1 directly.
std::int32_t FileGetCompilation(const MJFilePtr& p) { return Checked(p).GetCompilation() != 0 ? 1 : 0; }

std::int32_t FileGetDiscNumber(const MJFilePtr& p) { return std::max<std::int32_t>(0, Checked(p).GetDiscNumber()); }

std::int32_t HostCompilationFlag(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    std::string strLower(s);
    // Lowercases ASCII letters by hand, which keeps the result independent of the locale. " Yes"
    // has been trimmed by now and compares as "yes".
    for (char& c : strLower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return strLower == "1" || strLower == "true" || strLower == "yes" ? 1 : 0;
}

std::int32_t HostDiscNumber(std::string_view s)
{
    // from_chars does not skip leading blanks itself, so they are removed here.
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    std::int32_t n = 0;
    const auto [pEnd, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // "1/2" stops at the slash and gives 1. "-1" parses but fails n > 0, and a number too large
    // for 32 bits sets ec, so both give 0.
    return ec == std::errc() && pEnd != s.data() && n > 0 ? n : 0;
}

bool FileGetImageData(const MJFilePtr& p, std::string& strData)
{
    // Cleared before the null check, so no bytes from an earlier call remain even when that check
    // throws.
    strData.clear();
    MJFile& file = Checked(p);
    // MJImageData is not a base of MJFile, so only a dynamic_cast can find it on the object. Its
    // answer is final: when it has no picture, the temporary file route is not tried.
    if (auto* pData = dynamic_cast<MJImageData*>(&file))
        return pData->GetImageData(strData) && !strData.empty();
    const std::string strTemp = file.GetImageFile(2);
    if (strTemp.empty())
        return false;
    std::optional<std::string> bytes = FileSystem::ReadFile(strTemp, FileSystem::kMaxPictureBytes);
    // The temporary file belongs to this caller, so it is removed before the result is examined; a
    // failed or empty read then leaves no file behind.
    std::remove(strTemp.c_str());
    if (!bytes || bytes->empty())
        return false;
    strData = std::move(*bytes);
    return true;
}

// The first non-null file stands for the whole list, which relies on all files coming from one
// host. It is handed the list as given, null entries included, so an implementation has to expect
// them.
void FilesPrefetchImages(const std::vector<MJFilePtr>& vecFiles)
{
    for (const MJFilePtr& pFile : vecFiles)
        if (pFile) {
            if (auto* pPrefetch = dynamic_cast<MJImagePrefetch*>(pFile.get()))
                pPrefetch->PrefetchImages(vecFiles);
            // Leaves after the first real file whether or not it offers prefetching; going on
            // would repeat the same request for each file.
            return;
        }
}
