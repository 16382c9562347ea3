// The program with --mpd against a real mpd: the shell's controls act on
// MPD, a database is built through it, and an unreachable MPD is reported
// with a chance to retry.

#include "support/ClosedPort.h"
#include "app/shell/ShellHost.h"
#include "host_mpd/MpdServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string Bin()
{
    const char* psz = std::getenv("SLEEVERY_TEST_BIN");
    return psz && *psz ? psz : ".";
}

std::string ReadText(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Waits up to five seconds for a condition.
bool WaitFor(const std::function<bool()>& fn)
{
    for (int i = 0; i < 250; ++i) {
        if (fn())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fn();
}

std::size_t Count(const std::string& strText, const std::string& strPart)
{
    std::size_t n = 0;
    for (std::size_t at = strText.find(strPart); at != std::string::npos; at = strText.find(strPart, at + 1))
        ++n;
    return n;
}

// One mpd serving a five-album library for the cases of this binary.
class ShellMpd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pDir = new TempDir;
        s_pServer = new CMpdServer;
        const std::string strLibrary = s_pDir->strPath + "/library";
        const int nExit = RunProgram({Bin() + "/sleevery-mklibrary", strLibrary, "--albums", "5"},
                                     s_pDir->strPath + "/mklibrary.log");
        if (nExit != 0) {
            s_strError = "sleevery-mklibrary failed: " + ReadText(s_pDir->strPath + "/mklibrary.log");
            return;
        }
        CMpdServer::Options options;
        options.strMusicDir = strLibrary;
        if (!s_pServer->Start(options, s_strError) && s_strError.empty())
            s_strError = "mpd did not start";
    }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        delete s_pDir;
        s_pServer = nullptr;
        s_pDir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_strError.empty()) << s_strError; }

    // mpd's player state and current song position.
    static std::pair<mpd_state, int> Player()
    {
        mpd_status* p = mpd_run_status(s_pServer->Admin());
        if (!p)
            return {MPD_STATE_UNKNOWN, -2};
        const std::pair<mpd_state, int> result(mpd_status_get_state(p), mpd_status_get_song_pos(p));
        mpd_status_free(p);
        return result;
    }

    static TempDir* s_pDir;
    static CMpdServer* s_pServer;
    static std::string s_strError;
};

TempDir* ShellMpd::s_pDir = nullptr;
CMpdServer* ShellMpd::s_pServer = nullptr;
std::string ShellMpd::s_strError;


} // namespace

// The toolbar's buttons, as the window calls them, move MPD's player.
TEST_F(ShellMpd, ControlsActOnMpdsPlayer)
{
    ShellOptions options;
    options.bMpd = true;
    options.strMpd = s_pServer->Address();
    std::unique_ptr<CShellHost> pHost = CreateShellHost(options);
    EXPECT_EQ(pHost->Describe(), "MPD at " + s_pServer->Address());
    EXPECT_FALSE(pHost->RescanAtStart()) << "MPD's update is the user's to start";

    mpd_connection* pAdmin = s_pServer->Admin();
    ASSERT_TRUE(mpd_run_clear(pAdmin));
    ASSERT_TRUE(mpd_run_add(pAdmin, ""));  // the whole library
    // The current song plays on and on, so positions hold while the view follows.
    ASSERT_TRUE(mpd_run_repeat(pAdmin, true));
    ASSERT_TRUE(mpd_run_single(pAdmin, true));
    struct Step {
        const char* szButton;
        void (CShellHost::*pfn)();
        mpd_state state;
        int nPos;  // -1: any
    };
    const Step steps[] = {
        {"play", &CShellHost::PlayPause, MPD_STATE_PLAY, 0},
        {"next", &CShellHost::Next, MPD_STATE_PLAY, 1},
        {"next", &CShellHost::Next, MPD_STATE_PLAY, 2},
        {"previous", &CShellHost::Previous, MPD_STATE_PLAY, 1},
        {"pause", &CShellHost::PlayPause, MPD_STATE_PAUSE, 1},
        {"resume", &CShellHost::PlayPause, MPD_STATE_PLAY, 1},
        {"stop", &CShellHost::Stop, MPD_STATE_STOP, -1},
    };
    // The window's view follows MPD's queue by itself.
    EXPECT_TRUE(WaitFor([&] { return pHost->Status().nCount > 3; }));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.szButton);
        // The button returns at once; the worker sends the command and the
        // view follows what MPD then reports.
        ((*pHost).*step.pfn)();
        const int nState = step.state == MPD_STATE_PLAY ? 2 : step.state == MPD_STATE_PAUSE ? 1 : 0;
        EXPECT_TRUE(WaitFor([&] {
            const auto player = Player();
            return player.first == step.state && (step.nPos < 0 || player.second == step.nPos) &&
                pHost->PlayState() == nState && (step.nPos < 0 || pHost->Status().nEntry == step.nPos);
        })) << "MPD: " << Player().first << " at " << Player().second << ", window: " << pHost->PlayState();
        EXPECT_EQ(pHost->Trouble(), "");
        EXPECT_EQ(pHost->LastPlaybackError(), "");
    }
    // Rescan is MPD's database update.
    const std::string strSummary = pHost->Rescan({});
    EXPECT_EQ(strSummary.rfind("MPD's database has ", 0), 0u) << strSummary;
    ASSERT_TRUE(mpd_run_clear(pAdmin));
    ASSERT_TRUE(mpd_run_repeat(pAdmin, false));
    ASSERT_TRUE(mpd_run_single(pAdmin, false));
}

