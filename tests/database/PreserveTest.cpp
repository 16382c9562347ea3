// Rebuilds that keep the user's marks, and the matching of new albums to the
// albums of the file they replace.

#include "DatabaseFixture.h"

#include "database/Preserve.h"
#include "database/Records.h"
#include "platform/Text.h"

#include <algorithm>
#include <filesystem>

namespace {

// Fixture for tests that build a database, mark some albums and build again over the same m_strDb.
// The helpers work on g_mapAlbums as the last successful Rebuild loaded it, so Mark and Marks have
// something to find only after one.
class PreserveTest : public DatabaseTest {
protected:
    // Builds m_strDb over the rows and loads it back.
    bool Rebuild(const std::vector<Row>& vecRows, bool bPreserve, bool bMarkNew)
    {
        // The order matters: the host has to serve the new rows before the build runs, and the
        // tables of the previous round are cleared first. The old file itself stays at m_strDb,
        // since it is what a preserving build reads the marks from.
        UseHost(vecRows);
        ClearDatabase(false);
        CDatabaseSettings settings = DatabaseSettings();
        settings.m_bPreserve = bPreserve;
        settings.m_bMarkNew = bMarkNew;
        // A failed build returns before Load, so the tests can tell it from a success. After a
        // success the checks see what was written to the file and read back, not what the builder
        // held in memory.
        if (!BuildDatabase(m_strDb, settings))
            return false;
        return Load();
    }

    // Looks through the loaded albums by name, ignoring case. The result points into g_mapAlbums,
    // which keeps ownership, so fetch it again after a Rebuild instead of holding on to it.
    CAlbum* Album(const std::string& strName)
    {
        for (auto& [lId, pAlbum] : g_mapAlbums)
            if (Text::EqualsNoCase(pAlbum->m_strName, strName))
                return pAlbum.get();
        return nullptr;
    }

    // Sets the marks as the album commands do: in place in the file.
    void Mark(const std::string& strName, std::int32_t lRank, bool bFavourite, std::int32_t lNewDate)
    {
        CAlbum* p = Album(strName);
        // ASSERT_* returns from the current function only, and needs that function to return void.
        // A failure here is recorded and ends Mark, while the calling test runs on to its next
        // statement.
        ASSERT_NE(p, nullptr) << strName;
        p->m_lRank = lRank;
        // Flags are only added: passing false or a date of 0 leaves a flag that is already set as
        // it was, whereas the rank is overwritten each time. Mark("Harrowdene", 5, true, 0) thus
        // gives rank 5 and Favourite and does not touch New.
        if (bFavourite)
            p->m_dwFlags |= AF_FAVOURITE;
        if (lNewDate) {
            p->m_dwFlags |= AF_NEW;
            p->m_lNewDate = lNewDate;
        }
        // The marks have to reach the file. The next Rebuild clears the tables and takes the old
        // marks from disk, so a change made only in memory would not be there to preserve.
        ASSERT_TRUE(UpdateAlbumsInDatabase({p}));
    }

    // "rank|F|N date" of an album, "-" for no album of that name.
    std::string Marks(const std::string& strName)
    {
        // Packs the three marks into one string so that one comparison covers them all. Rank 5
        // with Favourite gives "5|F|", and rank 0 with New gives "0||N 20240301". The date appears
        // only together with AF_NEW, so a date stored without the flag does not show here.
        CAlbum* p = Album(strName);
        if (!p)
            return "-";
        std::string s = std::to_string(p->m_lRank) + "|" + ((p->m_dwFlags & AF_FAVOURITE) ? "F" : "") + "|";
        if (p->m_dwFlags & AF_NEW)
            s += "N " + std::to_string(p->m_lNewDate);
        return s;
    }

