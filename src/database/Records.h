#pragma once
// The album database in memory: tracks, albums and artists, each table an
// ordered map from id to the owned record, walked in ascending id.
//
// Links: every track of an album points back to it (m_pAlbum); every album
// points to its artist (m_pArtist) and is in that artist's m_mapAlbums. The
// album and artist maps of the records do not own.

#include "host/api/HostApi.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class CTrack;
class CAlbum;
class CArtist;

// ---- Album flag bits (m_dwFlags) ------------------------------------------

inline constexpr std::uint32_t AF_SAMENAME = 0x01;      // name stored once
inline constexpr std::uint32_t AF_ARTWORK = 0x02;       // artwork found
inline constexpr std::uint32_t AF_NEW = 0x04;           // marked New (m_lNewDate)
inline constexpr std::uint32_t AF_FAVOURITE = 0x08;
inline constexpr std::uint32_t AF_COMPILATION = 0x10;   // artist "(Various)"
inline constexpr std::uint32_t AF_INTERNALIMAGE = 0x20; // host's embedded picture

// The displayed forms of names.
inline constexpr const char* UNASSIGNED_NAME = "(Unassigned)";
inline constexpr const char* VARIOUS_NAME = "(Various)";

// Displayed-name rule: an empty raw name shows as "(Unassigned)".
inline std::string DisplayedName(const std::string& strRawName)
{
    return strRawName.empty() ? std::string(UNASSIGNED_NAME) : strRawName;
}

// ---- CTrack -----------------------------------------------------------------

class CTrack {
public:
    std::int32_t m_lId = 0;
    std::uint32_t m_dwFlags = 0;        // reserved, written as 0
    std::int32_t m_lAlbumId = -1;       // as stored in the file; the link is m_pAlbum
    std::uint32_t m_dwFileOffset = 0;   // record offset in the file it was read from
    MJFilePtr m_pMJFile;                // one reference to the host's file
    std::string m_strFilename;          // full path, bytes as the host has them
    CAlbum* m_pAlbum = nullptr;
};

// ---- CAlbum -----------------------------------------------------------------

// An opaque tree item handle of the album trees (null = none).
using TreeItemHandle = void*;

// The album's items in one album tree, under each of its three groupings.
struct AlbumTreeItems {
    TreeItemHandle m_hArtistAlbums = nullptr;
    TreeItemHandle m_hGenre = nullptr;
    TreeItemHandle m_hRank = nullptr;
};

// Columns of the display-text cache (and of the album list).
enum AlbumColumn {
    COL_ALBUM = 0,
    COL_ARTIST = 1,
    COL_TRACKS = 2,
    COL_DURATION = 3,
    COL_MINBITRATE = 4,
    COL_MAXBITRATE = 5,
    COL_BITRATEMATCH = 6,
    COL_GENRE = 7,
    COL_YEAR = 8,
    COL_TYPE = 9,
    COL_RANK = 10,
    COL_FAVOURITE = 11,
    COL_NEW = 12,
    COL_COMPILATION = 13,
    COL_PATH = 14,
    COL_ARTWORK = 15,
    ALBUM_COLUMNS = 16
};

// The 16 display texts of an album in one block: one allocation instead of
// sixteen strings, most of them copies of the album's own fields, for every
// album of the library. Empty until assigned.
class CDisplayTexts {
public:
    CDisplayTexts() = default;
    CDisplayTexts(const CDisplayTexts& other) { *this = other; }
    CDisplayTexts(CDisplayTexts&&) noexcept = default;
    CDisplayTexts& operator=(const CDisplayTexts& other);
    CDisplayTexts& operator=(CDisplayTexts&&) noexcept = default;

    std::string_view operator[](std::size_t nColumn) const
    {
        if (!m_pBlock || nColumn >= ALBUM_COLUMNS)
            return {};
        const std::uint32_t* pEnds = m_pBlock.get();
        const std::uint32_t nStart = nColumn == 0 ? 0 : pEnds[nColumn - 1];
        return {Chars() + nStart, pEnds[nColumn] - nStart};
    }
    static constexpr std::size_t size() { return ALBUM_COLUMNS; }
    void Assign(const std::array<std::string_view, ALBUM_COLUMNS>& aTexts);

private:
    // The end offset of each text, then the texts one after the other.
    const char* Chars() const { return reinterpret_cast<const char*>(m_pBlock.get() + ALBUM_COLUMNS); }
    std::unique_ptr<std::uint32_t[]> m_pBlock;
    std::size_t m_nWords = 0;
};

class CAlbum {
public:
    std::int32_t m_lId = 0;
    std::uint32_t m_dwFlags = 0;
    std::uint32_t m_dwFileOffset = 0;   // record offset, for the in-place rewrite
    std::string m_strName;              // raw name or "(Unassigned)"
    std::string m_strRawName;           // as the host reports it, may be empty
    std::string m_strType;
    std::int32_t m_lMinBitrate = 0;
    std::int32_t m_lMaxBitrate = 0;
    std::int32_t m_lYear = 0;           // 0 none, -1 differing years
    CArtist* m_pArtist = nullptr;
    std::map<std::int32_t, CTrack*> m_mapTracks;  // not owning
    std::string m_strAlbumPath;         // folder of the lowest-id track
    std::string m_strImagePath;
    std::uint32_t m_dwImageSize = 0;    // size of an embedded picture, 0 = none
    // The embedded picture's bytes as read from the file; empty = none. The
    // picture loader takes them (and leaves this empty).
    std::vector<unsigned char> m_hGlobalThumbnail;
    std::array<AlbumTreeItems, 4> m_aTreeItems{};
    std::string m_strGenre;             // genre, "(Unassigned)" or "(Various)"
    std::int32_t m_nImageIndex = -1;    // index in the artwork image lists
    std::int32_t m_lDuration = 0;       // seconds
    std::int32_t m_lRank = 0;           // 0 = not ranked
    std::int32_t m_lNewDate = 0;        // YYYYMMDD, 0 = none
    bool m_bDisplayValid = false;
    CDisplayTexts m_astrDisplay;
    // Place in the sorts' copy of the table (SortAlbums); valid only while
    // that copy holds this album there.
    std::uint32_t m_nTableIndex = UINT32_MAX;

