// Album-artist, compilation and disc tags through the embedded host, on real
// files of every format the library generator writes, and the upgrade of a
// catalogue kept before these tags.

#include "LibraryMaker.h"
#include "host/api/HostApi.h"
#include "host/local/LocalHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

class AlbumTagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.strPath.empty());
        m_strTemp = m_dir.strPath;
        m_strLibrary = m_strTemp + "/music";
        m_options.strDataDir = m_strTemp + "/data";
        m_make.nClipMs = 150;
        m_make.nThreads = 2;
    }
    void TearDown() override
    {
        m_pHost.reset();
    }

    ScanSummary Open(const ProgressCallback& progress = {})
    {
        ScanSummary summary;
        m_pHost.reset();
        m_pHost = OpenLocalHost({m_strLibrary}, m_options, progress, &summary);
        return summary;
    }
    MJFilePtr File(const std::string& strRelative) { return HostGetFileByName(m_pHost, m_strLibrary + "/" + strRelative); }

    TempDir m_dir{"sleevery-albumtags"};  // outlives the host
    std::string m_strTemp, m_strLibrary;
    LocalHostOptions m_options;
    MkLibrary::Options m_make;
    std::shared_ptr<CLocalHost> m_pHost;
};

// What the host must answer for a track of the plan. ASF (WMA) has no
// compilation tag TagLib reads, so none is written there.
void ExpectTags(const MJFilePtr& p, const MkLibrary::Track& t)
{
    const bool bCompilationTag = !t.strPath.ends_with(".wma");
    SCOPED_TRACE(t.strPath);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FileGetAlbumArtist(p), t.strAlbumArtist);
    EXPECT_EQ(FileGetCompilation(p), t.bCompilation && bCompilationTag ? 1 : 0);
    EXPECT_EQ(FileGetDiscNumber(p), t.strDisc.empty() ? 0 : std::atoi(t.strDisc.c_str()));
    EXPECT_EQ(FileGetName(p), t.strTitle.empty() ? "untitled take" : t.strTitle);
}

TEST_F(AlbumTagsTest, EveryFormatGivesItsAlbumArtistCompilationAndDisc)
{
    std::vector<MkLibrary::Result> vecPlans;
    for (const char* pszFormat : {"mp3", "flac", "ogg", "opus", "m4a", "wav", "wv", "wma"}) {
        vecPlans.push_back(MkLibrary::AlbumTagCases(pszFormat, std::string(pszFormat) + "/"));
        MkLibrary::Write(m_strLibrary, vecPlans.back(), m_make);
    }
    Open();
    for (const MkLibrary::Result& plan : vecPlans)
        for (const MkLibrary::Track& t : plan.vecTracks)
            ExpectTags(File(t.strPath), t);
    // Read back from the catalogue alike.
    m_pHost.reset();
    LocalHostOptions noScan = m_options;
    noScan.bScan = false;
    m_pHost = OpenLocalHost({}, noScan);
    for (const MkLibrary::Result& plan : vecPlans)
        for (const MkLibrary::Track& t : plan.vecTracks)
            ExpectTags(File(t.strPath), t);
}

// Values as tag editors write them, good and bad.
TEST_F(AlbumTagsTest, TagValuesAreReadByTheSharedRules)
{
    struct Case {
        const char* pszKey;
        const char* pszValue;
        std::string strAlbumArtist;
        int nCompilation, nDisc;
    } const aCases[] = {
        {"ALBUM ARTIST", "Spaced Key", "Spaced Key", 0, 0},  // the Xiph spelling with a space
        {"ALBUMARTIST", "Line\nTwo", "Line Two", 0, 0},      // never two lines
        {"DISCNUMBER", "2/3", "", 0, 2},
        {"DISCNUMBER", "x", "", 0, 0},
        {"DISCNUMBER", "-3", "", 0, 0},
        {"COMPILATION", "TRUE", "", 1, 0},
        {"COMPILATION", " Yes ", "", 1, 0},
        {"COMPILATION", "2", "", 0, 0},
        {"COMPILATION", "0", "", 0, 0},
    };
    MkLibrary::Result plan = MkLibrary::AlbumTagCases("ogg");
    MkLibrary::Write(m_strLibrary, plan, m_make);
    const std::string strSource = m_strLibrary + "/" + plan.vecTracks.back().strPath;  // no tags at all
    int n = 0;
    for (const Case& c : aCases) {
        const std::string strPath = m_strLibrary + "/case" + std::to_string(n++) + ".ogg";
        fs::copy_file(strSource, strPath);
        TagLib::FileRef ref(strPath.c_str());
        TagLib::PropertyMap map;
        map.replace(c.pszKey, TagLib::StringList(TagLib::String(c.pszValue, TagLib::String::UTF8)));
        ref.file()->setProperties(map);
        ASSERT_TRUE(ref.save());
    }
    Open();
    n = 0;
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::string(c.pszKey) + "=" + c.pszValue);
        MJFilePtr p = File("case" + std::to_string(n++) + ".ogg");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(FileGetAlbumArtist(p), c.strAlbumArtist);
        EXPECT_EQ(FileGetCompilation(p), c.nCompilation);
        EXPECT_EQ(FileGetDiscNumber(p), c.nDisc);
    }
}

// A catalogue kept before these tags has no room for them: opening it reads
// every file once more, with progress, and keeps the user's fields.
TEST_F(AlbumTagsTest, OldCatalogueIsUpgradedByReadingItsFilesOnce)
{
    const MkLibrary::Result plan = MkLibrary::AlbumTagCases("mp3");
    MkLibrary::Write(m_strLibrary, plan, m_make);
    ScanSummary s = Open();
    const int nFiles = s.nAdded;
    ASSERT_EQ(nFiles, static_cast<int>(plan.vecTracks.size()));
    const MkLibrary::Track& tDiscovery = plan.vecTracks[1];
    ASSERT_TRUE(m_pHost->SetRating(m_strLibrary + "/" + tDiscovery.strPath, 4));
    const std::string strCatalogue = m_pHost->CataloguePath();
    m_pHost.reset();

    // The catalogue as the version before kept it.
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(strCatalogue.c_str(), &pDb), SQLITE_OK);
    for (const char* pszSql : {"ALTER TABLE tracks DROP COLUMN album_artist", "ALTER TABLE tracks DROP COLUMN compilation",
                               "ALTER TABLE tracks DROP COLUMN disc", "PRAGMA user_version=1"})
        ASSERT_EQ(sqlite3_exec(pDb, pszSql, nullptr, nullptr, nullptr), SQLITE_OK) << pszSql;
    sqlite3_close(pDb);

    int nLastDone = -1, nCalls = 0;
    s = Open([&](int, int nDone) {
        ++nCalls;
        nLastDone = nDone;
    });
    EXPECT_EQ(s.nChanged, nFiles);
    EXPECT_EQ(s.nAdded + s.nRemoved, 0);
    EXPECT_GT(nCalls, 0);
    EXPECT_EQ(nLastDone, nFiles);
    for (const MkLibrary::Track& t : plan.vecTracks)
        ExpectTags(File(t.strPath), t);
    EXPECT_EQ(FileGetRating(File(tDiscovery.strPath)), 4);

    // Once: the next opening finds nothing to read.
    s = Open();
    EXPECT_EQ(s.nChanged + s.nAdded + s.nRemoved, 0);
    ExpectTags(File(tDiscovery.strPath), tDiscovery);
}

} // namespace