    // The starting library: two albums of two tracks each, by different artists. Harrowdene's
    // files have bare numbers for names, which other albums can easily share, while those of
    // Saltings also carry a title.
    static std::vector<Row> Library()
    {
        return {{"/m/Harrowdene/01.mp3", "Tobin Marrowby", "Harrowdene", 1},
                {"/m/Harrowdene/02.mp3", "Tobin Marrowby", "Harrowdene", 2},
                {"/m/Saltings/01 Tide.mp3", "The Quillers", "Saltings", 1},
                {"/m/Saltings/02 Reed.mp3", "The Quillers", "Saltings", 2}};
    }
};

// The marks of unchanged albums survive a rebuild that adds an album; the
// added one is marked New with today's date only when asked.
TEST_F(PreserveTest, UnchangedAlbumsKeepTheirMarksAndAddedOnesAreNew)
{
    // The first build creates the file to be replaced. It runs without preserving, so the marks
    // set next are the only ones in it.
    ASSERT_TRUE(Rebuild(Library(), false, false));
    Mark("Harrowdene", 5, true, 0);
    Mark("Saltings", 0, false, 20240301);
    std::vector<Row> vecGrown = Library();
    vecGrown.push_back({"/m/Fenwater/01.mp3", "Ada Brill", "Fenwater", 1});
    const std::string strToday = std::to_string(TodayNewDate());

    ASSERT_TRUE(Rebuild(vecGrown, true, false)) << ::testing::PrintToString(Messages());
    EXPECT_EQ(Marks("Harrowdene"), "5|F|");
    EXPECT_EQ(Marks("Saltings"), "0||N 20240301");
    EXPECT_EQ(Marks("Fenwater"), "0||");

    // The same rows again, this time with marking on. An album counts as new when the replaced
    // file lacks it, not when it lacks marks, so Fenwater gets nothing although the previous build
    // left it unmarked.
    ASSERT_TRUE(Rebuild(vecGrown, true, true));
    EXPECT_EQ(Marks("Harrowdene"), "5|F|");
    EXPECT_EQ(Marks("Saltings"), "0||N 20240301");
    EXPECT_EQ(Marks("Fenwater"), "0||");  // the file it replaced held it already

    // Only Moorend is missing from the file now being replaced, so it alone gets today's date.
    vecGrown.push_back({"/m/Moorend/01.mp3", "Ada Brill", "Moorend", 1});
    ASSERT_TRUE(Rebuild(vecGrown, true, true));
    EXPECT_EQ(Marks("Harrowdene"), "5|F|");
    EXPECT_EQ(Marks("Moorend"), "0||N " + strToday);
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    // The counts follow from the last build: Harrowdene, Saltings and Fenwater were found in the
    // old file, which makes 3 kept, and Moorend is the 1 marked new. Kept therefore includes
    // Fenwater, which had no marks to carry over.
    const std::vector<std::string> vecLog = m_log.Descriptions();
    EXPECT_NE(std::find(vecLog.begin(), vecLog.end(), "Albums kept - 3, marked new - 1"), vecLog.end())
        << ::testing::PrintToString(vecLog);

    // Without preserving, a build starts every album unmarked.
    ASSERT_TRUE(Rebuild(vecGrown, false, false));
    EXPECT_EQ(Marks("Harrowdene"), "0||");
    EXPECT_EQ(Marks("Moorend"), "0||");
}

// One way in which the library may change between two builds. The rows replace Library() as a
// whole, so each case also has to list the Saltings tracks.
struct ChangeCase {
    const char* szName;
    std::vector<Row> vecRows;  // the library at the second build
};

// GoogleTest finds this overload through the namespace of ChangeCase and uses it to print the
// parameter, so a failing case is shown by its name and not as raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.szName;
}

class PreserveChange : public PreserveTest, public ::testing::WithParamInterface<ChangeCase> {};

// Harrowdene changed as given keeps Rank 4 and Favourite; Saltings keeps New.
TEST_P(PreserveChange, TheChangedAlbumKeepsItsMarks)
{
    ASSERT_TRUE(Rebuild(Library(), false, false));
    Mark("Harrowdene", 4, true, 0);
    Mark("Saltings", 0, false, 20231224);
    // New albums are marked as well, which makes a missed match easy to see: Harrowdene would then
    // come out as "0||N" with today's date instead of "4|F|".
    ASSERT_TRUE(Rebuild(GetParam().vecRows, true, true)) << ::testing::PrintToString(Messages());
    EXPECT_EQ(Marks("Harrowdene"), "4|F|");
    EXPECT_EQ(Marks("Saltings"), "0||N 20231224");
}

