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

// Encodes one clip of the given format (extension) with GStreamer.
// Throws std::runtime_error when the encoder is missing.
std::string EncodeClip(const std::string& strFormat, int nClipMs);

// A small JPEG picture of one colour, made with our own code.
std::string MakeJpeg(std::uint32_t nRgb, int nSize);

} // namespace MkLibrary
