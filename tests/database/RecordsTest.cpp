/*
 * Checks the album, artist and track records at two levels. The Records cases work on bare
 * objects: display texts are filled into a cache in the album and stay there until invalidated,
 * and sorting compares a column either as text or as a number. The RecordsTables cases use a small
 * library served by the fixture's host, and those that look up records first build a database from
 * it, which fills the global maps of albums, artists and tracks. Expected ids, such as album 1,
 * come from that build, so changing the rows can change them.
 */
#include "DatabaseFixture.h"

#include "database/Records.h"
#include "platform/Locale.h"
#include "core/SleeveryCore.h"

#include <set>

namespace {

// The common starting point of the display and sort cases. Year, rank, flags and track list keep
// their defaults and the two bitrates agree, so a case has to change only what it is about.
CAlbum MakeAlbum()
{
    CAlbum a;
    a.m_lId = 7;
    a.m_strName = "Harrowdene";
    a.m_strType = "MP3";
    a.m_strGenre = "Folk";
    // This is 11045 seconds, which the duration column has to show as "03:04:05".
    a.m_lDuration = 3 * 3600 + 4 * 60 + 5;
    a.m_lMinBitrate = 192;
    a.m_lMaxBitrate = 192;
    a.m_strAlbumPath = "/a/Music/Harrowdene";
    a.m_strImagePath = "/a/Music/Harrowdene/folder.jpg";
    return a;
}

TEST(Records, NewRecordsStartEmpty)
{
    CTrack t;
    EXPECT_EQ(t.m_lId, 0);
    EXPECT_FALSE(t.m_pMJFile);
    EXPECT_TRUE(t.m_strFilename.empty());
    EXPECT_EQ(t.m_pAlbum, nullptr);
    CAlbum a;
    EXPECT_EQ(a.m_nImageIndex, -1);
    EXPECT_EQ(a.m_lId, 0);
    EXPECT_FALSE(a.m_bDisplayValid);
    EXPECT_EQ(a.m_aTreeItems[3].m_hRank, nullptr);
}

TEST(Records, DisplayTextsFollowTheColumnRules)
{
    struct Case {
        const char* szWhat;
        // A plain function pointer is enough because the lambdas capture nothing and so convert to
        // it.
        void (*fnChange)(CAlbum&);
        int nColumn;
        std::string strExpected;
    };
    // Rank is shown only when above 0. New needs both the flag and a date other than 0, and the
    // date is stored as one number: 20261218 is year 2026, month 12, day 18. The expected date
    // text comes from Locale::LongDate itself, so the case holds in any locale.
    const Case cases[] = {
        {"duration", [](CAlbum&) {}, COL_DURATION, "03:04:05"},
        {"tracks", [](CAlbum&) {}, COL_TRACKS, "0"},
        {"bitrates agree", [](CAlbum&) {}, COL_BITRATEMATCH, ""},
        {"bitrates differ", [](CAlbum& a) { a.m_lMinBitrate = 128; }, COL_BITRATEMATCH, "No"},
        {"min bitrate", [](CAlbum& a) { a.m_lMinBitrate = 128; }, COL_MINBITRATE, "128"},
        {"no year", [](CAlbum&) {}, COL_YEAR, "No Year"},
        {"various years", [](CAlbum& a) { a.m_lYear = -1; }, COL_YEAR, "-1"},
        {"year", [](CAlbum& a) { a.m_lYear = 1999; }, COL_YEAR, "1999"},
        {"no rank", [](CAlbum&) {}, COL_RANK, ""},
        {"negative rank", [](CAlbum& a) { a.m_lRank = -2; }, COL_RANK, ""},
        {"rank", [](CAlbum& a) { a.m_lRank = 3; }, COL_RANK, "3"},
        {"favourite", [](CAlbum& a) { a.m_dwFlags |= AF_FAVOURITE; }, COL_FAVOURITE, "Yes"},
        {"not favourite", [](CAlbum&) {}, COL_FAVOURITE, ""},
        {"compilation", [](CAlbum& a) { a.m_dwFlags |= AF_COMPILATION; }, COL_COMPILATION, "Yes"},
        {"new without flag", [](CAlbum& a) { a.m_lNewDate = 20261218; }, COL_NEW, ""},
        {"new with date 0", [](CAlbum& a) { a.m_dwFlags |= AF_NEW; }, COL_NEW, ""},
        {"new", [](CAlbum& a) { a.m_dwFlags |= AF_NEW; a.m_lNewDate = 20261218; }, COL_NEW,
         Locale::LongDate(2026, 12, 18)},
        {"path", [](CAlbum&) {}, COL_PATH, "/a/Music/Harrowdene"},
        {"image", [](CAlbum&) {}, COL_ARTWORK, "/a/Music/Harrowdene/folder.jpg"},
        {"internal image", [](CAlbum& a) { a.m_dwFlags |= AF_INTERNALIMAGE; }, COL_ARTWORK, "(Internal Image)"},
        {"no artist", [](CAlbum&) {}, COL_ARTIST, ""},
    };
    for (const Case& c : cases) {
        // A fresh album for each case keeps the change and the filled cache of one case out of the
        // next.
        CAlbum a = MakeAlbum();
        c.fnChange(a);
        FillDisplayTexts(a);
        EXPECT_TRUE(a.m_bDisplayValid);
        EXPECT_EQ(a.m_astrDisplay[c.nColumn], c.strExpected) << c.szWhat;
    }
}

TEST(Records, DisplayCacheRefillsOnlyAfterInvalidation)
{
    CAlbum a = MakeAlbum();
    FillDisplayTexts(a);
    a.m_lRank = 4;
    // This call changes nothing because the texts are still marked valid, so the rank column keeps
    // the text from before the change to 4. Code that changes a displayed field has to call
    // InvalidateDisplayTexts to make it show.
    FillDisplayTexts(a);
    EXPECT_EQ(a.m_astrDisplay[COL_RANK], "");
    InvalidateDisplayTexts(a);
    FillDisplayTexts(a);
    EXPECT_EQ(a.m_astrDisplay[COL_RANK], "4");
}

TEST(Records, SortAlbumsAsTextIgnoresCaseAndAsNumberByValue)
{
    CAlbum a = MakeAlbum(), b = MakeAlbum(), c = MakeAlbum();
    a.m_strType = "wma";
    b.m_strType = "MP3";
    c.m_strType = "Ogg";
    a.m_lYear = 2001;
    b.m_lYear = 1999;
    c.m_lYear = 0;
    std::vector<CAlbum*> vec{&a, &b, &c};

    // The third argument chooses comparison as a number, the fourth ascending order. Types
    // ascending give MP3, Ogg, wma, which is b, c, a.
    SortAlbums(vec, COL_TYPE, false, true);
    EXPECT_EQ(vec, (std::vector<CAlbum*>{&b, &c, &a}));
    SortAlbums(vec, COL_TYPE, false, false);
    EXPECT_EQ(vec, (std::vector<CAlbum*>{&a, &c, &b}));
    // By value the years run 0, 1999, 2001, so the album without a year comes first.
    SortAlbums(vec, COL_YEAR, true, true);
    EXPECT_EQ(vec, (std::vector<CAlbum*>{&c, &b, &a}));
    // As a number column 9 yields 0 for all: only the set of albums is defined.
    SortAlbums(vec, COL_TYPE, true, true);
    EXPECT_EQ(std::set<CAlbum*>(vec.begin(), vec.end()), (std::set<CAlbum*>{&a, &b, &c}));

    // Together the two lists cover columns 0 to 15, so a column that changes its kind is noticed.
    for (int n : {2, 3, 4, 5, 6, 8, 10, 11, 12, 13})
        EXPECT_TRUE(IsNumericColumn(n)) << n;
    for (int n : {0, 1, 7, 9, 14, 15})
        EXPECT_FALSE(IsNumericColumn(n)) << n;
    a.m_dwFlags = AF_NEW;
    a.m_lNewDate = 20260101;
    b.m_lNewDate = 20260101;  // without AF_NEW the key is 0
    EXPECT_EQ(AlbumColumnNumber(a, COL_NEW), 20260101);
    EXPECT_EQ(AlbumColumnNumber(b, COL_NEW), 0);
}

// A suite of its own, because GoogleTest does not allow TEST and TEST_F under one suite name, and
// Records is already used with TEST.
class RecordsTables : public DatabaseTest {};

TEST_F(RecordsTables, RemovingTheLastAlbumOfAnArtistRemovesTheArtist)
{
    ASSERT_TRUE(Build({{"/m/a/1.mp3", "Tobin Marrowby", "Harrowdene", 1},
                       {"/m/b/1.mp3", "Tobin Marrowby", "Quill Road", 1},
                       {"/m/c/1.mp3", "The Quillers", "Saltings", 1}}));
    ASSERT_EQ(g_mapAlbums.size(), 3u);
    CArtist* pTobin = FindArtistByName("tobin marrowby");
    ASSERT_NE(pTobin, nullptr);
    // Both ids are copied before anything is removed. Removing an artist's last album also removes
    // the artist, so pTobin cannot be relied on afterwards and the checks look the artist up by
    // id.
    const std::int32_t lTobin = pTobin->m_lId;
    const std::int32_t lFirst = pTobin->m_mapAlbums.begin()->first;

    RemoveAlbum(lFirst);
    EXPECT_EQ(FindAlbum(lFirst), nullptr);
    EXPECT_NE(FindArtist(lTobin), nullptr);
    EXPECT_EQ(g_mapTracks.size(), 2u);

    // Quill Road is the artist's only album left, so this lookup still succeeds, and the removal
    // takes the artist along. What remains is one artist with one track.
    RemoveAlbum(FindArtist(lTobin)->m_mapAlbums.begin()->first);
    EXPECT_EQ(FindArtist(lTobin), nullptr);
    EXPECT_EQ(g_mapArtists.size(), 1u);
    EXPECT_EQ(g_mapTracks.size(), 1u);
}

TEST_F(RecordsTables, FindArtistByEmptyNameFindsUnassigned)
{
    ASSERT_TRUE(Build({{"/m/a/1.mp3", "", "Harrowdene", 1}, {"/m/b/1.mp3", "Tobin Marrowby", "Quill Road", 1}}));
    // An artist without a name is stored with an empty raw name and shown as "(Unassigned)". Both
    // spellings have to lead to the same record.
    CArtist* p = FindArtistByName("");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_strName, "(Unassigned)");
    EXPECT_EQ(p->m_strRawName, "");
    EXPECT_EQ(FindArtistByName("(UNASSIGNED)"), p);
    EXPECT_EQ(FindArtistByName("Nobody"), nullptr);
}

