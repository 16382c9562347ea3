// The build and the load against the scripted host: how often host values
// are read, and host failures part-way.

#include "DatabaseFixture.h"

#include "database/Records.h"
#include "core/SleeveryCore.h"
#include "support/ScriptedHost.h"

#include <filesystem>

namespace {

// Runs builds and loads against a scripted host that records its calls and can be told to fail.
// The library has 3 x 10 = 30 tracks.
class HostCalls : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        m_pHost = CScriptedHost::Create();
        // Three albums of ten tracks, added out of order.
        for (int nTrack = 10; nTrack >= 1; --nTrack)
            for (const char* szAlbum : {"Saltings", "Harrowdene", "Quill Road"})
                m_pHost->AddTrack(szAlbum[0] == 'S' ? "The Quillers" : "Tobin Marrowby", szAlbum, nTrack);
        Core().m_pMJHost = m_pHost;
    }
    // Kept here as well as in Core(), so that a test can script failures and read the call log.
    CScriptedHostPtr m_pHost;
};

TEST_F(HostCalls, BuildReadsEachValueOncePerTrack)
{
    ASSERT_TRUE(DatabaseWorker(DBW_BUILD)) << ::testing::PrintToString(Messages());
    EXPECT_EQ(g_mapAlbums.size(), 3u);
    for (const char* szOperation : {"FileGetAlbum", "FileGetType", "FileGetTrackNumber", "FileGetArtist",
                                    "FileGetGenre", "FileGetYear", "FileGetDuration", "FileGetBitrate"})
        EXPECT_EQ(m_pHost->Log({szOperation}).size(), 30u) << szOperation;
    EXPECT_EQ(m_pHost->Log({"HostSearch"}), (std::vector<std::string>{"HostSearch()"}));
    EXPECT_EQ(m_pHost->Log({"HostGetFileByName"}).size(), 30u);  // the load
}

TEST_F(HostCalls, FailureDuringTheBuildEndsItAndWritesNothing)
{
    // A full build makes thirty of these calls, so the error strikes when part of the library has
    // already been read.
    m_pHost->FailOn("FileGetArtist", E_FAIL, 5);
    EXPECT_FALSE(DatabaseWorker(DBW_BUILD));
    ASSERT_EQ(m_vecMessages.size(), 1u);
    EXPECT_EQ(m_vecMessages[0].nType, MessageBox::MB_ICONSTOP);
    EXPECT_TRUE(g_mapTracks.empty());
    EXPECT_TRUE(g_mapAlbums.empty());
    // The fixture starts without a database file, so a partial build must not leave one behind.
    EXPECT_FALSE(std::filesystem::exists(m_strDb));
}

TEST_F(HostCalls, MissingSearchResultEndsTheBuild)
{
    m_pHost->SetMissing("HostSearch");
    EXPECT_FALSE(DatabaseWorker(DBW_BUILD));
    ASSERT_EQ(m_vecMessages.size(), 1u);
    EXPECT_EQ(m_vecMessages[0].nType, MessageBox::MB_ICONSTOP);
}

TEST_F(HostCalls, FailureDuringTheLoadLeavesAnEmptyDatabase)
{
    ASSERT_TRUE(DatabaseWorker(DBW_BUILD));
    m_vecMessages.clear();
    // The build's own load has succeeded by now. This failure hits a second load part-way through
    // its thirty lookups.
    m_pHost->FailOn("HostGetFileByName", E_FAIL, 7);
    EXPECT_FALSE(DatabaseWorker(DBW_LOAD));
    ASSERT_EQ(m_vecMessages.size(), 1u);
    EXPECT_NE(m_vecMessages[0].strText.find(m_strDb), std::string::npos) << m_vecMessages[0].strText;
    EXPECT_TRUE(g_mapTracks.empty());
    EXPECT_TRUE(g_mapAlbums.empty());
    // The load stops inside indented log sections, and these must be closed on the error path too,
    // or later log lines would stay shifted.
    EXPECT_EQ(LogIndentLevel(), 0);
}

} // namespace