// Each case takes away different evidence. A renamed folder leaves name, artist and file names.
// Re-encoding in place leaves folder and name, but no path in common. Re-encoding and moving
// leaves the name in another case, the artist and the count of two tracks. In the last case two of
// Harrowdene's three paths are old ones, and the changed order guards against matching by
// position.
INSTANTIATE_TEST_SUITE_P(
    Preserve, PreserveChange,
    ::testing::Values(
        ChangeCase{"folder renamed",
                   {{"/m/Harrowdene (2019)/01.mp3", "Tobin Marrowby", "Harrowdene", 1},
                    {"/m/Harrowdene (2019)/02.mp3", "Tobin Marrowby", "Harrowdene", 2},
                    {"/m/Saltings/01 Tide.mp3", "The Quillers", "Saltings", 1},
                    {"/m/Saltings/02 Reed.mp3", "The Quillers", "Saltings", 2}}},
        ChangeCase{"re-encoded in place",
                   {{"/m/Harrowdene/01.flac", "Tobin Marrowby", "Harrowdene", 1, "FLAC"},
                    {"/m/Harrowdene/02.flac", "Tobin Marrowby", "Harrowdene", 2, "FLAC"},
                    {"/m/Saltings/01 Tide.mp3", "The Quillers", "Saltings", 1},
                    {"/m/Saltings/02 Reed.mp3", "The Quillers", "Saltings", 2}}},
        ChangeCase{"re-encoded and moved",
                   {{"/n/TM - Harrowdene/1.ogg", "Tobin Marrowby", "HARROWDENE", 1, "OGG"},
                    {"/n/TM - Harrowdene/2.ogg", "Tobin Marrowby", "HARROWDENE", 2, "OGG"},
                    {"/m/Saltings/01 Tide.mp3", "The Quillers", "Saltings", 1},
                    {"/m/Saltings/02 Reed.mp3", "The Quillers", "Saltings", 2}}},
        ChangeCase{"a track added and the albums' order turned",
                   {{"/m/Saltings/01 Tide.mp3", "The Quillers", "Saltings", 1},
                    {"/m/Saltings/02 Reed.mp3", "The Quillers", "Saltings", 2},
                    {"/m/Harrowdene/01.mp3", "Tobin Marrowby", "Harrowdene", 1},
                    {"/m/Harrowdene/02.mp3", "Tobin Marrowby", "Harrowdene", 2},
                    {"/m/Harrowdene/03.mp3", "Tobin Marrowby", "Harrowdene", 3},
                    {"/m/Aardvark/01.mp3", "Ada Brill", "Aardvark", 1}}}));

// An album that left the library passes its marks to no other album, not
// even to one of the same artist added in its place with the same file names.
TEST_F(PreserveTest, RemovedAlbumPassesItsMarksToNoOther)
{
    ASSERT_TRUE(Rebuild(Library(), false, false));
    Mark("Harrowdene", 5, true, 20220101);
    // Fenwater resembles Harrowdene in artist, track count and the file names 01.mp3 and 02.mp3,
    // but differs in name and folder. That much likeness must not be enough for a match.
    const std::vector<Row> vecRows = {{"/m/Saltings/01 Tide.mp3", "The Quillers", "Saltings", 1},
                                      {"/m/Saltings/02 Reed.mp3", "The Quillers", "Saltings", 2},
                                      {"/m/Fenwater/01.mp3", "Tobin Marrowby", "Fenwater", 1},
                                      {"/m/Fenwater/02.mp3", "Tobin Marrowby", "Fenwater", 2}};
    ASSERT_TRUE(Rebuild(vecRows, true, true));
    EXPECT_EQ(Marks("Harrowdene"), "-");
    // Harrowdene was marked New with 20220101, so today's date shows that Fenwater got a New mark
    // of its own and did not inherit the old one.
    EXPECT_EQ(Marks("Fenwater"), "0||N " + std::to_string(TodayNewDate()));
    EXPECT_EQ(Marks("Saltings"), "0||");
}

// Without a file to replace there is nothing to keep and nothing is new.
TEST_F(PreserveTest, FirstBuildMarksNothing)
{
    // The case depends on there being no old file, so this is checked before both options are
    // turned on.
    ASSERT_FALSE(std::filesystem::exists(m_strDb));
    ASSERT_TRUE(Rebuild(Library(), true, true));
    EXPECT_EQ(Marks("Harrowdene"), "0||");
    EXPECT_EQ(Marks("Saltings"), "0||");
    // A missing old file is the normal state of a first build, so it is not reported. A file that
    // exists but cannot be read is, as the PreserveDamaged cases show.
    EXPECT_TRUE(Messages().empty());
}

