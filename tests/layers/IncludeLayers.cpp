/*
 * Checks a source tree by reading its text, without compiling it: includes that go against the
 * layer order, link cycles between CMake targets, picture decoding in given folders, and files
 * that are too long. The include check turns paths into layer folders and judges each pair by one
 * table of numbers. The link check first builds a graph from the CMakeLists.txt files and then
 * searches it depth first. The checks keep no state between calls, and those that report places in
 * the tree return sorted lines, empty when nothing was found.
 */
#include "layers/IncludeLayers.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>

namespace IncludeLayers {
namespace {

// Top to bottom; a folder may include only from folders with a higher
// number. database and tokens share a layer and may include each other;
// core and the hosts are siblings, as are the hosts among themselves;
// host/pictures lies below the hosts that read files.
const std::map<std::string, int>& Layers()
{
    // Only the order of the numbers counts, not their distance. The keys also decide which folders
    // are checked at all: a folder not entered here has no layer, and includes from it or to it
    // are passed over.
    static const std::map<std::string, int> s_layers = {
        {"app", 1},          {"plugin", 2},       {"dialogs", 3},   {"views", 4},
        {"controls", 5},     {"artwork", 6},      {"database", 7},  {"tokens", 7},
        {"core", 8},         {"host/listing", 9}, {"host/local", 9}, {"host/mpd", 9},
        {"host/pictures", 10}, {"host/api", 11},  {"platform", 12},
    };
    return s_layers;
}

// True for host/pictures as well, so core may include neither the hosts nor it, only host/api.
bool IsHost(const std::string& strFolder)
{
    return strFolder.rfind("host/", 0) == 0 && strFolder != "host/api";
}

} // namespace

// Works on the path of a file and on the text of an include alike. "views/Grid.cpp" gives "views"
// and "host/mpd/Queue.h" gives "host/mpd"; "Grid.h", "host/Queue.h" and folders without a layer
// give "".
std::string FolderOf(const std::string& strRelativePath)
{
    const std::size_t nSlash = strRelativePath.find('/');
    if (nSlash == std::string::npos)
        return {};
    std::string strFolder = strRelativePath.substr(0, nSlash);
    if (strFolder == "host") {
        const std::size_t nNext = strRelativePath.find('/', nSlash + 1);
        if (nNext == std::string::npos)
            return {};
        strFolder = strRelativePath.substr(0, nNext);
    }
    return Layers().count(strFolder) ? strFolder : std::string();
}

// Both names must be keys of Layers(), otherwise at() throws. A non-empty result of FolderOf()
// meets that.
bool MayInclude(const std::string& strFrom, const std::string& strTo)
{
    // Has to come before the comparison of layers, which would refuse a host folder its own
    // headers.
    if (strFrom == strTo)
        return true;
    const auto& layers = Layers();
    const int nFrom = layers.at(strFrom);
    const int nTo = layers.at(strTo);
    // Of the folders on a common layer only database and tokens may mix; host/local and host/mpd,
    // both 9, may not.
    if (nFrom == nTo)
        return nFrom == layers.at("database");
    // By numbers alone core (8) could include host/mpd (9), so this exception must come before the
    // general rule.
    if (strFrom == "core" && IsHost(strTo))
        return false;
    return nTo > nFrom;
}

std::vector<std::string> UpwardIncludes(const std::filesystem::path& root)
{
    // Only the quoted form is matched, so system headers in angle brackets are left out. The raw
    // string needs its own delimiter because the pattern itself contains a closing bracket
    // followed by a quote.
    static const std::regex s_include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> vecFound;
    std::vector<std::filesystem::path> vecFiles;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            vecFiles.push_back(entry.path());
    // The directory iterator gives no particular order; sorting makes the report the same on each
    // run.
    std::sort(vecFiles.begin(), vecFiles.end());
    for (const std::filesystem::path& file : vecFiles) {
        const std::string strRelative = std::filesystem::relative(file, root).generic_string();
        const std::string strFrom = FolderOf(strRelative);
        if (strFrom.empty())
            continue;
        std::ifstream in(file);
        std::string strLine;
        for (int nLine = 1; std::getline(in, strLine); ++nLine) {
            std::smatch match;
            if (!std::regex_search(strLine, match, s_include))
                continue;
            const std::string strTo = FolderOf(match[1].str());
            // An include without a known folder, such as a bare file name, cannot be placed in a
            // layer and is skipped.
            if (strTo.empty() || MayInclude(strFrom, strTo))
                continue;
            vecFound.push_back(strRelative + ":" + std::to_string(nLine) + ": includes \"" +
                               match[1].str() + "\" (" + strFrom + " may not include " + strTo + ")");
        }
    }
    return vecFound;
}

namespace {

// The text with CMake's comments (from '#' to the line's end) taken out.
std::string WithoutComments(const std::string& strText)
{
    std::string strOut;
    bool bComment = false;
    for (char c : strText) {
        // The newline ends the comment before the test below, so it is kept and the words of two
        // lines do not run together.
        if (c == '\n')
            bComment = false;
        else if (c == '#')
            bComment = true;
        if (!bComment)
            strOut += c;
    }
    return strOut;
}

} // namespace

std::map<std::string, std::set<std::string>> LinkGraph(const std::filesystem::path& root)
{
    // Takes the text up to the first closing bracket, over line breaks too. This is why comments
    // are removed beforehand: a bracket in one would cut the argument list short.
    static const std::regex s_command(R"re(\b(add_library|add_executable|target_link_libraries)\s*\(([^)]*)\))re");
    std::vector<std::filesystem::path> vecFiles;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().filename() == "CMakeLists.txt")
            vecFiles.push_back(entry.path());
    std::sort(vecFiles.begin(), vecFiles.end());
    std::set<std::string> setTargets;
    std::map<std::string, std::vector<std::string>> mapLinks;
    for (const std::filesystem::path& file : vecFiles) {
        std::ifstream in(file);
        const std::string strText = WithoutComments(std::string(std::istreambuf_iterator<char>(in), {}));
        for (std::sregex_iterator it(strText.begin(), strText.end(), s_command), end; it != end; ++it) {
            std::istringstream args((*it)[2].str());
            std::string strName, strArg;
            if (!(args >> strName))
                continue;
            if ((*it)[1] == "target_link_libraries") {
                while (args >> strArg)
                    mapLinks[strName].push_back(strArg);
            } else {
                setTargets.insert(strName);
            }
        }
    }
    // Only links to targets of the tree count: PUBLIC, Qt6::Core and the
    // like are not ours.
    std::map<std::string, std::set<std::string>> graph;
    // The bare access creates an empty entry, so a target without links is in the graph as well.
    for (const std::string& strTarget : setTargets)
        graph[strTarget];
    // Links are filtered only now, after all files are read, because a file may link to a target
    // that a later file declares.
    for (const auto& [strFrom, vecTo] : mapLinks)
        for (const std::string& strTo : vecTo)
            if (setTargets.count(strTo) && setTargets.count(strFrom))
                graph[strFrom].insert(strTo);
    return graph;
}

