/*
 * Runs database builds over small invented libraries and checks the resulting albums, artists,
 * tracks, log rows, view calls and stored settings. Two routes are used: the fixture's Build calls
 * the build step directly and leaves the global tables filled for inspection, while DatabaseWorker
 * runs the whole operation, including writing the file, loading it again and notifying the views.
 * The fixture resets the shared tables, settings and log before a test, so criteria or views must
 * be set inside the test and before the build starts. The settings test at the end has no fixture
 * and restores the defaults itself.
 */
#include "DatabaseFixture.h"

#include "database/Records.h"
#include "core/RegSettings.h"
#include "core/SleeveryCore.h"

namespace {

struct GroupingCase {
    // Free text with spaces, which a gtest name may not contain. The tests are therefore called
    // Case plus their index, and PrintTo shows this text beside them.
    const char* szName;
    std::vector<Row> vecRows;
    // "name|type|artist|tracks|genre|year|flags" per album, in id order.
    std::vector<std::string> vecAlbums;
};

// gtest finds this overload through the argument's namespace and prints the case name in place of
// a dump of the object's bytes.
void PrintTo(const GroupingCase& c, std::ostream* os)
{
    *os << c.szName;
}

// Joins the database fixture with the parameter interface, so each case starts with its own SetUp
// and cleared tables.
class Grouping : public DatabaseTest, public ::testing::WithParamInterface<GroupingCase> {};

TEST_P(Grouping, MakesTheExpectedAlbums)
{
    const GroupingCase& c = GetParam();
    // If the build fails, the recorded message box texts are printed, which usually tell more than
    // a bare false.
    ASSERT_TRUE(Build(c.vecRows)) << ::testing::PrintToString(Messages());
    EXPECT_EQ(AlbumSummaries(), c.vecAlbums);
    // Links hold both ways.
    for (auto& [lId, pAlbum] : g_mapAlbums) {
        // Stops before the next line would follow a null pointer. The artist must list the album
        // under the same id by which the album table knows it.
        ASSERT_NE(pAlbum->m_pArtist, nullptr);
        EXPECT_EQ(pAlbum->m_pArtist->m_mapAlbums.count(lId), 1u);
        for (auto& [lTrackId, pTrack] : pAlbum->m_mapTracks) {
            EXPECT_EQ(pTrack->m_pAlbum, pAlbum.get());
            // The id lookup must lead to the very same track object the album holds, not to an
            // equal copy.
            EXPECT_EQ(FindTrack(lTrackId), pTrack);
        }
    }
}

// Duration and bitrate are fixed at 100 and 128, so the cases differ just in the columns that
// decide grouping, genre and year.
const Row R(const char* szPath, const char* szArtist, const char* szAlbum, int nTrack, const char* szType = "MP3",
            const char* szGenre = "", int nYear = 0)
{
    return Row{szPath, szArtist, szAlbum, nTrack, szType, 100, 128, szGenre, nYear};
}

// Repeated track numbers decide how mixed artists are treated: numbers 1, 1, 2, 2 from two artists
// give two albums, while 1 and 2 from two artists give one compilation with artist "(Various)" and
// flags 10. Within an album, artist texts differing in case count as different, yet across albums
// they share one artist. An empty artist does not count as a second one. Years depend on track
// order: 1999, 2001, 0 keeps 1999, but 1999, 0, 2001 gives -1. An empty genre yields to the first
// real one, and two real ones give "(Various)".
INSTANTIATE_TEST_SUITE_P(
    Build, Grouping,
    ::testing::Values(
        GroupingCase{"one album of three numbered tracks",
                     {R("/m/h/3.mp3", "Tobin Marrowby", "Harrowdene", 3), R("/m/h/1.mp3", "Tobin Marrowby", "Harrowdene", 1),
                      R("/m/h/2.mp3", "Tobin Marrowby", "Harrowdene", 2)},
                     {"Harrowdene|MP3|Tobin Marrowby|3|(Unassigned)|0|00"}},
        GroupingCase{"same numbers from two artists split by artist",
                     {R("/m/s/a1.mp3", "Tobin Marrowby", "Songs", 1), R("/m/s/b1.mp3", "The Quillers", "Songs", 1),
                      R("/m/s/a2.mp3", "Tobin Marrowby", "Songs", 2), R("/m/s/b2.mp3", "The Quillers", "Songs", 2)},
                     {"Songs|MP3|The Quillers|2|(Unassigned)|0|00", "Songs|MP3|Tobin Marrowby|2|(Unassigned)|0|00"}},
        GroupingCase{"two discs of one artist stay one album",
                     {R("/m/d/1a.mp3", "Tobin Marrowby", "Double", 1), R("/m/d/1b.mp3", "Tobin Marrowby", "Double", 1),
                      R("/m/d/2a.mp3", "Tobin Marrowby", "Double", 2), R("/m/d/2b.mp3", "Tobin Marrowby", "Double", 2)},
                     {"Double|MP3|Tobin Marrowby|4|(Unassigned)|0|00"}},
        GroupingCase{"album texts differing in case form one album",
                     {R("/m/c/1.mp3", "A", "harrowdene", 1), R("/m/c/2.mp3", "A", "HARROWDENE", 2)},
                     {"harrowdene|MP3|A|2|(Unassigned)|0|00"}},
        GroupingCase{"one album text, two types",
                     {R("/m/t/1.mp3", "A", "Harrowdene", 1, "MP3"), R("/m/t/2.wma", "A", "Harrowdene", 2, "WMA")},
                     {"Harrowdene|MP3|A|1|(Unassigned)|0|00", "Harrowdene|WMA|A|1|(Unassigned)|0|00"}},
        GroupingCase{"a missing artist does not make a compilation",
                     {R("/m/a/1.mp3", "Tobin Marrowby", "X", 1), R("/m/a/2.mp3", "", "X", 2),
                      R("/m/a/3.mp3", "Tobin Marrowby", "X", 3)},
                     {"X|MP3|Tobin Marrowby|3|(Unassigned)|0|00"}},
        GroupingCase{"two artists make a compilation",
                     {R("/m/a/1.mp3", "Tobin Marrowby", "X", 1), R("/m/a/2.mp3", "The Quillers", "X", 2)},
                     {"X|MP3|(Various)|2|(Unassigned)|0|10"}},
        GroupingCase{"years 1999 2001 0 give 1999",
                     {R("/m/y/1.mp3", "A", "Y", 1, "MP3", "", 1999), R("/m/y/2.mp3", "A", "Y", 2, "MP3", "", 2001),
                      R("/m/y/3.mp3", "A", "Y", 3, "MP3", "", 0)},
                     {"Y|MP3|A|3|(Unassigned)|1999|00"}},
        GroupingCase{"years 1999 0 2001 give -1",
                     {R("/m/y/1.mp3", "A", "Y", 1, "MP3", "", 1999), R("/m/y/2.mp3", "A", "Y", 2, "MP3", "", 0),
                      R("/m/y/3.mp3", "A", "Y", 3, "MP3", "", 2001)},
                     {"Y|MP3|A|3|(Unassigned)|-1|00"}},
        GroupingCase{"years 1999 0 1999 give 1999",
                     {R("/m/y/1.mp3", "A", "Y", 1, "MP3", "", 1999), R("/m/y/2.mp3", "A", "Y", 2, "MP3", "", 0),
                      R("/m/y/3.mp3", "A", "Y", 3, "MP3", "", 1999)},
                     {"Y|MP3|A|3|(Unassigned)|1999|00"}},
        GroupingCase{"first genre, then various",
                     {R("/m/g/1.mp3", "A", "G", 1, "MP3", ""), R("/m/g/2.mp3", "A", "G", 2, "MP3", "Folk"),
                      R("/m/g/3.mp3", "A", "H", 1, "MP3", "Folk"), R("/m/g/4.mp3", "A", "H", 2, "MP3", "Jazz")},
                     {"G|MP3|A|2|Folk|0|00", "H|MP3|A|2|(Various)|0|00"}},
        GroupingCase{"albums without artists share one artist",
                     {R("/m/u/1.mp3", "", "P", 1), R("/m/u/2.mp3", "", "Q", 1)},
                     {"P|MP3|(Unassigned)|1|(Unassigned)|0|00", "Q|MP3|(Unassigned)|1|(Unassigned)|0|00"}},
        GroupingCase{"artist names differing in case share one artist",
                     {R("/m/n/1.mp3", "Tobin Marrowby", "P", 1), R("/m/n/2.mp3", "TOBIN MARROWBY", "Q", 1)},
                     {"P|MP3|Tobin Marrowby|1|(Unassigned)|0|00", "Q|MP3|Tobin Marrowby|1|(Unassigned)|0|00"}},
        GroupingCase{"artist texts differing only in case make a compilation",
                     {R("/m/v/1.mp3", "Tobin Marrowby", "V", 1), R("/m/v/2.mp3", "tobin marrowby", "V", 2)},
                     {"V|MP3|(Various)|2|(Unassigned)|0|10"}},
        GroupingCase{"an empty album text",
                     {R("/m/e/1.mp3", "A", "", 1)},
                     {"(Unassigned)|MP3|A|1|(Unassigned)|0|00"}},
        GroupingCase{"no files", {}, {}}),
    [](const ::testing::TestParamInfo<GroupingCase>& info) { return "Case" + std::to_string(info.index); });

class BuildTest : public DatabaseTest {};

TEST_F(BuildTest, DerivedValuesOfAnAlbum)
{
    // Track 2 is listed before track 1, so the checks on first track and ids hold only if the
    // build sorts. The last path has no folder part, for the album path check.
    ASSERT_TRUE(Build({{"/a/Music/Harrowdene/02.mp3", "A", "Harrowdene", 2, "MP3", 200, 192},
                       {"/a/Music/Harrowdene/01.mp3", "A", "Harrowdene", 1, "MP3", 100, 128},
                       {"/a/Music/Other/01.mp3", "A", "Other", 1, "MP3", 50, 192},
                       {"/a/Music/Other/02.mp3", "A", "Other", 2, "MP3", 50, 192},
                       {"nofolder.mp3", "A", "Plain", 1, "MP3", 1, 1}}));
    // Albums are numbered from 1 in sorted order: Harrowdene is 1, Other 2 and Plain 3.
    CAlbum* p = FindAlbum(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_strName, "Harrowdene");
    // 200 and 100 seconds add up to 300, which the display text below shows as 00:05:00.
    EXPECT_EQ(p->m_lDuration, 300);
    EXPECT_EQ(p->m_lMinBitrate, 128);
    EXPECT_EQ(p->m_lMaxBitrate, 192);
    // The lowest-id track is the first in sorted order (track 1).
    EXPECT_EQ(GetFirstTrack(*p)->m_strFilename, "/a/Music/Harrowdene/01.mp3");
    EXPECT_EQ(p->m_strAlbumPath, "/a/Music/Harrowdene");
    FillDisplayTexts(*p);
    // The bitrates 128 and 192 differ, hence "No". Album 2 has 192 twice and shows an empty text,
    // not a "Yes".
    EXPECT_EQ(p->m_astrDisplay[COL_BITRATEMATCH], "No");
    EXPECT_EQ(p->m_astrDisplay[COL_DURATION], "00:05:00");
    CAlbum* q = FindAlbum(2);
    FillDisplayTexts(*q);
    EXPECT_EQ(q->m_astrDisplay[COL_BITRATEMATCH], "");
    // "nofolder.mp3" contains no slash, so there is no folder to take and the album path stays
    // empty.
    EXPECT_EQ(FindAlbum(3)->m_strAlbumPath, "");
    // Ids are positions in the sorted list.
    EXPECT_EQ(FindTrack(1)->m_strFilename, "/a/Music/Harrowdene/01.mp3");
    EXPECT_EQ(FindTrack(2)->m_strFilename, "/a/Music/Harrowdene/02.mp3");
}

TEST_F(BuildTest, WorkerLogReadsAsTheStagesOfABuild)
{
    UseHost({{"/a/Music/Harrowdene/01.mp3", "Tobin Marrowby", "Harrowdene", 1, "MP3", 300, 192}});
    ASSERT_TRUE(DatabaseWorker(DBW_BUILD));
    // A build does not end with writing: the worker goes on to load the file it has just written,
    // so both blocks appear. Four spaces stand for one indent level, and the counts show the one
    // track, album and artist of the listing. Changing a stage's wording or order in the build
    // means changing this list as well.
    const std::vector<std::string> vecExpected = {
        "Creating Database",
        "    Performing an MJ search - (Selecting Everything)",
        "    Entries in MJ database - 1",
        "    Linking tracks to MJ",
        "    Sorting tracks",
        "    Scanning for albums",
        "    Applying any additional filters on data",
        "    No albums filtered out",
        "    Scanning for artwork",
        "    Images - 0",
        "    Scanning for complete artists/albums",
        "    Writing Database",
        "        Writing header information",
        "        Writing tracks - 1",
        "        Writing albums - 1",
        "        Writing artists - 1",
        "        Finished",
        "    Finished",
        "Loading Database",
        "    Reading header information",
        "    Reading tracks - 1",
        "    Reading albums - 1",
        "    Reading artists - 1",
        "    Loading treeview",
        "    Finished",
        "Finished",
    };
    EXPECT_EQ(m_log.Descriptions(), vecExpected);
    // Indents and outdents must balance, or the rows of the next operation would start too far to
    // the right.
    EXPECT_EQ(LogIndentLevel(), 0);
}

TEST_F(BuildTest, WorkerCallsTheViewsInOrder)
{
    // Records the view calls as text so that their order can be compared as a whole.
    struct Views : IDatabaseViews {
        std::vector<std::string> calls;
        // 2000 stands for the pane in view at the start. A successful run has to switch back to
        // this same number at the end.
        std::int32_t CurrentPane() override { calls.push_back("current"); return 2000; }
        void SwitchPane(std::int32_t n) override { calls.push_back("switch " + std::to_string(n)); }
        void EnableMainWindow(bool b) override { calls.push_back(b ? "enable" : "disable"); }
        void SetListBusy(bool b) override { calls.push_back(b ? "busy" : "idle"); }
        void ResetPanes(std::uint32_t n) override { calls.push_back("reset " + std::to_string(n)); }
        void StopPictureLoader() override { calls.push_back("stop loader"); }
        void StartPictureLoader() override { calls.push_back("start loader"); }
        void FillTrees() override { calls.push_back("trees"); }
        void FillOverview() override { calls.push_back("overview"); }
        void ReloadFirstNames() override { calls.push_back("first names"); }
    } views;
    // The worker keeps using this pointer until it is replaced. As views is a local object, it
    // must be detached before the test returns.
    SetDatabaseViews(&views);
    UseHost({{"/a/1.mp3", "A", "B", 1}});
    ASSERT_TRUE(DatabaseWorker(DBW_BUILD));
    // The picture loader is stopped before the panes are reset and starts again only after trees
    // and overview are filled. The main window is enabled again near the end, just before the
    // first pane returns.
    EXPECT_EQ(views.calls, (std::vector<std::string>{"current", "busy", "switch 3000", "stop loader", "reset 0",
                                                      "disable", "reset 1", "first names", "trees", "overview",
                                                      "start loader", "idle", "enable", "switch 2000"}));

    // A failed load leaves the log in view.
    views.calls.clear();
    // The database file from the build above still names /a/1.mp3, which the new, empty host does
    // not know, and the load fails.
    UseHost({});
    EXPECT_FALSE(DatabaseWorker(DBW_LOAD));
    // Trees, overview and loader start are left out after the failure, but the list still leaves
    // its busy state and the window is enabled, so the program stays usable.
    EXPECT_EQ(views.calls, (std::vector<std::string>{"current", "busy", "switch 3000", "stop loader", "reset 0",
                                                      "reset 1", "idle", "enable"}));
    SetDatabaseViews(nullptr);
}

TEST_F(BuildTest, EmptyLibraryWritesAnEmptyDatabase)
{
    UseHost({});
    ASSERT_TRUE(DatabaseWorker(DBW_BUILD));
    // With no track, album or artist to write, the file consists of 32 bytes. An empty library is
    // a success, not an error.
    EXPECT_EQ(ReadBytes(m_strDb).size(), 32u);
    const auto vec = m_log.Descriptions();
    EXPECT_NE(std::find(vec.begin(), vec.end(), "    Entries in MJ database - 0"), vec.end());
}

TEST_F(BuildTest, CriteriaAreHandedToTheHost)
{
    // Set before Build, since the search reads it when it runs; Build itself does not reset the
    // settings.
    DatabaseSettings().m_strLastSearchCriteria = "artist:Quillers";
    ASSERT_TRUE(Build({{"/m/1.mp3", "Tobin Marrowby", "X", 1}, {"/m/2.mp3", "The Quillers", "Y", 1}}));
    // The criterion matches part of the artist name, so "Quillers" finds "The Quillers" and the
    // other row never becomes an album.
    EXPECT_EQ(AlbumSummaries(), (std::vector<std::string>{"Y|MP3|The Quillers|1|(Unassigned)|0|00"}));
    // This row is the first and has no indent, because Build calls the build step directly. Run
    // through the worker, it would follow "Creating Database" one level in.
    EXPECT_EQ(m_log.Descriptions().front(), "Performing an MJ search - artist:Quillers");
}

TEST_F(BuildTest, HostFailureEndsTheBuildWithAMessage)
{
    DatabaseSettings().m_strLastSearchCriteria = "year:abc";  // the host refuses it
    UseHost({{"/m/1.mp3", "A", "X", 1}});
    EXPECT_FALSE(DatabaseWorker(DBW_BUILD));
    // The failure comes out as a false result and exactly one message box; the host's error does
    // not escape from the worker.
    ASSERT_EQ(m_vecMessages.size(), 1u);
    EXPECT_EQ(m_vecMessages[0].nType, MessageBox::MB_ICONSTOP);
    EXPECT_TRUE(g_mapAlbums.empty());
    // The failed build leaves no indent behind for the next operation.
    EXPECT_EQ(LogIndentLevel(), 0);
    // Nothing is logged after the search line, so the log ends at the step that failed, without a
    // "Finished".
    EXPECT_EQ(m_log.Descriptions().back(), "    Performing an MJ search - year:abc");
}

TEST_F(BuildTest, SecondWorkerIsRefusedWhileOneRuns)
{
    // FillTrees is called while the outer worker is still busy, which makes it a place to try a
    // second start. bInner begins as true, so false can come only from the refused inner call.
    struct Views : IDatabaseViews {
        bool bInner = true;
        void FillTrees() override { bInner = DatabaseWorker(DBW_LOAD); }
    } views;
    SetDatabaseViews(&views);
    UseHost({{"/m/1.mp3", "A", "X", 1}});
    // The refused inner call must not disturb the outer one, which still finishes successfully.
    EXPECT_TRUE(DatabaseWorker(DBW_BUILD));
    EXPECT_FALSE(views.bInner);
    SetDatabaseViews(nullptr);
    // The running mark is dropped at the end; otherwise no later operation could start.
    EXPECT_FALSE(DatabaseWorkerRunning());
}

} // namespace

