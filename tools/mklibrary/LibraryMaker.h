#pragma once
// Writes a deterministic library of small real audio files for tests,
// benchmarks and the demo. One template clip per format is encoded with
// GStreamer; every track is a copy of it tagged in memory with TagLib.

#include <cstdint>
#include <string>
#include <vector>

namespace MkLibrary {

struct Options {
    int nAlbums = 10;
    int nTracksPerAlbum = 10;
    std::uint32_t nSeed = 1;
    int nClipMs = 1000;       // length of every clip
    int nThreads = 0;         // 0: number of cores
    bool bDamaged = true;     // add a few damaged files
    bool bOddNames = true;    // add one file whose name is not valid UTF-8
    // Tag every track with its album's artist as album artist, and the
    // tracks of compilations as such.
    bool bAlbumTags = false;
    // Add the albums of AlbumTagCases in the first format.
    bool bAlbumTagCases = false;
    // Formats to use, by extension; empty: the standard rotation.
    std::vector<std::string> vecFormats;
};

struct Album {
    std::string strFolder;    // relative to the library folder
    std::string strArtist;    // album artist; "" when the tag is missing
    std::string strAlbum;     // "" when the tag is missing
    std::string strFormat;    // extension, lower case
    std::string strGenre;
    int nYear = 0;
    int nTracks = 0;
    int nDiscs = 1;
    bool bCompilation = false;
    // "folder.jpg", "front" (a *Front*.JPG file), "embedded" or "none".
    std::string strCover;
};

struct Track {
    std::string strPath;      // relative to the library folder
    int nAlbum = 0;           // index in Result::vecAlbums
    std::string strArtist, strTitle, strAlbum, strGenre, strComment, strLyrics;
    std::string strCustom1;
    std::string strAlbumArtist;  // "" = no album-artist tag
    std::string strDisc;         // the disc tag as written; "" = nDisc when above 0
    bool bCompilation = false;   // a compilation tag of 1
    int nYear = 0, nTrack = 0, nDisc = 0, nRating = 0;  // rating 0..5
    bool bEmbeddedCover = false;
};

struct Result {
    std::vector<Album> vecAlbums;
    std::vector<Track> vecTracks;
    std::vector<std::string> vecDamaged;  // relative paths
    std::string strOddName;               // relative path of the non-UTF-8 file, or ""
};

// The library plan without writing anything (deterministic for a seed).
Result Plan(const Options& options);

// Writes the library into strDir (created when missing) and its manifest
// ".sleevery-manifest.tsv". Throws std::runtime_error on failure.
Result Make(const std::string& strDir, const Options& options);
// Writes a plan made by Plan or AlbumTagCases (clip length, threads and
// seed from options).
void Write(const std::string& strDir, const Result& plan, const Options& options);

// Albums tagged as tag editors driven by a release database tag them, in
// one format, each album of vecAlbums as a user expects it built:
//  - "Discovery" by album artist Daft Punk, one track "Daft Punk feat.
//    Romanthony";
//  - the compilation "Now 56" in CD1/ and CD2/, album artist "Various
//    Artists", compilation 1, discs "1/2" and "2/2", numbers 1-3 on each,
//    Kylie Minogue on both discs;
//  - "Greatest Hits" by Queen (one track "Queen & David Bowie") and by ABBA;
//  - "Summer Mix", flagged only by its compilation tag, two discs in one
//    folder;
//  - one file without any tag ("Loose/untitled take").
// Folders begin with strPrefix.
Result AlbumTagCases(const std::string& strFormat, const std::string& strPrefix = {});

// Encodes one clip of the given format (extension) with GStreamer.
// Throws std::runtime_error when the encoder is missing.
std::string EncodeClip(const std::string& strFormat, int nClipMs);

// A small JPEG picture of one colour, made with our own code.
std::string MakeJpeg(std::uint32_t nRgb, int nSize);

} // namespace MkLibrary