TEST_F(RecordsTables, FindTrackByFileMatchesThePathExactly)
{
    ASSERT_TRUE(Build({{"/m/a/1.mp3", "A", "X", 1}, {"/m/a/2.mp3", "A", "X", 2}}));
    auto pHost = Core().m_pMJHost;
    // The search starts from a file object of the host, not from a path, so the file is fetched by
    // name first.
    CTrack* p = FindTrackByFile(HostGetFileByName(pHost, "/m/a/2.mp3"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_strFilename, "/m/a/2.mp3");
}

TEST_F(RecordsTables, AlbumTracksByLocationOrderPathsIgnoringCaseThenNumber)
{
    ASSERT_TRUE(Build({{"/m/a/B.mp3", "A", "X", 1}, {"/m/a/a.mp3", "A", "X", 2}, {"/m/a/C.mp3", "A", "X", 3}}));
    CAlbum* pAlbum = FindAlbum(1);
    ASSERT_NE(pAlbum, nullptr);
    std::vector<CTrack*> vec;
    GetAlbumTracks(*pAlbum, vec, false);
    ASSERT_EQ(vec.size(), 3u);
    EXPECT_EQ(vec[0]->m_strFilename, "/m/a/B.mp3");  // id order
    // The vector still holds the three tracks of the first call. They must be replaced, not added
    // to, or vec[0] would still be B.mp3. Ignoring case puts a.mp3 before B.mp3, whereas a
    // comparison by bytes would put the capitals first.
    GetAlbumTracks(*pAlbum, vec, true);
    EXPECT_EQ(vec[0]->m_strFilename, "/m/a/a.mp3");
    EXPECT_EQ(vec[1]->m_strFilename, "/m/a/B.mp3");
    EXPECT_EQ(vec[2]->m_strFilename, "/m/a/C.mp3");
}

// Disc, then track number, in both orders; a disc set without album-artist
// tags (one album by the old rule, ids by track number) too.
TEST_F(RecordsTables, AlbumTracksComeDiscByDisc)
{
    std::vector<Row> vecRows;
    // Names in path order put disc 2 first.
    for (const char* pszDisc : {"2", "1"})
        for (int n = 1; n <= 2; ++n) {
            // Disc 2 gets the prefix "a" and disc 1 the prefix "b", so sorting by path alone gives
            // the opposite of the expected order.
            Row r(std::string("/m/d/") + (*pszDisc == '2' ? "a" : "b") + "-" + std::to_string(n) + ".mp3", "A", "X", n);
            r.strDisc = pszDisc;
            vecRows.push_back(r);
        }
    ASSERT_TRUE(Build(vecRows));
    ASSERT_EQ(g_mapAlbums.size(), 1u);
    CAlbum* pAlbum = FindAlbum(1);
    const std::vector<std::string> vecExpected = {"/m/d/b-1.mp3", "/m/d/b-2.mp3", "/m/d/a-1.mp3", "/m/d/a-2.mp3"};
    // The ids interleave the discs.
    EXPECT_EQ(FindTrack(1)->m_strFilename, "/m/d/a-1.mp3");
    EXPECT_EQ(FindTrack(2)->m_strFilename, "/m/d/b-1.mp3");
    // Neither ids nor paths alone give the expected order: ids would yield a-1, b-1 and so on,
    // paths a-1, a-2, b-1, b-2. The disc number therefore has to count first in both modes.
    for (bool bLocation : {false, true}) {
        std::vector<CTrack*> vec;
        GetAlbumTracks(*pAlbum, vec, bLocation);
        std::vector<std::string> vecPaths;
        for (CTrack* p : vec)
            vecPaths.push_back(p->m_strFilename);
        EXPECT_EQ(vecPaths, vecExpected) << bLocation;
    }
}

TEST_F(RecordsTables, TrackDetailsRowsInOrder)
{
    // The details are read from the host's file, so no database is built here.
    UseHost({{"/m/a/1.mp3", "Tobin Marrowby", "Harrowdene", 4, "MP3", 61, 192, "Folk", 1999}});
    const MJFilePtr pFile = HostGetFileByName(Core().m_pMJHost, "/m/a/1.mp3");
    ASSERT_TRUE(pFile);
    auto vec = GetTrackDetails(pFile);
    ASSERT_EQ(vec.size(), 18u);
    // Duration, last played and file size are expected in whatever form the host's own text
    // functions give. What is tested is the order of the rows and their labels.
    const std::vector<std::pair<std::string, std::string>> vecExpected = {
        {"Artist:", "Tobin Marrowby"}, {"Album:", "Harrowdene"}, {"Track #:", "4"},
        {"Duration:", FileGetDurationText(pFile)}, {"Last Played:", FileGetLastPlayedText(pFile)},
        {"Play Count:", "0"}, {"Comments:", ""}, {"Lyrics:", ""}, {"Notes:", ""}, {"Year:", "1999"},
        {"Rating:", "0"}, {"Custom 1:", ""}, {"Custom 2:", ""}, {"Custom 3:", ""}, {"Filename:", "/m/a/1.mp3"},
        {"File Size:", FileGetFileSizeText(pFile)}, {"Type:", "MP3"}, {"Bitrate:", "192"}};
    for (std::size_t i = 0; i < vec.size(); ++i) {
        EXPECT_EQ(vec[i].szLabel, vecExpected[i].first) << i;
        EXPECT_EQ(vec[i].strValue, vecExpected[i].second) << i;
    }
    // The cached rows come from the cache; a missing file leaves every value empty.
    vec = GetTrackDetails(pFile, [](int nRow) { return "cached " + std::to_string(nRow); });
    // These rows are Comments, Lyrics, Notes and the three Custom fields. The callback gets the
    // row index and supplies their values, while others, such as Artist in row 0, still come from
    // the file.
    for (int nRow : {6, 7, 8, 11, 12, 13})
        EXPECT_EQ(vec[static_cast<std::size_t>(nRow)].strValue, "cached " + std::to_string(nRow));
    EXPECT_EQ(vec[0].strValue, "Tobin Marrowby");
    for (const auto& row : GetTrackDetails(nullptr))
        EXPECT_EQ(row.strValue, "") << row.szLabel;
}

} // namespace