namespace {

TEST(DatabaseSettingsStore, WritesAllEightValuesAndReadsThemBack)
{
    // A reference to the settings object shared by the whole program, so the changes below are
    // visible to other code until they are reset.
    CDatabaseSettings& s = DatabaseSettings();
    s.SetDefaults();
    EXPECT_EQ(s.m_nMinTracksPerAlbum, 1);
    EXPECT_TRUE(s.m_bLoadLastAtStartup);
    EXPECT_EQ(s.m_strArtworkDirectories,
              "<MJArtworkDir>/<Artist> - <Album>.jpg\t<AlbumPath>/folder.jpg\t<AlbumPath>/*front*.jpg");

    // The new values replace the defaults checked above, so a value that was not stored or not
    // read would show as a default after loading.
    s.m_strLastUsed = "/home/u/Music/albums.sl2";
    s.m_strLastSearchCriteria = "genre:Folk";
    s.m_strExcludedTypes = "MP?, OGG";
    s.m_strExclusionList = "/home/u/exclusions.txt";
    s.m_bExcludeUnassigned = true;
    s.m_nMinTracksPerAlbum = 3;
    s.m_strArtworkDirectories = "<AlbumPath>/cover.jpg";
    s.m_bLoadLastAtStartup = false;
    SaveDatabaseSettings();

    CRegSettings reg;
    ASSERT_TRUE(reg.SetKey(SETTINGS_ROOT "Database\\", false));
    // The two booleans are stored as binary values, the number as a DWORD and text as a string.
    // These types are part of the stored format, so existing settings depend on them.
    EXPECT_EQ(reg.GetValueType("ExcludeUnassigned"), Registry::REG_BINARY);
    EXPECT_EQ(reg.GetValueType("LoadLastAtStartup"), Registry::REG_BINARY);
    EXPECT_EQ(reg.GetValueType("MinTracksPerAlbum"), Registry::REG_DWORD);
    EXPECT_EQ(reg.GetValueType("LastUsed"), Registry::REG_SZ);

    // Wipes the values in memory, so what is compared below can come only from the store.
    s.SetDefaults();
    LoadDatabaseSettings();
    EXPECT_EQ(s.m_strLastUsed, "/home/u/Music/albums.sl2");
    EXPECT_EQ(s.m_strLastSearchCriteria, "genre:Folk");
    EXPECT_EQ(s.m_strExcludedTypes, "MP?, OGG");
    EXPECT_EQ(s.m_strExclusionList, "/home/u/exclusions.txt");
    EXPECT_TRUE(s.m_bExcludeUnassigned);
    EXPECT_EQ(s.m_nMinTracksPerAlbum, 3);
    EXPECT_EQ(s.m_strArtworkDirectories, "<AlbumPath>/cover.jpg");
    EXPECT_FALSE(s.m_bLoadLastAtStartup);
    // Without a fixture, the test has to put the shared object back to its defaults for the tests
    // that follow.
    s.SetDefaults();
}

} // namespace
