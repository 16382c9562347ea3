#pragma once
// Artwork search of the build: finds each album's picture file from the
// "ArtworkDirectories" patterns and test-decodes it.

#include "database/Records.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The default of the Database setting "ArtworkDirectories".
inline constexpr const char* DEFAULT_ARTWORK_DIRECTORIES =
    "<MJArtworkDir>/<Artist> - <Album>.jpg\t<AlbumPath>/folder.jpg\t<AlbumPath>/*front*.jpg";

// Progress of the search: album i (0-based) of n, for LogProgress.
using ArtworkProgress = std::function<void(std::int32_t i, std::int32_t n)>;

// Searches artwork for every album of the table in id order. Sets AF_ARTWORK
// / AF_INTERNALIMAGE and m_strImagePath. Returns the number of albums given
// AF_ARTWORK (0 at once for no albums). Host failures propagate as HostError.
std::int32_t SearchArtwork(const CAlbumTable& mapAlbums,
                           const std::string& strArtworkDirectories,
                           const std::string& strMJArtworkDir,
                           const ArtworkProgress& fnProgress = {});
// The same over albums given in the order to search.
std::int32_t SearchArtwork(const std::vector<CAlbum*>& vecAlbums,
                           const std::string& strArtworkDirectories,
                           const std::string& strMJArtworkDir,
                           const ArtworkProgress& fnProgress = {});

// One album's search; true when it was given AF_ARTWORK.
bool SearchAlbumArtwork(CAlbum& album, const std::string& strArtworkDirectories,
                        const std::string& strMJArtworkDir);

// Checks a picture the search found: strPath is a picture file, or, when
// strAudioFile is not empty, strData holds the bytes of that audio file's
// internal picture (the answer is not used then). May run on several
// threads at once. The default
// test-decodes with LoadPictureFromFile; the artwork layer puts in one that
// also makes the thumbnails. The maker is called once per search, so what a
// check needs to know (the sizes to make) is worked out once, not per album.
// bBuild: the maker is called for a whole build's search, not one album.
using ArtworkPictureCheck =
    std::function<bool(const std::string& strPath, const std::string& strAudioFile, const std::string& strData)>;
using ArtworkPictureCheckMaker = std::function<ArtworkPictureCheck(bool bBuild)>;
void SetArtworkPictureCheck(ArtworkPictureCheckMaker fnMakeCheck);
// The check in use, for one file.
bool CheckPicture(const std::string& strPath);

// The parent of an album folder that is a disc folder ("CD1", "CD 2",
// "Disc 01", "Disk2", ignoring case); "" for any other folder.
std::string DiscFolderParent(const std::string& strAlbumPath);

class QImage;
class QImageReader;
// Reads the reader's picture; false also when the decoder had to make up
// part of it (a JPEG whose header is whole but whose data is broken or cut
// short decodes with grey filling in).
bool ReadWholePicture(QImageReader& reader, QImage& image);

// Test-decodes the picture file at strPath (bytes, never re-encoded).
bool LoadPictureFromFile(const std::string& strPath);
// Test-decodes a picture held in memory.
bool LoadPictureFromMemory(const void* pData, std::size_t nSize);
