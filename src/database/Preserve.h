#pragma once
// A rebuild that keeps the user's marks: the albums of the previous database
// file are read before the new file replaces it, and each new album that is
// the same album as an old one takes its Rank, Favourite and New (with its
// date). Albums that match nothing can be marked New.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a previous database file says of one album.
struct CPreviousAlbum {
    std::int32_t lId = 0;
    std::uint32_t dwFlags = 0;
    std::int32_t lRank = 0;
    std::int32_t lNewDate = 0;
    std::string strRawName;
    std::string strAlbumPath;
    std::string strArtist;               // the artist's displayed name
    std::vector<std::string> vecPaths;   // its tracks' paths
};

// Reads the albums of a database file without a host (its files need not
// exist any more). False with the reason when the file cannot be read or is
// damaged; vecAlbums is then empty.
bool ReadPreviousAlbums(const std::string& strPath, std::vector<CPreviousAlbum>& vecAlbums, std::string& strError);

// One new album to match: its id, name, folder, artist and track paths,
// viewed in texts that outlive the match.
struct CMatchAlbum {
    std::int32_t lId = 0;
    std::string_view strRawName;
    std::string_view strAlbumPath;
    std::string_view strArtist;
    std::vector<std::string_view> vecPaths;
};

// Pairs new albums with old ones, one to one, the strongest evidence first:
// (a) the most shared track paths, at least half of the new album's tracks
//     (or of the old album's: albums merged into one);
// (b) the same folder and album name (ignoring case);
// (c) the most shared file names (the last part of the path), at least half,
//     with an old album of the same name (ignoring case);
// (d) the same album name, artist and track count, when exactly one old
//     album left has them.
// Ties go to the lower album id; both lists are in ascending id. The result
// holds, for each new album, the index of its old album in vecOld, or -1.
std::vector<int> MatchAlbums(const std::vector<CMatchAlbum>& vecNew, const std::vector<CPreviousAlbum>& vecOld);

struct PreserveCounts {
    int nKept = 0;    // albums that took an old album's marks
    int nMarked = 0;  // albums marked New as added since the last build
};

// Gives the albums of the tables the marks of their old albums; with
// bMarkNew every album that matched none gets AF_NEW and lToday.
PreserveCounts PreserveAlbumMarks(const std::vector<CPreviousAlbum>& vecOld, bool bMarkNew, std::int32_t lToday);