struct DamageCase {
    const char* szName;
    std::string strBytes;    // the old file; "CUT": a good one cut short
    const char* szReason;    // the message ends with it
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.szName;
}

class PreserveDamaged : public PreserveTest, public ::testing::WithParamInterface<DamageCase> {};

// A damaged old file is reported once and the build goes on unmarked.
TEST_P(PreserveDamaged, IsReportedAndTheBuildGoesOn)
{
    const DamageCase& c = GetParam();
    std::string strBytes = c.strBytes;
    // This case needs a real database, so it is made here and not in the table. Harrowdene gets
    // rank 3 so that marks taken over from a partly read file would show up in the "0||" check
    // below.
    if (strBytes == "CUT") {
        ASSERT_TRUE(Rebuild(Library(), false, false));
        Mark("Harrowdene", 3, false, 0);
        strBytes = ReadBytes(m_strDb);
        // Taking 7 bytes off the end leaves the start of the file intact, so the damage can be
        // noticed only when the contents run out.
        strBytes.resize(strBytes.size() - 7);
    }
    WriteBytes(m_strDb, strBytes);
    // Messages from the builds above must not count, since exactly one is expected from the next
    // build.
    m_vecMessages.clear();
    ASSERT_TRUE(Rebuild(Library(), true, true));
    ASSERT_EQ(Messages().size(), 1u) << ::testing::PrintToString(Messages());
    EXPECT_EQ(Messages()[0], std::string("The settings of the previous database could not be read: ") + c.szReason);
    // No album is marked New either, although marking is on. When the old file cannot be read,
    // nothing is known about which albums it held, and the build treats them as a first build
    // does.
    EXPECT_EQ(Marks("Harrowdene"), "0||");
    EXPECT_EQ(Marks("Saltings"), "0||");
}

// The reasons separate a file that ends too early, one of a foreign format and one of another
// version. The bytes of the last case are given with an explicit length of 12 because they contain
// zeros: built from the plain literal, the string would end at the first of them.
INSTANTIATE_TEST_SUITE_P(
    Preserve, PreserveDamaged,
    ::testing::Values(DamageCase{"cut short", "CUT", "the file is cut short"},
                      DamageCase{"empty", "", "the file is cut short"},
                      DamageCase{"not a database", std::string("GIF89a-some-picture-bytes-of-32+b"),
                                 "it is not a database file"},
                      DamageCase{"another version",
                                 std::string("\x0D\x60\x01\x00\x89\xA2\x0A\x00\x03\x00\x00\x00", 12) +
                                     std::string(20, '\0'),
                                 "it is of version 3, not 2"}));

TEST_F(PreserveTest, UnreadableOldFileIsReported)
{
    std::filesystem::create_directories(m_strDb);  // a folder in the file's place
    ASSERT_FALSE(Rebuild(Library(), true, true));  // it cannot be replaced either
    // At least one message, not exactly one, because the failure to replace the folder may be
    // reported too. The one about the old settings has to come first, as reading comes before
    // writing.
    ASSERT_GE(Messages().size(), 1u);
    // rfind with position 0 tests for a prefix only. The reason that follows it is left open.
    EXPECT_EQ(Messages()[0].rfind("The settings of the previous database could not be read: ", 0), 0u)
        << Messages()[0];
}

// ---- The matching rules on their own ----------------------------------------

// An album of either side: id, name, folder, artist, track paths.
struct AlbumSpec {
    // Ids in the cases start at 1, because 0 in vecExpected stands for no match.
    std::int32_t lId;
    const char* szName;
    const char* szFolder;
    const char* szArtist;
    std::vector<std::string> vecPaths;
};

// One matching problem given as plain data, so that the rules can be tested without building a
// database or touching files.
struct MatchCase {
    const char* szName;
    std::vector<AlbumSpec> vecOld;
    std::vector<AlbumSpec> vecNew;
    std::vector<std::int32_t> vecExpected;  // old album id per new album, 0 = none
};

void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.szName;
}

