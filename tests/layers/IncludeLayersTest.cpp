/*
 * Runs the include, link, length and decoding checks twice over: on the real source tree, where a
 * finding fails the test and is printed, and on small trees written below the temp folder, where
 * the exact findings are known. The path of the real tree is joined from SLEEVERY_SOURCE_DIR by
 * literal concatenation, so that macro must be a string literal. A made-up tree has the process id
 * in its folder name, so that two runs at once do not share it, and is removed before it is
 * written and again once the checks have read it.
 */
#include "layers/IncludeLayers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace IncludeLayers;

namespace {

// Puts one finding on each line of a failure message; no findings give an empty string.
std::string Joined(const std::vector<std::string>& vec)
{
    std::string str;
    for (const std::string& s : vec)
        str += s + "\n";
    return str;
}

// The parent folders come first, since an ofstream creates the file but no folder. An existing
// file is replaced, and the cycle test below relies on that when it writes d/CMakeLists.txt a
// second time.
void WriteFile(const std::filesystem::path& path, const std::string& strText)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << strText;
}

} // namespace

TEST(IncludeLayers, NoFileOfTheSourceTreeIncludesUpward)
{
    const std::vector<std::string> vecFound = UpwardIncludes(SLEEVERY_SOURCE_DIR "/src");
    EXPECT_TRUE(vecFound.empty()) << "Includes that point up the layers:\n" << Joined(vecFound);
}