// The result begins and ends with the same target, and is empty when there is no cycle. With links
// a to b, b to c and c to b it is b, c, b: the way in, a, is cut off.
std::vector<std::string> LinkCycle(const std::map<std::string, std::set<std::string>>& graph)
{
    // Depth first; a target met again while it is on the path closes a cycle.
    std::map<std::string, int> mapState;  // 1 on the path, 2 done
    std::vector<std::string> vecPath;
    std::vector<std::string> vecCycle;
    // A std::function, since the lambda has to call itself by name. True means that a cycle was
    // found, and it ends the search at all levels at once.
    std::function<bool(const std::string&)> visit = [&](const std::string& strTarget) {
        mapState[strTarget] = 1;
        vecPath.push_back(strTarget);
        auto it = graph.find(strTarget);
        if (it != graph.end())
            for (const std::string& strTo : it->second) {
                // The map gives 0 for a target not met before, which stands for not visited.
                if (mapState[strTo] == 1) {
                    vecCycle.assign(std::find(vecPath.begin(), vecPath.end(), strTo), vecPath.end());
                    vecCycle.push_back(strTo);
                    return true;
                }
                if (mapState[strTo] == 0 && visit(strTo))
                    return true;
            }
        vecPath.pop_back();
        // A finished target is not entered again. Two targets that both link to a third are
        // therefore no cycle: at the second meeting its state is 2, not 1.
        mapState[strTarget] = 2;
        return false;
    };
    // Starting from each unvisited target also reaches parts of the graph that are not linked to
    // the first.
    for (const auto& [strTarget, setTo] : graph)
        if (mapState[strTarget] == 0 && visit(strTarget))
            return vecCycle;
    return {};
}