// Old albums own their strings; new ones view the specs' strings.
template <typename Album>
std::vector<Album> MakeAlbums(const std::vector<AlbumSpec>& vecSpecs)
{
    // One template serves both sides because the two album types name their fields alike. When
    // Album is CMatchAlbum the result refers to the strings in vecSpecs, so the specs must outlive
    // it. In the test they belong to the parameter, which lasts as long as the test does.
    std::vector<Album> vec;
    for (const AlbumSpec& spec : vecSpecs) {
        Album a;
        a.lId = spec.lId;
        a.strRawName = spec.szName;
        a.strAlbumPath = spec.szFolder;
        a.strArtist = spec.szArtist;
        // Copying through iterators converts each std::string to the element type of the target,
        // be it a string or a view.
        a.vecPaths.assign(spec.vecPaths.begin(), spec.vecPaths.end());
        vec.push_back(a);
    }
    return vec;
}

class Matching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Matching, PairsAsTheRulesSay)
{
    const MatchCase& c = GetParam();
    const std::vector<CPreviousAlbum> vecOld = MakeAlbums<CPreviousAlbum>(c.vecOld);
    const std::vector<CMatchAlbum> vecNew = MakeAlbums<CMatchAlbum>(c.vecNew);
    // The new albums come first, the old ones second. The result has one entry per new album: an
    // index into vecOld, or a negative number for none.
    const std::vector<int> vecMatch = MatchAlbums(vecNew, vecOld);
    std::vector<std::int32_t> vecIds;
    // Indexes are turned into old ids, so the expectations stay readable. For old albums with ids
    // 3 and 5, index 1 becomes 5, and a negative index becomes 0.
    for (int n : vecMatch)
        vecIds.push_back(n < 0 ? 0 : vecOld[static_cast<std::size_t>(n)].lId);
    // Comparing whole vectors also checks that there is exactly one answer for each new album, in
    // their order.
    EXPECT_EQ(vecIds, c.vecExpected);
}