TEST(IncludeLayers, TheRuleOfEachPairOfFolders)
{
    struct Case {
        const char* szFrom;
        const char* szTo;
        bool bAllowed;
    };
    // The pairs have a direction: plugin may include views, views may not include plugin. Tokens
    // and database may include each other, so a plain ranking with one folder to a rank would fail
    // this table.
    const Case cases[] = {
        {"plugin", "views", true},     {"views", "plugin", false},   {"views", "dialogs", false},
        {"dialogs", "views", true},    {"controls", "views", false}, {"controls", "artwork", true},
        {"artwork", "views", false},   {"database", "artwork", false}, {"database", "tokens", true},
        {"tokens", "database", true},  {"database", "core", true},   {"core", "database", false},
        {"core", "host/local", false}, {"host/mpd", "core", false},  {"host/local", "host/mpd", false},
        {"host/mpd", "host/api", true}, {"core", "host/api", true},  {"host/api", "platform", true},
        {"platform", "host/api", false}, {"app", "host/mpd", true},  {"app", "plugin", true},
        {"host/mpd", "host/pictures", true}, {"host/local", "host/pictures", true},
        {"host/pictures", "host/api", true}, {"host/pictures", "host/local", false},
        {"host/api", "host/pictures", false}, {"core", "host/pictures", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MayInclude(c.szFrom, c.szTo), c.bAllowed) << c.szFrom << " -> " << c.szTo;
}

TEST(IncludeLayers, FoldersOfPaths)
{
    EXPECT_EQ(FolderOf("views/AlbumListCtrl.h"), "views");
    // Below host the second part counts too, or host/mpd and host/local could not be told apart as
    // siblings.
    EXPECT_EQ(FolderOf("host/api/HostApi.h"), "host/api");
    EXPECT_EQ(FolderOf("app/shell/main.cpp"), "app");
    // A bare file name has no folder part and gtest is no layer; both give the empty string.
    EXPECT_EQ(FolderOf("AlbumListCtrl.h"), "");
    EXPECT_EQ(FolderOf("gtest/gtest.h"), "");
}

TEST(IncludeLayers, AnUpwardIncludeIsNamedWithFileAndLine)
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("sleevery-layers-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    WriteFile(root / "views/Good.cpp", "#include \"views/Good.h\"\n#include \"controls/Widgets.h\"\n");
    WriteFile(root / "database/Bad.cpp", "// a record\n#include \"core/Services.h\"\n  #  include \"plugin/SleeveryMain.h\"\n");
    WriteFile(root / "host/mpd/Bad.cpp", "#include \"core/RegSettings.h\"\n");
    const std::vector<std::string> vecFound = UpwardIncludes(root);
    std::filesystem::remove_all(root);
    // An ASSERT, because the next lines index the vector.
    ASSERT_EQ(vecFound.size(), 2u) << Joined(vecFound);
    EXPECT_EQ(vecFound[0], "database/Bad.cpp:3: includes \"plugin/SleeveryMain.h\" (database may not include plugin)");
    EXPECT_EQ(vecFound[1], "host/mpd/Bad.cpp:1: includes \"core/RegSettings.h\" (host/mpd may not include core)");
}

TEST(LinkGraph, TheLibrariesOfTheSourceTreeLinkWithoutACycle)
{
    const auto graph = LinkGraph(SLEEVERY_SOURCE_DIR "/src");
    // The graph is read at all: a few links every build has.
    ASSERT_TRUE(graph.count("sleevery_database"));
    // at() throws for a target that is not in the graph, so a renamed library fails here too.
    EXPECT_TRUE(graph.at("sleevery_database").count("sleevery_tokens"));
    EXPECT_TRUE(graph.at("sleevery_tokens").count("sleevery_records"));
    EXPECT_TRUE(graph.at("sleevery_host_mpd").count("sleevery_hostapi"));
    // Joins the cycle as "a -> b -> a", so that the comparison with the empty string prints the
    // whole chain when it fails.
    std::string strCycle;
    for (const std::string& s : LinkCycle(graph))
        strCycle += (strCycle.empty() ? "" : " -> ") + s;
    EXPECT_EQ(strCycle, "") << "The libraries link in a cycle";
}

TEST(LinkGraph, ACycleIsFoundAndNamed)
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("sleevery-links-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    // The link call in the comment must not count, or a would also link c. The real call runs over
    // two lines, and its keywords and the names with "::" drop out, which leaves b alone.
    WriteFile(root / "a/CMakeLists.txt",
              "# a links b (not c: this is a comment) target_link_libraries(a c)\n"
              "add_library(a STATIC A.cpp)\ntarget_link_libraries(a PUBLIC b Qt6::Core\n  PRIVATE Threads::Threads)\n");
    WriteFile(root / "b/CMakeLists.txt", "add_library(b STATIC B.cpp)\ntarget_link_libraries(b PRIVATE c)\n");
    WriteFile(root / "c/CMakeLists.txt", "add_library(c OBJECT C.cpp)\ntarget_link_libraries(c PUBLIC d)\n");
    WriteFile(root / "d/CMakeLists.txt", "add_executable(d D.cpp)\n");
    auto graph = LinkGraph(root);
    EXPECT_EQ(graph["a"], std::set<std::string>{"b"});
    EXPECT_EQ(graph["b"], std::set<std::string>{"c"});
    EXPECT_EQ(graph["c"], std::set<std::string>{"d"});
    EXPECT_TRUE(graph["d"].empty());
    EXPECT_TRUE(LinkCycle(graph).empty());
    // The new link from d to b closes b, c, d, b. Target a leads into that cycle but is not on it,
    // so the answer must start at b although a comes first in the map.
    WriteFile(root / "d/CMakeLists.txt", "add_executable(d D.cpp)\ntarget_link_libraries(d PRIVATE b)\n");
    graph = LinkGraph(root);
    std::filesystem::remove_all(root);
    EXPECT_EQ(LinkCycle(graph), (std::vector<std::string>{"b", "c", "d", "b"}));
    // The shortest cycle is a target that links itself: x, x.
    EXPECT_TRUE(LinkCycle({{"x", {"x"}}}) == (std::vector<std::string>{"x", "x"}));
}

TEST(FileLength, NoFileOfTheSourceTreeIsLongerThanTheLimit)
{
    const std::vector<std::string> vecFound = LongFiles(SLEEVERY_SOURCE_DIR "/src", kMaxFileLines);
    EXPECT_TRUE(vecFound.empty()) << "Files to split:\n" << Joined(vecFound);
}

TEST(FileLength, AFileOverTheLimitIsNamedWithItsLength)
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("sleevery-long-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::string strText;
    // Eleven lines of five characters each. Dropping the first five characters leaves ten lines
    // for Short.cpp, which a limit of 10 still allows, just as a limit of 11 allows Long.cpp: the
    // length must exceed the limit.
    for (int i = 0; i < 11; ++i)
        strText += "line\n";
    WriteFile(root / "views/Long.cpp", strText);
    WriteFile(root / "views/Short.cpp", strText.substr(5));
    const std::vector<std::string> vecOverTen = LongFiles(root, 10);
    const std::vector<std::string> vecOverEleven = LongFiles(root, 11);
    std::filesystem::remove_all(root);
    EXPECT_EQ(vecOverTen, std::vector<std::string>{"views/Long.cpp: 11 lines"});
    EXPECT_TRUE(vecOverEleven.empty()) << Joined(vecOverEleven);
}

// Views and controls ask the artwork layer for pictures; they decode none.
TEST(DecodingCalls, NoViewOrControlDecodesAPicture)
{
    const std::vector<std::string> vecFound = DecodingCalls(SLEEVERY_SOURCE_DIR "/src", {"views", "controls"});
    EXPECT_TRUE(vecFound.empty()) << "Ask the artwork layer instead:\n" << Joined(vecFound);
}

TEST(DecodingCalls, EachCallIsNamedWithFileAndLine)
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("sleevery-decoding-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    WriteFile(root / "views/Pane.cpp", "#include \"artwork/ArtworkLists.h\"\n"
                                       "// DecodePicture in a comment is no call\n"
                                       "QImage a = DecodePicture(ba, QSize());\n"
                                       "/* QImageReader\n   over two lines */ int n = AddPictureFromFile(s);\n"
                                       "QImage b = QImage::fromData(ba); b.loadFromData(ba);\n"
                                       "ShrunkPicture c = ThumbnailsFromBytes(ba, geo); DecodePictureFor(ba, v);\n"
                                       "int nDecodePictures = 0;  // a longer name is another name\n");
    WriteFile(root / "controls/Box.h", "#include \"artwork/ArtworkState.h\"\n#include <QtGui/QImageReader>\n");
    // Has decoding calls too, but artwork is not in the list of folders passed, so none of them
    // may be reported.
    WriteFile(root / "artwork/Decode.cpp", "QImage a = DecodePicture(ba, QSize()); QImageReader r;\n");
    const std::vector<std::string> vecFound = DecodingCalls(root, {"views", "controls"});
    std::filesystem::remove_all(root);
    EXPECT_EQ(vecFound, (std::vector<std::string>{
                            "controls/Box.h:1: \"artwork/ArtworkState.h\"",
                            "controls/Box.h:2: QImageReader",
                            "views/Pane.cpp:3: DecodePicture",
                            "views/Pane.cpp:5: AddPictureFromFile",
                            "views/Pane.cpp:6: fromData",
                            "views/Pane.cpp:6: loadFromData",
                            "views/Pane.cpp:7: DecodePictureFor",
                            "views/Pane.cpp:7: ThumbnailsFromBytes",
                        }))
        << Joined(vecFound);
}