    std::int32_t TrackCount() const { return static_cast<std::int32_t>(m_mapTracks.size()); }
};

// ---- CArtist ----------------------------------------------------------------

class CArtist {
public:
    std::int32_t m_lId = 0;
    std::uint32_t m_dwFlags = 0;        // only AF_SAMENAME
    std::uint32_t m_dwFileOffset = 0;
    std::string m_strName;              // raw name or "(Unassigned)"
    std::string m_strRawName;           // host artist text, "(Various)" or empty
    std::map<std::int32_t, CAlbum*> m_mapAlbums;  // not owning
    bool m_bComplete = false;           // every album has AF_ARTWORK
};

// ---- The three tables -------------------------------------------------------

using CTrackTable = std::map<std::int32_t, std::unique_ptr<CTrack>>;
using CAlbumTable = std::map<std::int32_t, std::unique_ptr<CAlbum>>;
using CArtistTable = std::map<std::int32_t, std::unique_ptr<CArtist>>;

// The one instance of each. Written only by the build, the load and the
// clearing, while no view reads them.
extern CTrackTable g_mapTracks;
extern CAlbumTable g_mapAlbums;
extern CArtistTable g_mapArtists;

// ---- Lookups and removals -------------------------------------------------

CTrack* FindTrack(std::int32_t lId);
CAlbum* FindAlbum(std::int32_t lId);
CArtist* FindArtist(std::int32_t lId);

// First artist in id order whose displayed name equals the displayed form of
// strName, ignoring case.
CArtist* FindArtistByName(const std::string& strName);

// The track whose host path equals the given file's path exactly; the given
// file reference is released in every case.
CTrack* FindTrackByFile(MJFilePtr pMJFile);

// The album's lowest-id track, or null.
CTrack* GetFirstTrack(const CAlbum& album);

// Fills the 16 display texts unless they are valid.
void FillDisplayTexts(CAlbum& album);
// The sorts' orders of the table by text are made again at their next use
// (the table or an album's texts changed).
extern std::atomic<std::uint64_t> g_nAlbumOrderStamp;
inline void ChangedAlbumOrder() { ++g_nAlbumOrderStamp; }
inline void InvalidateDisplayTexts(CAlbum& album)
{
    album.m_bDisplayValid = false;
    ChangedAlbumOrder();
}

// Removes the album with its tracks; an artist left without albums goes too.
void RemoveAlbum(std::int32_t lId);

// Destroys all records. Unless bKeepLoader is set the picture loader is
// stopped first; the panes are told to drop their contents with the same
// flag.
void ClearDatabase(bool bKeepLoader);
// For a process that ends once its work is done: while set, ClearDatabase
// empties the tables without freeing their records one by one; the
// records go with the process.
void LeaveClearedRecordsToExit(bool bLeave);

// The album's tracks by disc, then track number (ties in id order); with
// "SortTracksByLocation" on, by disc, then path ignoring case, then track
// number.
void GetAlbumTracks(const CAlbum& album, std::vector<CTrack*>& vecTracks);
// The same with the setting given.
void GetAlbumTracks(const CAlbum& album, std::vector<CTrack*>& vecTracks, bool bSortByLocation);

// One row of the track details list.
struct TrackDetailRow {
    const char* szLabel;
    std::string strValue;
};

// The 18 rows of a track's details ("Artist:" ... "Bitrate:"), values read
// from its host file. The comment, lyrics, notes and custom rows (6, 7, 8,
// 11, 12, 13) come from fnCachedText(row) when it is given (the track text
// cache of the details pane). A missing file gives empty values.
std::vector<TrackDetailRow> GetTrackDetails(const MJFilePtr& pMJFile,
                                            const std::function<std::string(int nRow)>& fnCachedText = {});

// The rows that change when the track is played, and their values.
inline constexpr int TRACK_ROW_LASTPLAYED = 4;
inline constexpr int TRACK_ROW_PLAYCOUNT = 5;
std::string TrackDetailValue(const MJFilePtr& pMJFile, int nRow);

// True for the columns compared as numbers (2, 3, 4, 5, 6, 8, 10, 11, 12, 13).
bool IsNumericColumn(int nColumn);
// The number an album yields for a column when compared as a number.
std::int64_t AlbumColumnNumber(const CAlbum& album, int nColumn);

// Sorts album links by one column, as text ignoring case (the byte order of
// the folded texts) or as a number, ascending or descending; albums with
// equal keys keep the order of their ids in either direction. Albums of the
// table sort by text through orders made once per column (see
// ChangedAlbumOrder); others fold their texts at each sort, to the same order.
void SortAlbums(std::vector<CAlbum*>& vecAlbums, int nColumn, bool bNumeric, bool bAscending);
void SortAlbums(std::deque<CAlbum*>& dqAlbums, int nColumn, bool bNumeric, bool bAscending);

// Today's date in coordinated universal time as YYYYMMDD, for New marks.
std::int32_t TodayNewDate();

// Text of a New date (YYYYMMDD) in the user's long date format; "" for 0.
std::string FormatNewDate(std::int32_t lDate);
