// Album-artist and disc tags through a real mpd, on files tagged as tag
// editors driven by a release database tag them.
#include "MpdServer.h"

#include "LibraryMaker.h"
#include "host/api/HostApi.h"
#include "host/mpd/MpdHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

class MpdAlbumTagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char szHome[] = "/tmp/sleevery-mpd-albumtags-XXXXXX";
        ASSERT_TRUE(::mkdtemp(szHome));
        m_strHome = szHome;
        ::setenv("XDG_CACHE_HOME", szHome, 1);
        MkLibrary::Options make;
        make.nClipMs = 1200;  // MPD leaves out an untagged file of no whole second
        make.nThreads = 2;
        for (const char* pszFormat : {"mp3", "flac", "m4a"}) {
            MkLibrary::Result plan = MkLibrary::AlbumTagCases(pszFormat, std::string(pszFormat) + "/");
            MkLibrary::Write(m_strHome + "/music", plan, make);
            for (MkLibrary::Track& t : plan.vecTracks)
                m_mapTracks.emplace(t.strPath, t);
        }
        CMpdServer::Options options;
        options.strMusicDir = m_strHome + "/music";
        std::string strError;
        ASSERT_TRUE(m_server.Start(options, strError)) << strError;
        MpdAddress address;
        ASSERT_TRUE(ParseMpdAddress(m_server.Address(), address, strError)) << strError;
        m_pHost = OpenMpdHost(address);
    }
    void TearDown() override
    {
        m_pHost.reset();
        m_server.Kill();
        std::error_code ec;
        fs::remove_all(m_strHome, ec);
    }

    std::string m_strHome;
    std::map<std::string, MkLibrary::Track> m_mapTracks;  // by path in the library
    CMpdServer m_server;
    MJHostPtr m_pHost;
};

TEST_F(MpdAlbumTagsTest, AlbumArtistAndDiscComeFromMpdsTags)
{
    MJFileListPtr pList = HostSearch(m_pHost, "");
    ASSERT_EQ(FileListGetCount(pList), static_cast<std::int32_t>(m_mapTracks.size()));
    for (std::int32_t i = 0; i < FileListGetCount(pList); ++i) {
        MJFilePtr p = FileListGetFile(pList, i);
        auto it = m_mapTracks.find(FileGetFilename(p));
        ASSERT_NE(it, m_mapTracks.end()) << FileGetFilename(p);
        const MkLibrary::Track& t = it->second;
        SCOPED_TRACE(t.strPath);
        EXPECT_EQ(FileGetAlbumArtist(p), t.strAlbumArtist);
        EXPECT_EQ(FileGetDiscNumber(p), t.strDisc.empty() ? 0 : std::atoi(t.strDisc.c_str()));
        EXPECT_EQ(FileGetCompilation(p), 0);  // MPD keeps no such tag
        EXPECT_EQ(FileGetName(p), t.strTitle.empty() ? "untitled take" : t.strTitle);
    }
}

} // namespace
