/*
 * Runs database builds over small made-up libraries and checks the albums, track order, written
 * bytes, log lines and view calls that come out. Most tests pass rows to a scripted host, build,
 * and then read the global track, album and artist tables. The table-driven suites have one test
 * body each and keep the rules as cases, while the later tests mostly go through DatabaseWorker,
 * which builds or loads and reports to the log and the views. Views are registered by pointer for
 * the whole process, so a test that sets its own takes them away before it ends. The last test
 * leaves builds aside and saves and reloads the database settings.
 */
#include "DatabaseFixture.h"

#include "database/Records.h"
#include "core/RegSettings.h"
#include "core/SleeveryCore.h"

namespace {

// Rows built, and what the build gives: per album in id order
// "name|type|artist|tracks|genre|year|flags" (Grouping), or the paths of
// the tracks in id order (TrackOrder).
struct GroupingCase {
    // Printed when a case fails. It cannot be part of the test's name, as gtest names may not hold
    // spaces; the generated names are "Case" and the index.
    const char* szName;
    std::vector<Row> vecRows;
    std::vector<std::string> vecExpected;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the struct.
// Without it a failure would dump the raw bytes of the case.
void PrintTo(const GroupingCase& c, std::ostream* os)
{
    *os << c.szName;
}

class Grouping : public DatabaseTest, public ::testing::WithParamInterface<GroupingCase> {};

// Compares the summaries with the table and then walks the result from album to artist and from
// album to tracks, so a right text on top of wrong pointers still fails.
TEST_P(Grouping, MakesTheExpectedAlbums)
{
    const GroupingCase& c = GetParam();
    ASSERT_TRUE(Build(c.vecRows)) << ::testing::PrintToString(Messages());
    EXPECT_EQ(AlbumSummaries(), c.vecExpected);
    // Links hold both ways.
    for (auto& [lId, pAlbum] : g_mapAlbums) {
        // An assertion that ends the test, since the next line follows the pointer.
        ASSERT_NE(pAlbum->m_pArtist, nullptr);
        EXPECT_EQ(pAlbum->m_pArtist->m_mapAlbums.count(lId), 1u);
        for (auto& [lTrackId, pTrack] : pAlbum->m_mapTracks) {
            EXPECT_EQ(pTrack->m_pAlbum, pAlbum.get());
            // The album's entry and the global table must lead to the same record, not to two
            // records with equal contents.
            EXPECT_EQ(FindTrack(lTrackId), pTrack);
        }
    }
}

// Duration 100 and bitrate 128 are fixed because the summaries do not show them. An empty genre
// and year 0 stand for missing tags. The texts are C strings, so a text with a zero byte inside
// needs Row itself.
const Row R(const char* szPath, const char* szArtist, const char* szAlbum, int nTrack, const char* szType = "MP3",
            const char* szGenre = "", int nYear = 0)
{
    return Row{szPath, szArtist, szAlbum, nTrack, szType, 100, 128, szGenre, nYear};
}

// The first flag digit is 1 for a compilation. Two artists with numbers 1 and 2 make one, but two
// artists who each have a 1 and a 2 are split into two albums. Artist texts are compared exactly
// within an album, so a difference in case makes a compilation, while across albums names
// differing in case share one artist. The order of the years matters: 1999, 2001, 0 gives 1999,
// but 1999, 0, 2001 gives -1, so a plain "all years equal" rule would not pass.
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

// ---- Track order --------------------------------------------------------------

class TrackOrder : public DatabaseTest, public ::testing::WithParamInterface<GroupingCase> {};

// Ids follow the byte order of the folded album text, then of the folded
// type, then the track number; equal keys keep host order.
TEST_P(TrackOrder, IdsFollowAlbumTypeAndNumberThenHostOrder)
{
    const GroupingCase& c = GetParam();
    ASSERT_TRUE(Build(c.vecRows)) << ::testing::PrintToString(Messages());
    std::vector<std::string> vecPaths;
    // The table is walked in id order. Counting along shows that the ids run 1, 2, 3 without a
    // gap, and the paths collected then show which track got which id.
    std::int32_t lExpected = 1;
    for (auto& [lId, pTrack] : g_mapTracks) {
        EXPECT_EQ(lId, lExpected++);
        vecPaths.push_back(pTrack->m_strFilename);
    }
    EXPECT_EQ(vecPaths, c.vecExpected);
}

// In the first case the rows come as 2, 1, 1, 2 and leave as a1, c1, b2, d2: sorted by number,
// each pair in host order. The first byte of "\xC3\xA4rger" is above any ASCII letter, so both
// spellings come after "Zebra". In the last case "X" of type Z precedes "X\0" of type B: the album
// text is settled before the type is looked at, and a zero byte inside a text must not be taken
// for its end.
INSTANTIATE_TEST_SUITE_P(
    Build, TrackOrder,
    ::testing::Values(
        GroupingCase{"equal numbers keep host order",
                       {R("/m/b2", "A", "X", 2), R("/m/a1", "A", "X", 1), R("/m/c1", "A", "X", 1),
                        R("/m/d2", "A", "X", 2)},
                       {"/m/a1", "/m/c1", "/m/b2", "/m/d2"}},
        GroupingCase{"album texts differing in case are one key between others",
                       {R("/m/1", "A", "harrowdene", 2), R("/m/2", "A", "Zed", 1), R("/m/3", "A", "HARROWDENE", 1),
                        R("/m/4", "A", "Abel", 1)},
                       {"/m/4", "/m/3", "/m/1", "/m/2"}},
        GroupingCase{"non-ASCII texts fold and sort by their bytes",
                       {R("/m/1", "A", "\xC3\xA4rger", 1), R("/m/2", "A", "Zebra", 1),
                        R("/m/3", "A", "\xC3\x84rger", 2), R("/m/4", "A", "arger", 1),
                        R("/m/5", "A", "Stra\xC3\x9F" "e", 2), R("/m/6", "A", "STRASSE", 1)},
                       {"/m/4", "/m/6", "/m/5", "/m/2", "/m/1", "/m/3"}},
        GroupingCase{"the type orders within one album text",
                       {R("/m/1", "A", "X", 1, "WMA"), R("/m/2", "A", "x", 2, "mp3"), R("/m/3", "A", "X", 1, "MP3"),
                        R("/m/4", "A", "X", 1, "")},
                       {"/m/4", "/m/3", "/m/2", "/m/1"}},
        GroupingCase{"bytes 0 and 1 in an album text order it after the shorter text",
                       {Row("/m/1", "A", std::string("X\x01", 2), 1, "A"),
                        Row("/m/2", "A", std::string("X\0Y", 3), 1, "A"), Row("/m/3", "A", "X", 1, "Z"),
                        Row("/m/4", "A", std::string("X\0", 2), 1, "B")},
                       {"/m/3", "/m/4", "/m/2", "/m/1"}}),
    [](const ::testing::TestParamInfo<GroupingCase>& info) { return "Case" + std::to_string(info.index); });

// Host texts longer than a block of the build's text store, and many that
// fill several blocks, reach the albums whole.
TEST_F(DatabaseTest, LongHostTextsReachTheAlbumsWhole)
{
    // The one text of 300 KB, used as the genre of row 7. The other rows get a short genre, so a
    // mix-up between rows would show.
    const std::string strLong(300 * 1024, 'a');
    std::vector<Row> vecRows;
    for (int i = 0; i < 40; ++i) {
        // A name of 20 KB for each of the 40 rows, about 800 KB together. The letter repeats after
        // 20 rows, so rows 0 and 20 differ only in the number at the end, and a name cut short
        // would merge them or fail the comparison.
        const std::string strAlbum = std::string(20 * 1024, static_cast<char>('b' + i % 20)) + std::to_string(i);
        vecRows.push_back(Row("/m/" + std::to_string(i) + "/1.mp3", "Artist " + std::to_string(i), strAlbum, 1,
                              "MP3", 100, 128, i == 7 ? strLong : "Folk"));
    }
    ASSERT_TRUE(Build(vecRows)) << ::testing::PrintToString(Messages());
    // One album per row. Fewer would mean that two long names had been taken for the same one.
    ASSERT_EQ(g_mapAlbums.size(), vecRows.size());
    for (auto& [lId, pAlbum] : g_mapAlbums) {
        // Albums are numbered by sorted name, not by row, so the folder leads back to the row:
        // "/m/7" without its first three characters is "7".
        const Row& row = vecRows.at(std::stoul(pAlbum->m_strAlbumPath.substr(3)));
        EXPECT_EQ(pAlbum->m_strRawName, row.strAlbum);
        EXPECT_EQ(pAlbum->m_strGenre, row.strGenre);
        EXPECT_EQ(pAlbum->m_pArtist->m_strName, row.strArtist);
    }
}

// ---- Album keys --------------------------------------------------------------

// A row with album-artist, compilation and disc tags.
Row T(const char* szPath, const char* szArtist, const char* szAlbum, int nTrack, const char* szAlbumArtist,
      const char* szCompilation = "", const char* szDisc = "")
{
    Row r(szPath, szArtist, szAlbum, nTrack, "MP3", 100, 128);
    // The three tags stay texts, so that a case can hold "1/2", "x" or "-2" and leave the reading
    // of them to the build.
    r.strAlbumArtist = szAlbumArtist;
    r.strCompilation = szCompilation;
    r.strDisc = szDisc;
    return r;
}

// Rows with album-artist, compilation and disc tags. The expected texts name the folder and the
// paths too, since here it matters which tracks an album got and in what order, not just how many.
struct AlbumKeyCase {
    const char* szName;
    std::vector<Row> vecRows;
    // "name|type|artist|tracks|genre|year|flags|folder|paths in id order" per album, in id order.
    std::vector<std::string> vecAlbums;
};

void PrintTo(const AlbumKeyCase& c, std::ostream* os)
{
    *os << c.szName;
}

// A suite of its own, because its check adds to the summaries and its cases have another type than
// those of Grouping.
class AlbumKeys : public DatabaseTest, public ::testing::WithParamInterface<AlbumKeyCase> {};

TEST_P(AlbumKeys, MakeTheAlbumsTheTagsSay)
{
    const AlbumKeyCase& c = GetParam();
    ASSERT_TRUE(Build(c.vecRows)) << ::testing::PrintToString(Messages());
    // The summaries come in id order, the same order as the table walked below, so the counter
    // pairs each text with its album. If there were fewer summaries than albums, at() would throw
    // instead of reading past the end.
    std::vector<std::string> vecSummaries = AlbumSummaries();
    std::size_t i = 0;
    for (auto& [lId, pAlbum] : g_mapAlbums) {
        std::string& s = vecSummaries.at(i++);
        s += '|';
        s += pAlbum->m_strAlbumPath;
        // A bar before the first path and a comma before each later one, so the paths form one
        // last field of the summary.
        const char* pszSeparator = "|";
        for (auto& [lTrackId, pTrack] : pAlbum->m_mapTracks) {
            s += pszSeparator;
            // Takes one character of the folder name along with the file name: "/m/n/CD2/1.mp3"
            // becomes "2/1.mp3", which tells the discs apart. A path without a folder would make
            // substr throw, so rows of this suite need one.
            s += pTrack->m_strFilename.substr(pTrack->m_strFilename.rfind('/') - 1);
            pszSeparator = ",";
        }
    }
    EXPECT_EQ(vecSummaries, c.vecAlbums);
}

// The album artist decides before the track artist, so a featured guest does not split an album or
// make it a compilation. Album artists are matched without regard to case or outer spaces, and the
// first one, trimmed, gives the name. An untagged track joins by its own artist: "daft punk" goes
// to the tagged album, the other artist gets a new one. Disc sorts before track number, and an
// unreadable or negative disc counts as 0: discs "x", "-2" and "1" with tracks 2, 1, 1 give t/2,
// t/1, t/3.
INSTANTIATE_TEST_SUITE_P(
    Build, AlbumKeys,
    ::testing::Values(
        AlbumKeyCase{"an album artist holds a featured track",
                     {T("/m/d/1.mp3", "Daft Punk", "Discovery", 1, "Daft Punk"),
                      T("/m/d/2.mp3", "Daft Punk feat. Romanthony", "Discovery", 2, "Daft Punk"),
                      T("/m/d/3.mp3", "Daft Punk", "Discovery", 3, "Daft Punk")},
                     {"Discovery|MP3|Daft Punk|3|(Unassigned)|0|00|/m/d|d/1.mp3,d/2.mp3,d/3.mp3"}},
        AlbumKeyCase{"a two-disc compilation in disc folders is one album, disc by disc",
                     {T("/m/n/CD1/1.mp3", "Kylie Minogue", "Now 56", 1, "Various Artists", "1", "1/2"),
                      T("/m/n/CD2/1.mp3", "Kylie Minogue", "Now 56", 1, "Various Artists", "1", "2/2"),
                      T("/m/n/CD1/2.mp3", "Blue", "Now 56", 2, "Various Artists", "1", "1/2"),
                      T("/m/n/CD2/2.mp3", "Westlife", "Now 56", 2, "Various Artists", "1", "2/2"),
                      T("/m/n/CD1/3.mp3", "Atomic Kitten", "Now 56", 3, "Various Artists", "1", "1/2"),
                      T("/m/n/CD2/3.mp3", "Shaggy", "Now 56", 3, "Various Artists", "1", "2/2")},
                     {"Now 56|MP3|(Various)|6|(Unassigned)|0|10|/m/n/CD1|"
                      "1/1.mp3,1/2.mp3,1/3.mp3,2/1.mp3,2/2.mp3,2/3.mp3"}},
        AlbumKeyCase{"one album text, two album artists",
                     {T("/m/q/1.mp3", "Queen", "Greatest Hits", 1, "Queen"),
                      T("/m/q/2.mp3", "Queen & David Bowie", "Greatest Hits", 2, "Queen"),
                      T("/m/q/3.mp3", "Queen", "Greatest Hits", 3, "Queen"),
                      T("/m/a/1.mp3", "ABBA", "Greatest Hits", 1, "ABBA"),
                      T("/m/a/2.mp3", "ABBA", "Greatest Hits", 2, "ABBA")},
                     {"Greatest Hits|MP3|ABBA|2|(Unassigned)|0|00|/m/a|a/1.mp3,a/2.mp3",
                      "Greatest Hits|MP3|Queen|3|(Unassigned)|0|00|/m/q|q/1.mp3,q/2.mp3,q/3.mp3"}},
        AlbumKeyCase{"a compilation flag alone, discs in one folder",
                     {T("/m/s/a.mp3", "Ana Lenz", "Summer Mix", 1, "", "1", "1"),
                      T("/m/s/b.mp3", "The Quillers", "Summer Mix", 2, "", "1", "1"),
                      T("/m/s/c.mp3", "Tobin Marrowby", "Summer Mix", 1, "", "1", "2"),
                      T("/m/s/d.mp3", "Olga Garcia", "Summer Mix", 2, "", "1", "2")},
                     {"Summer Mix|MP3|(Various)|4|(Unassigned)|0|10|/m/s|s/a.mp3,s/b.mp3,s/c.mp3,s/d.mp3"}},
        AlbumKeyCase{"album artists differing in case and spaces are one key, named as the first",
                     {T("/m/k/1.mp3", "X", "K", 1, " daft punk"), T("/m/k/2.mp3", "Y", "K", 2, "DAFT PUNK "),
                      T("/m/k/3.mp3", "Z", "K", 3, "Daft Punk")},
                     {"K|MP3|daft punk|3|(Unassigned)|0|00|/m/k|k/1.mp3,k/2.mp3,k/3.mp3"}},
        AlbumKeyCase{"\"various\" in any case is (Various), a compilation",
                     {T("/m/v/1.mp3", "A", "V", 1, "various"), T("/m/v/2.mp3", "A", "V", 2, "VARIOUS ARTISTS")},
                     {"V|MP3|(Various)|2|(Unassigned)|0|10|/m/v|v/1.mp3,v/2.mp3"}},
        AlbumKeyCase{"an album artist's album with one artist is no compilation either way",
                     {T("/m/o/1.mp3", "Solo", "O", 1, "Solo"), T("/m/o/2.mp3", "Solo", "O", 1, "Solo", "", "2")},
                     {"O|MP3|Solo|2|(Unassigned)|0|00|/m/o|o/1.mp3,o/2.mp3"}},
        AlbumKeyCase{"an untagged track of a tagged group goes by its artist",
                     {T("/m/u/1.mp3", "Daft Punk", "U", 1, "Daft Punk"), T("/m/u/2.mp3", "daft punk", "U", 2, ""),
                      T("/m/u/3.mp3", "Stranger", "U", 3, "")},
                     {"U|MP3|Daft Punk|2|(Unassigned)|0|00|/m/u|u/1.mp3,u/2.mp3",
                      "U|MP3|Stranger|1|(Unassigned)|0|00|/m/u|u/3.mp3"}},
        AlbumKeyCase{"a compilation flag other than 1, true or yes is none",
                     {T("/m/f/1.mp3", "A", "F", 1, "", "2"), T("/m/f/2.mp3", "B", "F", 2, "", "no")},
                     {"F|MP3|(Various)|2|(Unassigned)|0|10|/m/f|f/1.mp3,f/2.mp3"}},
        AlbumKeyCase{"a compilation flag of TRUE counts, bad discs are 0",
                     {T("/m/t/1.mp3", "A", "T", 2, "", "TRUE", "x"), T("/m/t/2.mp3", "B", "T", 1, "", "true", "-2"),
                      T("/m/t/3.mp3", "C", "T", 1, "", "yes", "1")},
                     {"T|MP3|(Various)|3|(Unassigned)|0|10|/m/t|t/2.mp3,t/1.mp3,t/3.mp3"}},
        AlbumKeyCase{"a newline in an album artist is a space",
                     {T("/m/l/1.mp3", "A", "L", 1, "Line\nTwo"), T("/m/l/2.mp3", "B", "L", 2, "Line Two")},
                     {"L|MP3|Line Two|2|(Unassigned)|0|00|/m/l|l/1.mp3,l/2.mp3"}},
        AlbumKeyCase{"an album artist's name is shared with the artist of untagged albums",
                     {T("/m/p/1.mp3", "Daft Punk", "P", 1, "DAFT PUNK"), T("/m/r/1.mp3", "Daft Punk", "R", 1, "")},
                     {"P|MP3|DAFT PUNK|1|(Unassigned)|0|00|/m/p|p/1.mp3",
                      "R|MP3|DAFT PUNK|1|(Unassigned)|0|00|/m/r|r/1.mp3"}}),
    [](const ::testing::TestParamInfo<AlbumKeyCase>& info) { return "Case" + std::to_string(info.index); });

// Without "UseAlbumArtist" the tags make no albums; disc order does not
// change the ids a build without it gives.
TEST_F(DatabaseTest, WithoutUseAlbumArtistTheTrackArtistsDecide)
{
    // One album artist but two track artists, with different track numbers. Each of the two ways
    // of grouping therefore gives one album, and they differ in its artist and in the compilation
    // flag.
    const std::vector<Row> vecRows = {T("/m/d/1.mp3", "Daft Punk", "Discovery", 1, "Daft Punk"),
                                      T("/m/d/2.mp3", "Daft Punk feat. Romanthony", "Discovery", 2, "Daft Punk")};
    DatabaseSettings().m_bUseAlbumArtist = false;
    ASSERT_TRUE(Build(vecRows));
    // Put back to its default for the second build, and for the tests that come later, as the
    // settings object is shared.
    DatabaseSettings().m_bUseAlbumArtist = true;
    EXPECT_EQ(AlbumSummaries(), std::vector<std::string>{"Discovery|MP3|(Various)|2|(Unassigned)|0|10"});
    // The same rows again, so the setting alone accounts for the different result.
    ASSERT_TRUE(Build(vecRows));
    EXPECT_EQ(AlbumSummaries(), std::vector<std::string>{"Discovery|MP3|Daft Punk|2|(Unassigned)|0|00"});
}

// A library without album-artist, compilation or disc tags builds the very
// bytes it built before the build knew them (data/untagged.sl2 was written
// by that build from data/untagged.tsv: one-artist albums, a compilation,
// one album text of two artists with repeated numbers, two discs of one
// artist, untagged files, album texts differing in case).
TEST_F(DatabaseTest, UntaggedLibraryBuildsTheSameBytesAsBefore)
{
    const std::string strData = SLEEVERY_DATABASE_TEST_DATA;
    // The library comes from a listing file here, so the host is put in place by hand and not
    // through the fixture's row helpers.
    Core().m_pMJHost = CListingHost::FromFile(strData + "/untagged.tsv");
    // BuildDatabase is called directly, so the tables are emptied first. Records of an earlier
    // test must not find their way into the file that is compared.
    ClearDatabase(false);
    ASSERT_TRUE(BuildDatabase(m_strDb));
    const std::string strBefore = ReadBytes(strData + "/untagged.sl2");
    // An empty reference would make the comparison below worthless, so the test stops here.
    ASSERT_FALSE(strBefore.empty());
    // Compared inside EXPECT_TRUE and not with EXPECT_EQ, which would print both binary files when
    // they differ.
    EXPECT_TRUE(ReadBytes(m_strDb) == strBefore) << "the file differs from data/untagged.sl2";
}

class BuildTest : public DatabaseTest {};

// Checks what the build works out for an album from its tracks. The five rows make three albums,
// numbered by name: Harrowdene 1, Other 2 and Plain 3.
TEST_F(BuildTest, DerivedValuesOfAnAlbum)
{
    // The last two numbers of a row are duration and bitrate. The host lists track 2 before track
    // 1, so that the checks on the first track can tell sorted order from host order.
    ASSERT_TRUE(Build({{"/a/Music/Harrowdene/02.mp3", "A", "Harrowdene", 2, "MP3", 200, 192},
                       {"/a/Music/Harrowdene/01.mp3", "A", "Harrowdene", 1, "MP3", 100, 128},
                       {"/a/Music/Other/01.mp3", "A", "Other", 1, "MP3", 50, 192},
                       {"/a/Music/Other/02.mp3", "A", "Other", 2, "MP3", 50, 192},
                       {"nofolder.mp3", "A", "Plain", 1, "MP3", 1, 1}}));
    CAlbum* p = FindAlbum(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_strName, "Harrowdene");
    // The sum of both tracks, 200 + 100, in seconds; the display text below turns it into
    // 00:05:00.
    EXPECT_EQ(p->m_lDuration, 300);
    EXPECT_EQ(p->m_lMinBitrate, 128);
    EXPECT_EQ(p->m_lMaxBitrate, 192);
    // The lowest-id track is the first in sorted order (track 1).
    EXPECT_EQ(GetFirstTrack(*p)->m_strFilename, "/a/Music/Harrowdene/01.mp3");
    EXPECT_EQ(p->m_strAlbumPath, "/a/Music/Harrowdene");
    // The display texts are not there after a build. They have to be filled for an album before
    // its m_astrDisplay is read.
    FillDisplayTexts(*p);
    // The bitrates 128 and 192 differ, which gives "No". The second album has 192 twice and gets
    // an empty text, not a "Yes".
    EXPECT_EQ(p->m_astrDisplay[COL_BITRATEMATCH], "No");
    EXPECT_EQ(p->m_astrDisplay[COL_DURATION], "00:05:00");
    CAlbum* q = FindAlbum(2);
    FillDisplayTexts(*q);
    EXPECT_EQ(q->m_astrDisplay[COL_BITRATEMATCH], "");
    // The path "nofolder.mp3" has no slash, so the album folder is empty.
    EXPECT_EQ(FindAlbum(3)->m_strAlbumPath, "");
    // Ids are positions in the sorted list.
    EXPECT_EQ(FindTrack(1)->m_strFilename, "/a/Music/Harrowdene/01.mp3");
    EXPECT_EQ(FindTrack(2)->m_strFilename, "/a/Music/Harrowdene/02.mp3");
}

// Pins the log of a whole run: a build first writes the file and then loads it again, which is why
// the tracks, albums and artists appear twice, once written and once read.
TEST_F(BuildTest, WorkerLogReadsAsTheStagesOfABuild)
{
    UseHost({{"/a/Music/Harrowdene/01.mp3", "Tobin Marrowby", "Harrowdene", 1, "MP3", 300, 192}});
    ASSERT_TRUE(DatabaseWorker(DBW_BUILD));
    // Each level of the log is indented by four spaces. The details of writing the file sit one
    // level below their stage, and every operation closes with its own "Finished".
    const std::vector<std::string> vecExpected = {
        "Creating Database",
        "    Performing a library search - (Selecting Everything)",
        "    Entries in the library - 1",
        "    Linking tracks to the library",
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
    // The complete list is compared, so an added, lost or moved line fails, not only a changed
    // one.
    EXPECT_EQ(m_log.Descriptions(), vecExpected);
    // Back at 0, so each stage that indented the log also took its indent back.
    EXPECT_EQ(LogIndentLevel(), 0);
}

// A process that leaves cleared records to its end still loads the file it
// built into empty tables: no record of an earlier build or load stays in
// them, and a record left behind stays readable.
TEST_F(BuildTest, RecordsLeftAtAClearAreOutOfTheTables)
{
    const std::vector<Row> vecRows = {R("/m/p/1.mp3", "A", "P", 1), R("/m/p/2.mp3", "A", "P", 2),
                                      R("/m/q/1.mp3", "B", "Q", 1)};
    // Fills the tables once, so that the worker below has old records to clear.
    ASSERT_TRUE(Build(vecRows));
    // A raw pointer to a record the table owns. It outlives the clear only because records are
    // left alone from the next line on; normally it would dangle after a rebuild.
    const CTrack* pEarlier = g_mapTracks.begin()->second.get();
    LeaveClearedRecordsToExit(true);
    // The result is kept and checked later. An assertion here could leave the test with the
    // process-wide switch still on.
    const bool bBuilt = DatabaseWorker(DBW_BUILD);
    LeaveClearedRecordsToExit(false);
    ASSERT_TRUE(bBuilt) << ::testing::PrintToString(Messages());
    // Reads the old record after the worker has cleared the tables, to show that it was left in
    // memory with its contents.
    EXPECT_EQ(pEarlier->m_strFilename, "/m/p/1.mp3");
    // The three rows counted once: tracks 1 and 2 of P and the one of Q, by two artists. Leftovers
    // from the first build or from before the load would raise the numbers.
    ASSERT_EQ(g_mapTracks.size(), 3u);
    EXPECT_EQ(g_mapAlbums.size(), 2u);
    // The header takes 32 bytes, the same size that an empty database has as a whole.
    EXPECT_EQ(g_mapArtists.size(), 2u);
    // Only the load sets record offsets: the first track follows the header.
    EXPECT_EQ(g_mapTracks.begin()->second->m_dwFileOffset, 32u);
    for (auto& [lId, pTrack] : g_mapTracks) {
        // The old record must be out of the table, and a non-zero offset shows that the new one
        // was read from the file and not kept from the build.
        EXPECT_NE(pTrack.get(), pEarlier);
        EXPECT_NE(pTrack->m_dwFileOffset, 0u);
        ASSERT_NE(pTrack->m_pAlbum, nullptr);
        // The track must point into the present album table, not at an album left over from an
        // earlier one with the same id.
        EXPECT_EQ(FindAlbum(pTrack->m_pAlbum->m_lId), pTrack->m_pAlbum);
    }
}

TEST_F(BuildTest, WorkerCallsTheViewsInOrder)
{
    // Writes down every call in order, with its argument, so that one comparison covers both the
    // sequence and the values.
    struct Views : IDatabaseViews {
        std::vector<std::string> calls;
        // The worker asks for the current pane first. The 2000 answered here has to come back in
        // the closing "switch 2000" of a successful run.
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
    // The pointer to a local object is registered, so it must be taken back before the test
    // returns.
    SetDatabaseViews(&views);
    UseHost({{"/a/1.mp3", "A", "B", 1}});
    ASSERT_TRUE(DatabaseWorker(DBW_BUILD));
    // The picture loader stops before the panes are first reset and starts again after the names,
    // trees and overview are filled, so it does not run while the records are being replaced. The
    // window is usable again before the old pane returns.
    EXPECT_EQ(views.calls, (std::vector<std::string>{"current", "busy", "switch 3000", "stop loader", "reset 0",
                                                      "disable", "reset 1", "first names", "trees", "overview",
                                                      "start loader", "idle", "enable", "switch 2000"}));

    // A failed load leaves the log in view.
    views.calls.clear();
    UseHost({});
    EXPECT_FALSE(DatabaseWorker(DBW_LOAD));
    // Compared with a good run, the filling, the restart of the loader and the switch back are
    // absent. "idle" and "enable" still come, so a failure does not leave the window locked.
    EXPECT_EQ(views.calls, (std::vector<std::string>{"current", "busy", "switch 3000", "stop loader", "reset 0",
                                                      "reset 1", "idle", "enable"}));
    SetDatabaseViews(nullptr);
}

// A library without files is no error: the build succeeds and the file can be loaded again.
TEST_F(BuildTest, EmptyLibraryWritesAnEmptyDatabase)
{
    UseHost({});
    ASSERT_TRUE(DatabaseWorker(DBW_BUILD));
    // Just the header, with no track, album or artist records after it.
    EXPECT_EQ(ReadBytes(m_strDb).size(), 32u);
    const auto vec = m_log.Descriptions();
    EXPECT_NE(std::find(vec.begin(), vec.end(), "    Entries in the library - 0"), vec.end());
}

TEST_F(BuildTest, CriteriaAreHandedToTheHost)
{
    // The host does the filtering, so the build sees one of the two rows and makes one album.
    DatabaseSettings().m_strLastSearchCriteria = "artist:Quillers";
    ASSERT_TRUE(Build({{"/m/1.mp3", "Tobin Marrowby", "X", 1}, {"/m/2.mp3", "The Quillers", "Y", 1}}));
    EXPECT_EQ(AlbumSummaries(), (std::vector<std::string>{"Y|MP3|The Quillers|1|(Unassigned)|0|00"}));
    // The fixture's Build logs the search first and without an indent. Under DatabaseWorker the
    // same line comes second and is indented, as the worker's own heading stands above it.
    EXPECT_EQ(m_log.Descriptions().front(), "Performing a library search - artist:Quillers");
}

TEST_F(BuildTest, HostFailureEndsTheBuildWithAMessage)
{
    DatabaseSettings().m_strLastSearchCriteria = "year:abc";  // the host refuses it
    UseHost({{"/m/1.mp3", "A", "X", 1}});
    EXPECT_FALSE(DatabaseWorker(DBW_BUILD));
    // Exactly one message, so the failure is not reported a second time on its way out of the
    // worker.
    ASSERT_EQ(m_vecMessages.size(), 1u);
    EXPECT_EQ(m_vecMessages[0].nType, MessageBox::MB_ICONSTOP);
    EXPECT_TRUE(g_mapAlbums.empty());
    // The failed build leaves no indent behind for the next operation.
    EXPECT_EQ(LogIndentLevel(), 0);
    // The search is the last line in the log: neither a later stage nor a "Finished" follows a
    // failed build.
    EXPECT_EQ(m_log.Descriptions().back(), "    Performing a library search - year:abc");
}

// A view is called while the worker is still running, which is a simple way to start a second
// worker in the middle of the first without a thread.
TEST_F(BuildTest, SecondWorkerIsRefusedWhileOneRuns)
{
    struct Views : IDatabaseViews {
        // Starts as true, so the check fails both when the inner call is accepted and when
        // FillTrees is not called at all.
        bool bInner = true;
        void FillTrees() override { bInner = DatabaseWorker(DBW_LOAD); }
    } views;
    SetDatabaseViews(&views);
    UseHost({{"/m/1.mp3", "A", "X", 1}});
    // The refused inner call must not harm the outer one, which still ends with success.
    EXPECT_TRUE(DatabaseWorker(DBW_BUILD));
    EXPECT_FALSE(views.bInner);
    SetDatabaseViews(nullptr);
    // The mark that a worker is running is gone afterwards, otherwise every later build would be
    // refused.
    EXPECT_FALSE(DatabaseWorkerRunning());
}

} // namespace

namespace {

TEST(DatabaseSettingsStore, WritesAllNineValuesAndReadsThemBack)
{
    CDatabaseSettings& s = DatabaseSettings();
    // The settings object is shared by the whole process, and other tests change it. Defaults are
    // set before they are checked.
    s.SetDefaults();
    EXPECT_EQ(s.m_nMinTracksPerAlbum, 1);
    EXPECT_TRUE(s.m_bLoadLastAtStartup);
    EXPECT_TRUE(s.m_bUseAlbumArtist);
    // One text holds all the artwork patterns, separated by tabs. Their order is part of the
    // default.
    EXPECT_EQ(s.m_strArtworkDirectories,
              "<MJArtworkDir>/<Artist> - <Album>.jpg\t<AlbumPath>/folder.jpg\t<AlbumPath>/*front*.jpg");

    s.m_strLastUsed = "/home/u/Music/albums.sl2";
    s.m_strLastSearchCriteria = "genre:Folk";
    s.m_strExcludedTypes = "MP?, OGG";
    s.m_strExclusionList = "/home/u/exclusions.txt";
    s.m_bExcludeUnassigned = true;
    // The number and the texts with a checked default get other values, and the two flags that
    // default to true are set to false further down, so a value that was not saved comes back
    // wrong.
    s.m_nMinTracksPerAlbum = 3;
    s.m_strArtworkDirectories = "<AlbumPath>/cover.jpg";
    s.m_bLoadLastAtStartup = false;
    s.m_bUseAlbumArtist = false;
    SaveDatabaseSettings();

    CRegSettings reg;
    ASSERT_TRUE(reg.SetKey(SETTINGS_ROOT "Database\\", false));
    // The stored types are checked apart from the values, since saving and loading would agree
    // with each other on any type. Flags are binary, the count is a DWORD and texts are strings.
    EXPECT_EQ(reg.GetValueType("ExcludeUnassigned"), Registry::REG_BINARY);
    EXPECT_EQ(reg.GetValueType("LoadLastAtStartup"), Registry::REG_BINARY);
    EXPECT_EQ(reg.GetValueType("UseAlbumArtist"), Registry::REG_BINARY);
    EXPECT_EQ(reg.GetValueType("MinTracksPerAlbum"), Registry::REG_DWORD);
    EXPECT_EQ(reg.GetValueType("LastUsed"), Registry::REG_SZ);

    // Clears the values in memory, so that those checked below must have been read from the store.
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
    EXPECT_FALSE(s.m_bUseAlbumArtist);
    // Leaves the shared object at its defaults, so that the exclusions and the minimum of three
    // tracks do not affect later builds.
    s.SetDefaults();
}

} // namespace