namespace {

// C++ text without its comments, line breaks kept so lines still count.
std::string WithoutCppComments(const std::string& strText)
{
    std::string strOut;
    strOut.reserve(strText.size());
    for (std::size_t i = 0; i < strText.size(); ++i) {
        if (strText.compare(i, 2, "//") == 0) {
            // Stops on the newline, which is added back below; the loop's own step then moves past
            // it.
            while (i < strText.size() && strText[i] != '\n')
                ++i;
            if (i < strText.size())
                strOut += '\n';
        } else if (strText.compare(i, 2, "/*") == 0) {
            const std::size_t nEnd = strText.find("*/", i + 2);
            const std::size_t nStop = nEnd == std::string::npos ? strText.size() : nEnd + 2;
            // Leaves as many newlines as the comment held, so a comment over three lines leaves
            // two.
            strOut.append(
                static_cast<std::size_t>(std::count(strText.begin() + static_cast<std::ptrdiff_t>(i),
                                                    strText.begin() + static_cast<std::ptrdiff_t>(nStop), '\n')),
                '\n');
            // One less than the end, because the loop adds one before the next round.
            i = nStop - 1;
        } else {
            strOut += strText[i];
        }
    }
    return strOut;
}

} // namespace

std::vector<std::string> DecodingCalls(const std::filesystem::path& root, const std::vector<std::string>& vecFolders)
{
    // The word boundaries keep longer names out: "ReadPicture" matches, "ReadPictures" does not.
    // The header names stand outside them, as they begin and end with a quote.
    static const std::regex s_reDecoding(
        R"(\b(QImageReader|loadFromData|fromData|DecodePicture\w*|DecodeJpeg|AddPictureFrom\w+|ThumbnailsFrom\w+|)"
        R"(LoadPictureFrom\w+|ReadPictureFile|ReadPicture)\b|"artwork/(JpegDecoder|ArtworkState)\.h")");
    std::vector<std::string> vecFound;
    for (const std::string& strFolder : vecFolders) {
        const std::filesystem::path folder = root / strFolder;
        // A folder that is not there adds nothing; without this test the iterator would throw.
        if (!std::filesystem::is_directory(folder))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path());
            std::stringstream ss;
            ss << in.rdbuf();
            // Names in comments do not count, and the line numbers still fit the file because the
            // line breaks were kept.
            std::istringstream lines(WithoutCppComments(ss.str()));
            std::string strLine;
            for (int nLine = 1; std::getline(lines, strLine); ++nLine)
                for (auto it = std::sregex_iterator(strLine.begin(), strLine.end(), s_reDecoding);
                     it != std::sregex_iterator(); ++it)
                    vecFound.push_back(std::filesystem::relative(entry.path(), root).generic_string() + ":" +
                                       std::to_string(nLine) + ": " + it->str());
        }
    }
    std::sort(vecFound.begin(), vecFound.end());
    return vecFound;
}

// A file of exactly nMaxLines passes. Blank lines and comments count, and so does a last line
// without a newline.
std::vector<std::string> LongFiles(const std::filesystem::path& root, int nMaxLines)
{
    std::vector<std::string> vecFound;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path());
        std::string strLine;
        int nLines = 0;
        while (std::getline(in, strLine))
            ++nLines;
        if (nLines > nMaxLines)
            vecFound.push_back(std::filesystem::relative(entry.path(), root).generic_string() + ": " +
                               std::to_string(nLines) + " lines");
    }
    std::sort(vecFound.begin(), vecFound.end());
    return vecFound;
}

} // namespace IncludeLayers
