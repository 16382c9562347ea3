// Album-artist and disc tags through a real mpd, on files tagged as tag
// editors driven by a release database tag them.
#include "MpdServer.h"

#include "BuildFixture.h"
#include "LibraryMaker.h"
#include "core/SleeveryCore.h"
#include "database/Database.h"
#include "database/Records.h"
#include "host/api/HostApi.h"
#include "host/local/LocalHost.h"
#include "host/mpd/MpdHost.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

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
            m_mapAlbums.emplace(pszFormat, std::move(plan));
        }
        CMpdServer::Options options;
        options.strMusicDir = m_strHome + "/music";
        std::string strError;
        ASSERT_TRUE(m_server.Start(options, strError)) << strError;
        MpdAddress address;
        ASSERT_TRUE(ParseMpdAddress(m_server.Address(), address, strError)) << strError;
        m_pHost = OpenMpdHost(address);
        StartBuildTest(m_vecMessages, m_strHome);
    }
    void TearDown() override
    {
        EndBuildTest();
        m_pHost.reset();
        m_server.Kill();
        std::error_code ec;
        fs::remove_all(m_strHome, ec);
    }

    // Builds with the host and sums up each album: artist, name, compilation
    // flag, folder in the library and its tracks' names as listed and played.
    std::multiset<std::string> Build(const MJHostPtr& pHost)
    {
        Core().m_pMJHost = pHost;
        EXPECT_TRUE(DatabaseWorker(DBW_BUILD));
        std::multiset<std::string> set;
        const std::string strMusic = m_strHome + "/music/";
        for (const auto& [nId, pAlbum] : g_mapAlbums) {
            std::string s = pAlbum->m_pArtist->m_strName + "|" + pAlbum->m_strName + "|" +
                            ((pAlbum->m_dwFlags & AF_COMPILATION) ? "compilation" : "-") + "|" +
                            (pAlbum->m_strAlbumPath.rfind(strMusic, 0) == 0 ? pAlbum->m_strAlbumPath.substr(strMusic.size())
                                                                            : pAlbum->m_strAlbumPath) + "|";
            std::vector<CTrack*> vecTracks;
            GetAlbumTracks(*pAlbum, vecTracks);
            for (CTrack* pTrack : vecTracks) {
                s += FileGetName(pTrack->m_pMJFile);
                s += ';';
            }
            set.insert(s);
        }
        ClearDatabase(false);
        Core().m_pMJHost.reset();
        return set;
    }

    // The albums a user expects of the plans' files.
    std::multiset<std::string> Expected(bool bCompilationTags) const
    {
        std::map<std::string, std::vector<const MkLibrary::Track*>> mapByFolder;
        for (const auto& [strPath, t] : m_mapTracks)
            mapByFolder[strPath.substr(0, strPath.find('/')) + "/" + std::to_string(t.nAlbum)].push_back(&t);
        std::multiset<std::string> set;
        for (auto& [strKey, vec] : mapByFolder) {
            const MkLibrary::Track& first = *vec.front();
            const MkLibrary::Album& a = m_mapAlbums.at(strKey.substr(0, strKey.find('/'))).vecAlbums[first.nAlbum];
            if (a.bCompilation && a.strArtist.empty() && !bCompilationTags) {
                // Nothing tells that these tracks are one album: one per artist.
                for (const MkLibrary::Track* p : vec)
                    set.insert(p->strArtist + "|" + a.strAlbum + "|-|" + p->strPath.substr(0, p->strPath.rfind('/')) +
                               "|" + p->strTitle + ";");
                continue;
            }
            std::sort(vec.begin(), vec.end(), [](const MkLibrary::Track* x, const MkLibrary::Track* y) {
                return std::make_pair(std::atoi(x->strDisc.c_str()), x->nTrack) <
                       std::make_pair(std::atoi(y->strDisc.c_str()), y->nTrack);
            });
            std::string s = (a.bCompilation ? "(Various)" : a.strArtist.empty() ? "(Unassigned)" : a.strArtist) + "|" +
                            (a.strAlbum.empty() ? "(Unassigned)" : a.strAlbum) + "|" +
                            (a.bCompilation ? "compilation" : "-") + "|" +
                            vec.front()->strPath.substr(0, vec.front()->strPath.rfind('/')) + "|";
            for (const MkLibrary::Track* p : vec)
                s += (p->strTitle.empty() ? std::string("untitled take") : p->strTitle) + ";";
            set.insert(s);
        }
        return set;
    }

    std::string m_strHome;
    std::map<std::string, MkLibrary::Result> m_mapAlbums;  // by format
    std::map<std::string, MkLibrary::Track> m_mapTracks;  // by path in the library
    std::vector<std::string> m_vecMessages;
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

// The albums of a library tagged by album artist, compilation and disc, as
// a user expects them, through the embedded host and through MPD (which
// passes on no compilation tag, so an album flagged only by one is an album
// per artist there).
TEST_F(MpdAlbumTagsTest, BuildsTheAlbumsTheTagsSay)
{
    LocalHostOptions options;
    options.strDataDir = m_strHome + "/local";
    const std::multiset<std::string> setLocal = Build(OpenLocalHost({m_strHome + "/music"}, options));
    EXPECT_EQ(setLocal, Expected(true));
    EXPECT_EQ(Build(m_pHost), Expected(false));
    EXPECT_TRUE(m_vecMessages.empty()) << m_vecMessages.front();
}

} // namespace
