#pragma once
// One catalogue entry: what the tags say and what belongs to the user.

#include <cstdint>
#include <optional>
#include <string>

struct LocalTags {
    std::string strArtist, strAlbum, strTitle, strGenre, strComment, strLyrics;
    std::string astrCustom[3];
    std::int32_t nYear = 0;
    std::int32_t nTrack = 0;
    std::int32_t nDuration = 0;  // whole seconds
    std::int32_t nBitrate = 0;   // kbit/s
    std::int32_t nRating = 0;    // 0..5
};

struct LocalTrack {
    std::string strPath;         // bytes as the file system has them
    std::string strType;         // "MP3", from the extension
    std::int64_t nSize = 0;
    std::int64_t nMtime = 0;     // nanoseconds since the epoch
    bool bAudio = false;         // false: TagLib cannot open it; left out
    LocalTags tags;
    // The user's own fields; a rescan never touches them.
    std::int32_t nPlayCount = 0;
    std::int64_t nLastPlayed = 0;                 // seconds since the epoch, 0 = never
    std::optional<std::int32_t> nUserRating;      // set: overrides the tag
    std::optional<std::string> astrUserCustom[3]; // set: overrides the tag
    std::string strNotes;
    std::uint64_t nScanMark = 0;  // the scanner's own bookkeeping
};

// "MP3" for ".../x.mp3"; "" without an extension.
std::string LocalFileType(const std::string& strPath);
