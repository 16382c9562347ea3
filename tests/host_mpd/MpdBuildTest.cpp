// Database builds through the MPD host: the same albums as through the
// embedded host from the same folder, and a build that loses MPD midway.
#include "MpdServer.h"

#include "database/ActivityLog.h"
#include "database/Database.h"
#include "database/Records.h"
#include "host/local/LocalHost.h"
#include "host/mpd/MpdHost.h"
#include "platform/MessageBox.h"
#include "plugin/SleeveryCore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using AlbumSummary = std::tuple<std::string, std::string, std::string, std::int32_t, std::int32_t, std::string>;

std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class MpdBuildTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char szHome[] = "/tmp/sleevery-mpd-build-XXXXXX";
        ASSERT_TRUE(::mkdtemp(szHome));
        m_strHome = szHome;
        ::setenv("XDG_CACHE_HOME", szHome, 1);
        std::string strError;
        ASSERT_TRUE(MakeTestLibrary(m_library, strError)) << strError;
        CMpdServer::Options options;
        options.strMusicDir = m_library.strDir;
        ASSERT_TRUE(m_server.Start(options, strError)) << strError;
        MessageBox::SetHandler([this](const MessageBox::Request& request) {
            m_vecMessages.push_back(request.strText);
            return static_cast<int>(MessageBox::IDOK);
        });
        DatabaseSettings().SetDefaults();
        DatabaseSettings().m_strLastUsed = m_strHome + "/albums.sl2";
    }

    void TearDown() override
    {
        ClearDatabase(false);
        Core().m_pMJHost.reset();
        MessageBox::SetHandler(nullptr);
        std::error_code ec;
        fs::remove_all(m_strHome, ec);
    }

    MJHostPtr OpenMpd()
    {
        MpdAddress address;
        std::string strError;
        EXPECT_TRUE(ParseMpdAddress(m_server.Address(), address, strError)) << strError;
        return OpenMpdHost(address);
    }

    // Builds with the host, loads the file back and sums up its albums.
    std::multiset<AlbumSummary> Build(const MJHostPtr& pHost)
    {
        Core().m_pMJHost = pHost;
        EXPECT_TRUE(DatabaseWorker(DBW_BUILD));
        std::multiset<AlbumSummary> set;
        for (const auto& [nId, pAlbum] : g_mapAlbums)
            set.emplace(pAlbum->m_pArtist ? pAlbum->m_pArtist->m_strName : std::string(), pAlbum->m_strName,
                        pAlbum->m_strType, pAlbum->TrackCount(), pAlbum->m_lYear, pAlbum->m_strGenre);
        ClearDatabase(false);
        Core().m_pMJHost.reset();
        return set;
    }

    std::string m_strHome;
    TestLibrary m_library;
    CMpdServer m_server;
    std::vector<std::string> m_vecMessages;
};

TEST_F(MpdBuildTest, SameAlbumsAsTheEmbeddedHost)
{
    std::multiset<AlbumSummary> setMpd = Build(OpenMpd());
    EXPECT_TRUE(m_vecMessages.empty()) << m_vecMessages.front();
    ASSERT_GE(setMpd.size(), static_cast<std::size_t>(m_library.nAlbums));

    LocalHostOptions options;
    options.strDataDir = m_strHome + "/local";
    std::multiset<AlbumSummary> setLocal = Build(OpenLocalHost({m_library.strDir}, options));
    EXPECT_TRUE(m_vecMessages.empty()) << m_vecMessages.front();

    for (const AlbumSummary& a : setMpd)
        EXPECT_EQ(setMpd.count(a), setLocal.count(a))
            << "MPD: " << std::get<0>(a) << " / " << std::get<1>(a) << " " << std::get<2>(a) << " " << std::get<3>(a);
    for (const AlbumSummary& a : setLocal)
        EXPECT_TRUE(setMpd.count(a))
            << "embedded: " << std::get<0>(a) << " / " << std::get<1>(a) << " " << std::get<2>(a) << " " << std::get<3>(a);
}

TEST_F(MpdBuildTest, MpdKilledMidBuildFailsClearlyAndKeepsTheOldFile)
{
    // A good database first: the failed build must not replace it.
    MJHostPtr pHost = OpenMpd();
    ASSERT_FALSE(Build(pHost).empty());
    const std::string strBefore = ReadFile(DatabaseSettings().m_strLastUsed);
    ASSERT_FALSE(strBefore.empty());

    MpdSetSearchWindow(1);
    pHost = OpenMpd();
    Core().m_pMJHost = pHost;
    m_server.Freeze();  // takes the search, never answers
    bool bOk = true;
    std::thread worker([&] { bOk = DatabaseWorker(DBW_BUILD); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    m_server.Kill();
    worker.join();
    MpdSetSearchWindow(1000, true);

    EXPECT_FALSE(bOk);
    ASSERT_FALSE(m_vecMessages.empty());
    bool bNamed = false;
    for (const std::string& s : m_vecMessages)
        bNamed = bNamed || s.find("MPD at " + m_server.Address()) != std::string::npos;
    EXPECT_TRUE(bNamed) << m_vecMessages.front();
    RecordProperty("message", m_vecMessages.front());
    EXPECT_EQ(ReadFile(DatabaseSettings().m_strLastUsed), strBefore);
}

} // namespace
