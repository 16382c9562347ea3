#pragma once
// The include rule of the source tree: a file includes from its own folder
// and from folders in lower layers only. And the libraries link without a
// cycle, and no file grows past what one reader can hold in mind.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace IncludeLayers {

// The folder a file or include path belongs to: "host/<name>" for the
// hosts, else its first path part. Empty when it is none of the layers.
std::string FolderOf(const std::string& strRelativePath);

// Whether a file in folder strFrom may include a file of folder strTo.
bool MayInclude(const std::string& strFrom, const std::string& strTo);

// Every #include "..." under root that points up the layers (or across to
// a sibling), as "file:line: includes \"x\" (folder a may not include b)".
std::vector<std::string> UpwardIncludes(const std::filesystem::path& root);

// The targets the CMakeLists.txt files under root define (add_library,
// add_executable), each with the targets of the tree it links
// (target_link_libraries; keywords and outside libraries left out).
std::map<std::string, std::set<std::string>> LinkGraph(const std::filesystem::path& root);

// A cycle of the graph as its targets in link order, the first one again at
// the end ("a", "b", "a"); empty when there is none.
std::vector<std::string> LinkCycle(const std::map<std::string, std::set<std::string>>& graph);

// Every call of an image decoder, or include of one, in the files of the
// given folders under root (comments aside), as "file:line: name". The
// names: Qt's readers and decoding loads, and the artwork layer's decoding,
// picture reading and thumbnail making (artwork/ArtworkLists.h,
// artwork/ArtworkState.h, artwork/JpegDecoder.h).
std::vector<std::string> DecodingCalls(const std::filesystem::path& root, const std::vector<std::string>& vecFolders);

// The longest a file of the source tree may be.
constexpr int kMaxFileLines = 1500;

// Every file under root longer than nMaxLines, as "file: N lines".
std::vector<std::string> LongFiles(const std::filesystem::path& root, int nMaxLines);

} // namespace IncludeLayers
