#pragma once
// The pictures audio files carry in their tags, read with TagLib: the
// embedded host's, and the MPD host's when MPD's music folder is readable
// here (MPD itself passes on no picture of an APE tag).

#include <string>

namespace TagLib {
class File;
namespace ID3v2 {
class Tag;
}
} // namespace TagLib

namespace EmbeddedPictures {

// Call once before reading tags on several threads at once.
void PrepareThreads();

// The ID3v2 tag of a kind of file that may hold one; null when it has none.
TagLib::ID3v2::Tag* Id3v2Of(TagLib::File* pFile);

// The embedded front cover (else the first picture); false when none.
// *pbReadable: whether TagLib could open the file at all.
bool FrontCover(const std::string& strPath, std::string& strData, std::string& strMimeType,
                bool* pbReadable = nullptr);

// The same written to a temporary file the caller deletes; "" when none.
// Throws HostError when the file cannot be written.
std::string FrontCoverFile(const std::string& strPath, bool* pbReadable = nullptr);

} // namespace EmbeddedPictures