// Some cases by numbers: in the uneven merge the new album shares 1, 2 and 2 tracks with the old
// ones, so 2 and 3 tie and the lower id wins. Sharing one path out of three on both sides is below
// half and gives 0. With equal evidence new album 2 takes old 3, which leaves old 5 for new album
// 4, matched by folder and name. A Fenwater with one track does not match the old one with two,
// even though name and artist agree.
INSTANTIATE_TEST_SUITE_P(
    Preserve, Matching,
    ::testing::Values(
        MatchCase{"two old albums merged: the one sharing most tracks",
                  {{1, "A", "/a", "X", {"/a/1", "/a/2"}}, {2, "A", "/b", "X", {"/b/1", "/b/2", "/b/3"}}},
                  {{1, "A", "/a", "X", {"/a/1", "/a/2", "/b/1", "/b/2", "/b/3"}}},
                  {2}},
        MatchCase{"three old albums merged unevenly: the one sharing most",
                  {{1, "A", "/a", "X", {"/a/1"}}, {2, "A", "/a", "Y", {"/a/2", "/a/3"}},
                   {3, "A", "/a", "Z", {"/a/4", "/a/5"}}},
                  {{1, "A", "/a", "V", {"/a/1", "/a/2", "/a/3", "/a/4", "/a/5"}}},
                  {2}},
        MatchCase{"one old album split: the part sharing most takes it, the other nothing",
                  {{1, "A", "/a", "X", {"/a/1", "/a/2", "/a/3"}}},
                  {{1, "A", "/a", "X", {"/a/1"}}, {2, "A", "/a", "Y", {"/a/2", "/a/3"}}},
                  {0, 1}},
        MatchCase{"fewer than half of either shared is no path match",
                  {{1, "A", "/a", "X", {"/a/1", "/a/2", "/a/3"}}},
                  {{1, "B", "/c", "X", {"/a/1", "/c/2", "/c/3"}}},
                  {0}},
        MatchCase{"equal evidence goes to the lower ids",
                  {{3, "A", "/a", "X", {"/a/1"}}, {5, "A", "/a", "X", {"/a/2"}}},
                  {{2, "A", "/a", "X", {"/a/1", "/a/2"}}, {4, "A", "/a", "X", {"/z/9"}}},
                  {3, 5}},
        MatchCase{"same folder and name ignoring case before file names",
                  {{1, "Harrowdene", "/m/h", "X", {"/m/h/1.mp3"}}, {2, "Other", "/o", "X", {"/o/1.flac"}}},
                  {{1, "HARROWDENE", "/m/h", "X", {"/m/h/1.flac"}}},
                  {1}},
        MatchCase{"file names of another album tell nothing",
                  {{1, "Harrowdene", "/m/h", "X", {"/m/h/01.mp3", "/m/h/02.mp3"}}},
                  {{1, "Fenwater", "/m/f", "X", {"/m/f/01.mp3", "/m/f/02.mp3"}},
                   {2, "harrowdene", "/n/h2", "Y", {"/n/h2/01.mp3", "/n/h2/02.mp3", "/n/h2/03.mp3"}}},
                  {0, 1}},
        MatchCase{"common file names tell nothing",
                  {{1, "A", "/1", "X", {"/1/01.flac"}}, {2, "B", "/2", "X", {"/2/01.flac"}},
                   {3, "C", "/3", "X", {"/3/01.flac"}}, {4, "D", "/4", "X", {"/4/01.flac"}},
                   {5, "E", "/5", "X", {"/5/01.flac"}}, {6, "F", "/6", "X", {"/6/01.flac"}},
                   {7, "G", "/7", "X", {"/7/01.flac"}}, {8, "H", "/8", "X", {"/8/01.flac"}},
                   {9, "I", "/9", "X", {"/9/01.flac"}}, {10, "J", "/10", "X", {"/10/01.flac"}},
                   {11, "K", "/11", "X", {"/11/01.flac"}}, {12, "L", "/12", "X", {"/12/01.flac"}},
                   {13, "M", "/13", "X", {"/13/01.flac"}}, {14, "N", "/14", "X", {"/14/01.flac"}},
                   {15, "O", "/15", "X", {"/15/01.flac"}}, {16, "P", "/16", "X", {"/16/01.flac"}},
                   {17, "Q", "/17", "X", {"/17/01.flac"}}, {18, "R", "/18", "X", {"/18/01.flac"}},
                   {19, "S", "/19", "X", {"/19/01.flac"}}, {20, "T", "/20", "X", {"/20/01.flac"}},
                   {21, "U", "/21", "X", {"/21/01.flac"}}, {22, "V", "/22", "X", {"/22/01.flac"}},
                   {23, "W", "/23", "X", {"/23/01.flac"}}, {24, "X", "/24", "X", {"/24/01.flac"}},
                   {25, "Y", "/25", "X", {"/25/01.flac"}}, {26, "Z", "/26", "X", {"/26/01.flac"}},
                   {27, "AA", "/27", "X", {"/27/01.flac"}}, {28, "AB", "/28", "X", {"/28/01.flac"}},
                   {29, "AC", "/29", "X", {"/29/01.flac"}}, {30, "AD", "/30", "X", {"/30/01.flac"}},
                   {31, "AE", "/31", "X", {"/31/01.flac"}}, {32, "AF", "/32", "X", {"/32/01.flac"}},
                   {33, "AG", "/33", "X", {"/33/01.flac"}}},
                  {{1, "New", "/new", "Y", {"/new/01.flac"}}},
                  {0}},
        MatchCase{"name, artist and track count only when one old album has them",
                  {{1, "Hits", "/a", "Ada Brill", {"/a/1", "/a/2"}}, {2, "Hits", "/b", "Ada Brill", {"/b/1", "/b/2"}},
                   {3, "Fenwater", "/c", "Ada Brill", {"/c/1", "/c/2"}}},
                  {{1, "Hits", "/x", "Ada Brill", {"/x/a", "/x/b"}}, {2, "fenwater", "/y", "ADA BRILL", {"/y/a", "/y/b"}},
                   {3, "Fenwater", "/z", "Ada Brill", {"/z/a"}}},
                  {0, 3, 0}},
        MatchCase{"an old album passes its marks once",
                  {{1, "A", "/a", "X", {"/a/1", "/a/2"}}},
                  {{1, "A", "/a", "X", {"/a/1", "/a/2"}}, {2, "A", "/a", "X", {"/a/1", "/a/2"}}},
                  {1, 0}}));

} // namespace