// MPD's library changed after a database file was written when MPD's
// database update time is later: the status bar's notice then has its text.
TEST_F(ShellMpd, LibraryChangedIsMpdsUpdateAfterTheDatabase)
{
    ShellOptions options;
    options.bMpd = true;
    options.strMpd = s_pServer->Address();
    std::unique_ptr<CShellHost> pHost = CreateShellHost(options);
    pHost->Rescan({});  // an update now
    const auto nNow = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_EQ(pHost->ChangedSince(nNow - 3600LL * 1000000000), "MPD's library has changed since this database was built.");
    EXPECT_EQ(pHost->ChangedSince(nNow + 3600LL * 1000000000), "");
}

// The program as a user starts it on an MPD library: the database is built
// through MPD and holds its albums.
TEST_F(ShellMpd, BuildsADatabaseThroughMpd)
{
    TempDir dir;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CACHE_HOME", (dir.strPath + "/cache").c_str(), 1);
    const std::string strDb = dir.strPath + "/mpd.sl2", strPng = dir.strPath + "/overview.png";
    const std::string strLog = dir.strPath + "/sleevery.log";
    const int nExit = RunProgram({Bin() + "/sleevery", "--mpd", s_pServer->Address(), "--new", strDb,
                                  "--screenshot", strPng, "--pane", "overview", "--size", "800x500"},
                                 strLog);
    const std::string strOut = ReadText(strLog);
    ASSERT_EQ(nExit, 0) << strOut;
    EXPECT_EQ(strOut.find("Could not connect"), std::string::npos) << strOut;

    const QImage img(QString::fromStdString(strPng));
    ASSERT_FALSE(img.isNull()) << strOut;
    EXPECT_EQ(img.size(), QSize(800, 500));

    const std::string strDumpLog = dir.strPath + "/dump.log";
    ASSERT_EQ(RunProgram({Bin() + "/sleevery-db", "dump", strDb}, strDumpLog), 0) << ReadText(strDumpLog);
    const std::string strDump = ReadText(strDumpLog);
    // Every album the library was made with, under MPD's path for it
    // (relative to its music folder).
    std::ifstream manifest(s_pDir->strPath + "/library/.sleevery-manifest.tsv");
    int nAlbums = 0;
    for (std::string strLine; std::getline(manifest, strLine);) {
        if (strLine.rfind("album\t", 0) != 0)
            continue;
        const std::string strFolder = strLine.substr(6, strLine.find('\t', 6) - 6);
        ++nAlbums;
        EXPECT_NE(strDump.find("\"album_path\": \"" + strFolder + "\""), std::string::npos) << strFolder;
    }
    EXPECT_EQ(nAlbums, 5);
    EXPECT_EQ(strDump.find(s_pDir->strPath), std::string::npos) << "no path of this disk in the database";
}

// Nothing listens: the program says so, offers Retry (answered through
// SLEEVERY_UNATTENDED_RETRIES) and ends with 1 on Cancel; option errors end
// with 2. The password is never shown.
TEST(ShellMpdOptions, UnreachableMpdAndWrongOptions)
{
    const CClosedPort port;
    ASSERT_NE(port.Port(), 0u);
    TempDir dir;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string strRefused = "Could not connect to MPD at " + port.Address() + ": ";
    struct Case {
        std::vector<std::string> vecArgs;
        const char* szRetries;
        int nExit;
        std::string strText;
        std::size_t nTimes;
    };
    const std::string strPng = dir.strPath + "/x.png";
    const Case cases[] = {
        {{"--mpd", "secret@" + port.Address(), "--screenshot", strPng}, "0", 1, strRefused, 1},
        {{"--mpd", "secret@" + port.Address(), "--screenshot", strPng}, "2", 1, strRefused, 3},
        {{"--mpd", port.Address(), "--library", dir.strPath}, "0", 2, "give either --library or --mpd", 1},
        {{"--mpd", "127.0.0.1:70000"}, "0", 2, "--mpd: the MPD port after the host must be", 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> vecArgs = {Bin() + "/sleevery"};
        vecArgs.insert(vecArgs.end(), c.vecArgs.begin(), c.vecArgs.end());
        SCOPED_TRACE(vecArgs[2] + " retries " + c.szRetries);
        ::setenv("SLEEVERY_UNATTENDED_RETRIES", c.szRetries, 1);
        const std::string strLog = dir.strPath + "/sleevery.log";
        const int nExit = RunProgram(vecArgs, strLog);
        const std::string strOut = ReadText(strLog);
        EXPECT_EQ(nExit, c.nExit) << strOut;
        EXPECT_EQ(Count(strOut, c.strText), c.nTimes) << strOut;
        EXPECT_EQ(strOut.find("secret"), std::string::npos) << "the password is shown: " << strOut;
        EXPECT_FALSE(fs::exists(strPng)) << "no window was taken";
    }
    ::unsetenv("SLEEVERY_UNATTENDED_RETRIES");
}
