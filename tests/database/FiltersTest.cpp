/*
 * Tests album exclusion from the bottom up: matching one wildcard pattern, matching a list of
 * patterns, reading artist and album pairs from a text file, and finally builds in which these
 * filters decide which albums remain. The build tests change the shared database settings before
 * calling Build, then look at the global record maps and the log.
 */
#include "DatabaseFixture.h"

#include "database/Filters.h"
#include "database/Records.h"

namespace {

TEST(Filters, WildcardMatch)
{
    struct Case {
        const char* szPattern;
        const char* szText;
        bool bMatch;
    };
    // The pattern must cover the whole text, so "MP?" rejects "MP3X". A star may match nothing,
    // and it may have to pass over an early hit: in "ABAB", "*B" succeeds only when the star takes
    // "ABA". Characters are counted, not bytes.
    const Case cases[] = {
        {"MP?", "MP3", true},       {"MP?", "MP", false},        {"MP?", "MP3X", false},
        {"*", "", true},            {"*", "ANYTHING", true},     {"", "", true},
        {"", "A", false},           {"A*B", "AB", true},         {"A*B", "AXXB", true},
        {"A*B", "AXXBC", false},    {"*B", "ABAB", true},        {"*AB*", "XXABYY", true},
        {"?", "\xC3\x89", true},    // one character of two bytes
        {"??", "\xC3\x89", false},  {"T?BIN", "TOBIN", true},    {"*MARROWBY", "TOBIN MARROWBY", true},
        {"A**", "A", true},         {"*A*A", "AXA", true},       {"*A*A", "AXB", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatch(c.szPattern, c.szText), c.bMatch) << c.szPattern << " / " << c.szText;
}

TEST(Filters, MatchPatternList)
{
    struct Case {
        const char* szList;
        const char* szValue;
        bool bMatch;
    };
    // Commas, semicolons and blanks all separate patterns, so a pattern cannot contain a blank:
    // "Tobin Marrowby" is read as two patterns, neither of which covers the full name. A question
    // mark takes the place of the blank. A list without patterns matches nothing.
    const Case cases[] = {
        {"MP?, OGG", "MP3", true},  {"MP?, OGG", "OGG", true},  {"MP?, OGG", "WMA", false},
        {"mp3", "MP3", true},       {"MP?;OGG", "OGG", true},   {"MP? OGG", "OGG", true},
        {",; ,MP3", "mp3", true},   {"", "MP3", false},         {" ,;", "MP3", false},
        {"Tobin?Marrowby", "Tobin Marrowby", true},             {"Tobin Marrowby", "Tobin Marrowby", false},
        {"caf\xC3\xA9", "CAF\xC3\x89", true},                    // upper case beyond ASCII
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchPatternList(c.szList, c.szValue), c.bMatch) << c.szList << " / " << c.szValue;
}

class FilterBuild : public DatabaseTest {
protected:
    // Ten albums: Harrowdene (3 tracks, MP3) and Quill Road (1, OGG) by
    // Tobin Marrowby, and eight more of two tracks each.
    std::vector<Row> TenAlbums()
    {
        std::vector<Row> v{{"/m/h/1.mp3", "Tobin Marrowby", "Harrowdene", 1, "MP3"},
                           {"/m/h/2.mp3", "Tobin Marrowby", "Harrowdene", 2, "MP3"},
                           {"/m/h/3.mp3", "Tobin Marrowby", "Harrowdene", 3, "MP3"},
                           {"/m/q/1.ogg", "Tobin Marrowby", "Quill Road", 1, "OGG"}};
        // One type for each of the eight albums. MP2 occurs once, so "MP?, OGG" removes that
        // album, Harrowdene and Quill Road, leaving 7 of 10. The last album has an empty name and
        // becomes the unassigned one.
        const char* types[] = {"WMA", "MP2", "FLAC", "WMA", "FLAC", "WMA", "FLAC", "WMA"};
        for (int i = 0; i < 8; ++i)
            for (int t = 1; t <= 2; ++t)
                v.push_back({"/m/o" + std::to_string(i) + "/" + std::to_string(t), "The Quillers",
                             i == 7 ? std::string() : "Other " + std::to_string(i), t, types[i]});
        return v;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> v;
        for (auto& [lId, p] : g_mapAlbums)
            v.push_back(p->m_strName);
        return v;
    }
    std::string LastLog() const { return m_log.m_vecRows.empty() ? "" : m_log.Descriptions().back(); }
};

TEST_F(FilterBuild, FiltersAsTable)
{
    struct Case {
        const char* szWhat;
        // A plain function pointer, so the lambdas cannot capture anything and get the folder as a
        // parameter. Null leaves the defaults in place.
        void (*fnSet)(CDatabaseSettings&, const std::string& strDir);
        std::string strExclusions;  // file contents; empty: none
        std::size_t nAlbumsLeft;
        const char* szLog;
    };
    // An exclusions file holds pairs of lines, artist pattern then album pattern, and both must
    // match. In the comment case the first "*" loses its partner to the comment line and is
    // dropped, the blanks after Marrowby are trimmed, and the next pair removes Quill Road: 9
    // left. An artist line at the end of the file without an album line has no effect.
    const Case cases[] = {
        {"defaults", [](CDatabaseSettings&, const std::string&) {}, "", 10, "No albums filtered out"},
        {"min tracks below 1", [](CDatabaseSettings& s, const std::string&) { s.m_nMinTracksPerAlbum = -5; }, "", 10,
         "No albums filtered out"},
        {"min tracks 3", [](CDatabaseSettings& s, const std::string&) { s.m_nMinTracksPerAlbum = 3; }, "", 1,
         "Albums excluded - 9 out of 10"},
        {"exclude unassigned", [](CDatabaseSettings& s, const std::string&) { s.m_bExcludeUnassigned = true; }, "",
         9, "Albums excluded - 1 out of 10"},
        {"types MP?, OGG", [](CDatabaseSettings& s, const std::string&) { s.m_strExcludedTypes = "MP?, OGG"; }, "",
         7, "Albums excluded - 3 out of 10"},
        {"types mp3", [](CDatabaseSettings& s, const std::string&) { s.m_strExcludedTypes = "mp3"; }, "", 9,
         "Albums excluded - 1 out of 10"},
        {"artist pair", nullptr, "Tobin?Marrowby\n*\n", 8, "Albums excluded - 2 out of 10"},
        {"album pair", nullptr, "*\nHarrowdene\n", 9, "Albums excluded - 1 out of 10"},
        {"unassigned album by pattern", nullptr, "# comment\n\n*\n(Unassigned)\n", 9, "Albums excluded - 1 out of 10"},
        {"comment drops the first line", nullptr, "*\n; no\nTobin?Marrowby   \nQuill?Road\n", 9,
         "Albums excluded - 1 out of 10"},
        {"dangling artist line", nullptr, "*\n", 10, "No albums filtered out"},
    };
    for (const Case& c : cases) {
        CDatabaseSettings& s = DatabaseSettings();
        // The settings are shared, so they are reset to keep one case from filtering in the next.
        // The database path is set after the reset so that the reset cannot undo it.
        s.SetDefaults();
        s.m_strLastUsed = m_strDb;
        if (c.fnSet)
            c.fnSet(s, m_strDir);
        if (!c.strExclusions.empty()) {
            s.m_strExclusionList = m_strDir + "/exclusions.txt";
            WriteBytes(s.m_strExclusionList, c.strExclusions);
        }
        // Without this, the search below could find the same message left by an earlier case.
        m_log.m_vecRows.clear();
        ASSERT_TRUE(Build(TenAlbums())) << c.szWhat;
        EXPECT_EQ(g_mapAlbums.size(), c.nAlbumsLeft) << c.szWhat;
        const auto vec = m_log.Descriptions();
        EXPECT_NE(std::find(vec.begin(), vec.end(), c.szLog), vec.end()) << c.szWhat;
    }
}

TEST_F(FilterBuild, ExcludedArtistDisappearsWithItsLastAlbum)
{
    // Tobin Marrowby's one album has no name and is filtered out. The artist and the track have to
    // go with it, so that no record is left pointing at a removed album.
    DatabaseSettings().m_bExcludeUnassigned = true;
    ASSERT_TRUE(Build({{"/m/1.mp3", "Tobin Marrowby", "", 1}, {"/m/2.mp3", "The Quillers", "Saltings", 1}}));
    ASSERT_EQ(g_mapArtists.size(), 1u);
    EXPECT_EQ(g_mapArtists.begin()->second->m_strName, "The Quillers");
    EXPECT_EQ(g_mapTracks.size(), 1u);
}

TEST_F(FilterBuild, PairsAreReadTrimmedAndUpperCased)
{
    CDatabaseSettings s;
    s.m_strExclusionList = m_strDir + "/ex.txt";
    WriteBytes(s.m_strExclusionList, "  tobin*  \r\nq?x\n#c\nx\n\nharrowdene\r\n*\n");
    ReadExclusions(s);
    // Leading blanks stay; "x" is followed by a blank line and dropped.
    EXPECT_EQ(g_vecExcludeArtists, (std::vector<std::string>{"  TOBIN*", "HARROWDENE"}));
    EXPECT_EQ(g_vecExcludeAlbums, (std::vector<std::string>{"Q?X", "*"}));
}

TEST_F(FilterBuild, UnreadableExclusionsFileWarnsAndOtherFiltersApply)
{
    DatabaseSettings().m_strExclusionList = m_strDir + "/missing.txt";
    // A second filter that does not depend on the file. Harrowdene alone has three tracks, so one
    // album left shows that filtering went on after the warning.
    DatabaseSettings().m_nMinTracksPerAlbum = 3;
    ASSERT_TRUE(Build(TenAlbums()));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Could not open the exclusions file '" + m_strDir +
                                                    "/missing.txt'! (No such file or directory)"}));
    EXPECT_EQ(g_mapAlbums.size(), 1u);
}

} // namespace
