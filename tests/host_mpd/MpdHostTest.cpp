// The MPD host against a real mpd on 127.0.0.1 with a null output and a
// library made by sleevery-mklibrary.
#include "MpdServer.h"

#include "LibraryMaker.h"
#include "host/mpd/MpdHost.h"
#include "host/mpd/MpdSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <csignal>
#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 names stay as they are:
// "flac" becomes "FLAC".
std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// ---- Addresses -------------------------------------------------------------

struct AddressCase {
    const char* pszText;
    // When false, the fields after it are not compared; the test then asks only for an error text.
    bool bOk;
    const char* pszHost;
    // Not compared for sockets, which have no port; the 0 in those rows is a filler.
    unsigned nPort;
    const char* pszPassword;
    // What may be shown to the user: no password, the port even when it was left out, and brackets
    // around an IPv6 host.
    const char* pszDisplay;
};

// Runs a table of address texts through ParseMpdAddress and compares the parts and the display
// text, or for a bad text the presence of an error.
TEST(MpdAddressTest, ParsesEveryForm)
{
    // The rows pin down the awkward splits. In "p@ss@nas" the last @ ends the password, yet
    // "Secr3t@@mpd" keeps the second @ as part of the socket name, and a leading @ alone starts no
    // password. Without a port 6600 applies. Ports 0 and 65536 lie just outside the valid range,
    // and trailing letters after the digits are refused.
    const AddressCase cases[] = {
        {"music.local", true, "music.local", 6600, "", "music.local:6600"},
        {"music.local:6601", true, "music.local", 6601, "", "music.local:6601"},
        {"192.168.1.20:7000", true, "192.168.1.20", 7000, "", "192.168.1.20:7000"},
        {"[::1]:6602", true, "::1", 6602, "", "[::1]:6602"},
        {"::1", true, "::1", 6600, "", "[::1]:6600"},
        {"/run/mpd/socket", true, "/run/mpd/socket", 0, "", "/run/mpd/socket"},
        {"@mpd", true, "@mpd", 0, "", "@mpd"},
        {"Secr3t@nas:6601", true, "nas", 6601, "Secr3t", "nas:6601"},
        {"Secr3t@@mpd", true, "@mpd", 0, "Secr3t", "@mpd"},
        {"Secr3t@/run/mpd/socket", true, "/run/mpd/socket", 0, "Secr3t", "/run/mpd/socket"},
        {"p@ss@nas", true, "nas", 6600, "p@ss", "nas:6600"},
        {"nas:0", false, "", 0, "", ""},
        {"nas:65536", false, "", 0, "", ""},
        {"nas:66x", false, "", 0, "", ""},
        {":6600", false, "", 0, "", ""},
        {"Secr3t@", false, "", 0, "", ""},
        {"[::1", false, "", 0, "", ""},
        {"[::1]x", false, "", 0, "", ""},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.pszText);
        MpdAddress address;
        std::string strError;
        ASSERT_EQ(ParseMpdAddress(c.pszText, address, strError), c.bOk) << strError;
        if (!c.bOk) {
            EXPECT_FALSE(strError.empty());
            continue;
        }
        EXPECT_EQ(address.strHost, c.pszHost);
        if (!address.IsSocket()) {
            EXPECT_EQ(address.nPort, c.nPort);
        }
        EXPECT_EQ(address.strPassword, c.pszPassword);
        EXPECT_EQ(address.Display(), c.pszDisplay);
    }
}

// An empty address text makes ParseMpdAddress read MPD_HOST and MPD_PORT, so these rows go through
// the same entry point as typed addresses.
TEST(MpdAddressTest, ReadsTheEnvironment)
{
    struct EnvCase {
        const char* pszHost;  // nullptr: unset
        const char* pszPort;
        const char* pszWantHost;
        unsigned nWantPort;
        const char* pszWantPassword;
    };
    // A port inside MPD_HOST wins over MPD_PORT, so "nas:7001" with 7000 gives 7001. With neither,
    // 6600 applies, and a socket path ignores the port variable.
    const EnvCase cases[] = {
        {"pw1@nas", "7000", "nas", 7000, "pw1"},
        {"nas:7001", "7000", "nas", 7001, ""},
        {"nas", nullptr, "nas", 6600, ""},
        {"/tmp/mpd.sock", "7000", "/tmp/mpd.sock", 0, ""},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(c.pszHost);
        ::setenv("MPD_HOST", c.pszHost, 1);
        // The variable is removed when the row has none, or the value of the row before would leak
        // into this one.
        if (c.pszPort)
            ::setenv("MPD_PORT", c.pszPort, 1);
        else
            ::unsetenv("MPD_PORT");
        MpdAddress address;
        std::string strError;
        ASSERT_TRUE(ParseMpdAddress("", address, strError)) << strError;
        EXPECT_EQ(address.strHost, c.pszWantHost);
        if (!address.IsSocket()) {
            EXPECT_EQ(address.nPort, c.nWantPort);
        }
        EXPECT_EQ(address.strPassword, c.pszWantPassword);
        EXPECT_EQ(address.Display().find("pw1"), std::string::npos);
    }
    ::setenv("MPD_PORT", "port", 1);
    ::setenv("MPD_HOST", "nas", 1);
    MpdAddress address;
    std::string strError;
    // A port that is no number is an error naming its variable, not a silent fall back to 6600.
    EXPECT_FALSE(MpdAddressFromEnvironment(address, strError));
    EXPECT_NE(strError.find("MPD_PORT"), std::string::npos);
    ::unsetenv("MPD_HOST");
    ::unsetenv("MPD_PORT");
}

// Writes to a socket whose peer is closed. By default the SIGPIPE this raises ends the process, so
// reaching the checks at all is part of the test.
TEST(MpdSigpipeTest, WritingToAClosedSocketDoesNotEndTheProcess)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::close(fds[1]);
    {
        // The inner block ends the guard before the pending signals are looked at, so its clean-up
        // is covered as well.
        CSigpipeGuard guard;
        EXPECT_EQ(::write(fds[0], "x", 1), -1);  // SIGPIPE raised here is dropped
        EXPECT_EQ(errno, EPIPE);
    }
    ::close(fds[0]);
    // A SIGPIPE that was merely held back would still be pending here and could strike later, once
    // it is unblocked.
    sigset_t set;
    sigpending(&set);
    EXPECT_FALSE(sigismember(&set, SIGPIPE));
}

// A cover cache folder that others can write is not used: the covers of
// this run go to a private folder of their own.
TEST(MpdCoverCacheTest, AFolderOthersCanWriteIsNotUsed)
{
    // Copied into a string, because the pointer from getenv may not survive the setenv calls
    // below. An empty value stands for unset when it is restored.
    const std::string strSaved = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
    const std::string strShared = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/shared-cache";
    fs::create_directories(strShared + "/sleevery/mpd-covers");
    // The folder opened to everyone is the cache home, two levels above the covers folder. A check
    // of the covers folder alone would miss it.
    fs::permissions(strShared, fs::perms::all);
    ::setenv("XDG_CACHE_HOME", strShared.c_str(), 1);
    const std::string strDir = MpdCoverCacheDir();
    // rfind with position 0 can match only at the start, so npos means the path does not begin
    // with the shared folder.
    EXPECT_EQ(strDir.rfind(strShared, 0), std::string::npos) << strDir;
    // Masked to the permission bits, the private folder must be exactly 0700.
    EXPECT_EQ(fs::status(strDir).permissions() & fs::perms::all, fs::perms::owner_all) << strDir;
    EXPECT_EQ(MpdCoverCacheDir(), strDir) << "one folder for the run";
    fs::permissions(strShared, fs::perms::owner_all);
    const std::string strPrivate = strShared + "/other";
    fs::create_directories(strPrivate);
    ::setenv("XDG_CACHE_HOME", strPrivate.c_str(), 1);
    // The variable is looked at again on each call: once it names a private folder, that one is
    // used in place of the fallback.
    EXPECT_EQ(MpdCoverCacheDir(), strPrivate + "/sleevery/mpd-covers");
    // The fallback folder lies outside strShared, so it needs its own removal.
    fs::remove_all(strDir);
    fs::remove_all(strShared);
    if (strSaved.empty())
        ::unsetenv("XDG_CACHE_HOME");
    else
        ::setenv("XDG_CACHE_HOME", strSaved.c_str(), 1);
}

TEST(MpdAddressTest, UnreachableServerSaysWhere)
{
    CMpdServer unused;  // only for a free port: nothing listens there
    MpdAddress address;
    std::string strError;
    ASSERT_TRUE(ParseMpdAddress("127.0.0.1:1", address, strError));
    try {
        // Opening a host connects at once, so a closed port shows here and not at the first
        // search.
        OpenMpdHost(address);
        FAIL() << "connected to a closed port";
    } catch (const HostError& e) {
        // A match at position 0 makes this a check of the beginning; the reason after the colon
        // comes from the system and is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Could not connect to MPD at 127.0.0.1:1: ", 0), 0u) << e.what();
    }
}

// ---- Against a real mpd ----------------------------------------------------------

class MpdHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The search window is shared by the whole process and several tests change it without
        // putting it back, so each test starts by setting it.
        MpdSetSearchWindow(1000, true);
        // The cover cache of this test alone, never the user's.
        char szHome[] = "/tmp/sleevery-mpd-cache-XXXXXX";
        ASSERT_TRUE(::mkdtemp(szHome));
        // Stored only once the folder exists, which is what TearDown tests before it removes
        // anything.
        m_strCacheHome = szHome;
        ::setenv("XDG_CACHE_HOME", szHome, 1);
        std::string strError;
        ASSERT_TRUE(MakeTestLibrary(m_library, strError)) << strError;
        MkLibrary::Options options;
        options.nAlbums = m_library.nAlbums;
        options.nTracksPerAlbum = m_library.nTracksPerAlbum;
        options.nSeed = m_library.nSeed;
        // Computes the plan again from the library's album count, track count and seed. The same
        // input gives the same plan, so the tests know the tags of the files on disk without
        // reading them.
        m_plan = MkLibrary::Plan(options);
        CMpdServer::Options server;
        server.strMusicDir = m_library.strDir;
        // The hooks are virtual and SetUp runs on the complete object, so the overrides of the
        // derived fixtures take effect here.
        server.strPassword = ServerPassword();
        server.bStickers = WithStickers();
        ASSERT_TRUE(m_server.Start(server, strError)) << strError;
        m_pHost = Open(ServerPassword());
    }

    // Empty means a server that asks for no password.
    virtual std::string ServerPassword() const { return {}; }
    virtual bool WithStickers() const { return true; }

    // Opens a further host on the same server, with its own connection and memory. The tests use
    // it as a later run of the program, or with another password.
    MJHostPtr Open(const std::string& strPassword)
    {
        MpdAddress address;
        std::string strError;
        std::string strText = (strPassword.empty() ? "" : strPassword + "@") + m_server.Address();
        EXPECT_TRUE(ParseMpdAddress(strText, address, strError)) << strError;
        return OpenMpdHost(address);
    }

    // Planned tracks MPD can read (the damaged files aside).
    std::map<std::string, const MkLibrary::Track*> PlannedTracks() const
    {
        // The pointers lead into m_plan.vecTracks and hold as long as m_plan is not changed.
        std::map<std::string, const MkLibrary::Track*> map;
        for (const MkLibrary::Track& t : m_plan.vecTracks)
            map[t.strPath] = &t;
        return map;
    }

    // nAlbum is an index into vecAlbums counted from 0, so 1 is the second album.
    const MkLibrary::Album& AlbumOf(const MkLibrary::Track& t) const
    {
        return m_plan.vecAlbums[static_cast<std::size_t>(t.nAlbum)];
    }

    // Asks mpd through the test's own admin connection, past the host under test, which makes the
    // result an independent yardstick. Folders and playlists in the listing are skipped, as are
    // songs that Readable rejects.
    std::set<std::string> ServerSongs()
    {
        std::set<std::string> set;
        mpd_connection* pConn = m_server.Admin();
        EXPECT_TRUE(pConn);
        if (!pConn)
            return set;
        mpd_send_list_all_meta(pConn, "");
        // NULL means either the end or an error; mpd_response_finish below tells which, and also
        // readies the connection for its next command.
        while (mpd_entity* p = mpd_recv_entity(pConn)) {
            if (mpd_entity_get_type(p) == MPD_ENTITY_TYPE_SONG && Readable(mpd_entity_get_song(p)))
                set.insert(mpd_song_get_uri(mpd_entity_get_song(p)));
            // The song belongs to its entity, so its name was copied into the set before this.
            mpd_entity_free(p);
        }
        EXPECT_TRUE(mpd_response_finish(pConn));
        return set;
    }

    // A song MPD could read: one with a length or a tag.
    static bool Readable(const mpd_song* pSong)
    {
        // The length comes in whole seconds, so a very short clip can give 0; the tags then
        // decide.
        if (mpd_song_get_duration(pSong) > 0)
            return true;
        for (int nType = 0; nType < MPD_TAG_COUNT; ++nType)
            if (mpd_song_get_tag(pSong, static_cast<mpd_tag_type>(nType), 0))
                return true;
        return false;
    }

    // The set hides duplicates. A test that cares about them has to compare FileListGetCount as
    // well.
    std::set<std::string> Names(const MJFileListPtr& pList)
    {
        std::set<std::string> set;
        for (std::int32_t i = 0; i < FileListGetCount(pList); ++i)
            set.insert(FileGetFilename(FileListGetFile(pList, i)));
        return set;
    }

    int ServerState()
    {
        mpd_status* p = mpd_run_status(m_server.Admin());
        EXPECT_TRUE(p);
        if (!p)
            return -1;
        // Uses the numbers of PlaybackGetState: 2 playing, 1 paused, 0 otherwise. -1 above stands
        // for no answer.
        int n = mpd_status_get_state(p) == MPD_STATE_PLAY ? 2 : mpd_status_get_state(p) == MPD_STATE_PAUSE ? 1 : 0;
        mpd_status_free(p);
        return n;
    }

    int ServerSongPos()
    {
        mpd_status* p = mpd_run_status(m_server.Admin());
        EXPECT_TRUE(p);
        // MPD itself gives -1 when there is no current song, so a failed request needs another
        // value.
        if (!p)
            return -2;
        int n = mpd_status_get_song_pos(p);
        mpd_status_free(p);
        return n;
    }

    // The commands fn sends to MPD through pHost.
    static std::uint64_t CommandsOf(const MJHostPtr& pHost, const std::function<void()>& fn)
    {
        // Traffic is counted per host, so commands sent over the admin connection or by a second
        // host do not disturb the difference.
        const std::uint64_t nBefore = MpdHostTraffic(pHost).nCommands;
        fn();
        return MpdHostTraffic(pHost).nCommands - nBefore;
    }

    // Makes the cover cache's answers those of another state of MPD's
    // database (another update time), as after an update.
    void AgeCoverCache()
    {
        // Works on the files only. A host that has read its index already may keep the old
        // answers, so the tests open a new host after calling this.
        int nIndexes = 0;
        for (const auto& entry : fs::directory_iterator(MpdCoverCacheDir())) {
            if (entry.path().extension() != ".index")
                continue;
            std::string strText = ReadFile(entry.path().string());
            const std::size_t nEnd = strText.find('\n');
            ASSERT_NE(nEnd, std::string::npos);
            // Searches backwards from the newline, so it finds the last space of the first line;
            // the word after it is the stamp. "a b 987" becomes "a b 12345", and the entries in
            // the following lines stay as they were.
            const std::size_t nSpace = strText.rfind(' ', nEnd);
            ASSERT_NE(nSpace, std::string::npos);
            strText.replace(nSpace + 1, nEnd - nSpace - 1, "12345");
            // The temporary stream truncates the file, writes it and closes it at the end of the
            // statement.
            std::ofstream(entry.path(), std::ios::binary) << strText;
            ++nIndexes;
        }
        // One server and one cache give one index. With none found the callers would test an
        // unchanged cache.
        EXPECT_EQ(nIndexes, 1);
    }

    void TearDown() override
    {
        // Errors are swallowed, so a leftover file does not fail a test that passed.
        std::error_code ec;
        if (!m_strCacheHome.empty())
            fs::remove_all(m_strCacheHome, ec);
    }

    std::string m_strCacheHome;
    TestLibrary m_library;
    // What the library should contain. Comparing the host with it shows wrong tags as well as
    // missing files.
    MkLibrary::Result m_plan;
    CMpdServer m_server;
    // Declared after m_server and so destroyed before it: the host lets go of its connections
    // while the server object still exists.
    MJHostPtr m_pHost;
};

// Lists the library with windows larger than it, smaller than it and of a single song. The result
// must be the same each time, and the command count proves that the window was really used.
TEST_F(MpdHostTest, WholeLibraryComesInWindows)
{
    std::set<std::string> setServer = ServerSongs();
    // Files outside the plan, such as those under Extra, make the server's list longer than the
    // plan, hence not an equality.
    ASSERT_GE(setServer.size(), m_plan.vecTracks.size());
    for (unsigned nWindow : {1000u, 7u, 1u}) {
        SCOPED_TRACE(nWindow);
        MpdSetSearchWindow(nWindow);
        std::uint64_t nBefore = MpdHostTraffic(m_pHost).nCommands;
        MJFileListPtr pList = HostSearch(m_pHost, "");
        std::uint64_t nCommands = MpdHostTraffic(m_pHost).nCommands - nBefore;
        // Compares the raw count, since a song listed twice would vanish in the set of the next
        // check.
        ASSERT_EQ(static_cast<std::size_t>(FileListGetCount(pList)), setServer.size());
        // The + 1 is the last, partly filled window. With 31 songs and windows of 7 that is 4 full
        // ones and one of 3, so 31 / 7 + 1 = 5. With 28 songs the fifth comes back empty and marks
        // the end, which again makes 28 / 7 + 1 = 5.
        EXPECT_EQ(Names(pList), setServer);  // every song once, none twice
        // One command per window, plus the two database stamps.
        EXPECT_EQ(nCommands, setServer.size() / nWindow + 1 + 2);
    }
    // Three songs first, the rest in one window sized from their answer.
    MpdSetSearchWindow(3, true);
    // Passing true lets the windows after the first grow. Fixed windows of 3 would need a command
    // for every three songs; here two windows do, and the other 2 are the database stamps.
    std::uint64_t nBefore = MpdHostTraffic(m_pHost).nCommands;
    EXPECT_EQ(Names(HostSearch(m_pHost, "")), setServer);
    EXPECT_EQ(MpdHostTraffic(m_pHost).nCommands - nBefore, 2u + 2u);
    // Every planned readable track is there; the name that is not UTF-8 keeps its bytes.
    for (const auto& [strPath, pTrack] : PlannedTracks())
        EXPECT_TRUE(setServer.count(strPath)) << strPath;
    EXPECT_TRUE(setServer.count(m_plan.strOddName));
}

// Writes a file that is FLAC in name only, lets mpd take it into its database and checks first
// that mpd lists it. Without that step the absence in the host's results would prove nothing.
TEST_F(MpdHostTest, FilesMpdCannotReadAreLeftOut)
{
    // A ".flac" file of noise: MPD lists it, without a length or a tag.
    const std::string strNoise = "Extra/Noise/01 Noise.flac";
    fs::create_directories(m_library.strDir + "/Extra/Noise");
    {
        std::string strData;
        std::uint32_t n = 8;
        while (strData.size() < 4096) {
            // A linear congruential generator from a fixed start, so the noise is the same in
            // every run. The unsigned arithmetic wraps as intended, and the top byte is taken
            // because the low bits of such a generator repeat quickly.
            n = n * 1103515245u + 12345u;
            strData += static_cast<char>(n >> 24);
        }
        std::ofstream(m_library.strDir + "/" + strNoise, std::ios::binary) << strData;
    }
    MpdUpdateDatabase(m_pHost);
    // MPD keeps the entry until its next update, so the file can go now. That leaves the library
    // as it was even if an ASSERT below ends the test.
    fs::remove_all(m_library.strDir + "/Extra/Noise");
    mpd_connection* pAdmin = m_server.Admin();
    // Listing a file's path instead of a folder's gives that single song.
    ASSERT_TRUE(mpd_send_list_meta(pAdmin, strNoise.c_str()));
    mpd_song* pSong = mpd_recv_song(pAdmin);
    ASSERT_TRUE(pSong) << "MPD did not list the file";
    EXPECT_FALSE(Readable(pSong));
    mpd_song_free(pSong);
    // Closes the answer; the admin connection takes no further command before that, and
    // ServerSongs uses it below.
    ASSERT_TRUE(mpd_response_finish(pAdmin));

    // Not an album of its own: the whole listing and searches leave it out.
    const std::set<std::string> setNames = Names(HostSearch(m_pHost, ""));
    EXPECT_FALSE(setNames.count(strNoise));
    EXPECT_EQ(setNames, ServerSongs());
    EXPECT_FALSE(Names(HostSearch(m_pHost, "(base \"Extra\")")).count(strNoise));
}

// Sends the same genre filter as written and in capitals, compares the hits with the plan, then
// does the same for an album and track filter joined with AND.
TEST_F(MpdHostTest, FilterExpressionGoesToMpdAsItStands)
{
    std::string strGenre = m_plan.vecAlbums[0].strGenre;
    std::set<std::string> setWant;
    for (const MkLibrary::Track& t : m_plan.vecTracks)
        if (AlbumOf(t).strGenre == strGenre)
            setWant.insert(t.strPath);
    ASSERT_FALSE(setWant.empty());
    // Windows of two songs spread the hits over several requests, so the filter has to go out
    // correctly with every one of them.
    MpdSetSearchWindow(2);
    // "search" compares without regard to case, as the plug-in's searches do.
    for (std::string strCriteria : {"(genre == \"" + strGenre + "\")", "(genre == \"" + Upper(strGenre) + "\")"}) {
        SCOPED_TRACE(strCriteria);
        std::set<std::string> setGot = Names(HostSearch(m_pHost, strCriteria));
        // Damaged files MPD read anyway share the album's tags: allow only those more.
        for (const std::string& s : setWant)
            EXPECT_TRUE(setGot.count(s)) << s;
        // The loop above demands every planned hit; this one limits the extras to files the plan
        // lists as damaged.
        for (const std::string& s : setGot) {
            bool bDamaged = std::find(m_plan.vecDamaged.begin(), m_plan.vecDamaged.end(), s) != m_plan.vecDamaged.end();
            EXPECT_TRUE(setWant.count(s) || bDamaged) << s;
        }
    }
    std::string strAlbum = m_plan.vecAlbums[1].strAlbum;
    MJFileListPtr pList = HostSearch(m_pHost, "((album == \"" + strAlbum + "\") AND (track == \"1\"))");
    // At least one and not exactly one, because a damaged file can carry the same tags.
    ASSERT_GE(FileListGetCount(pList), 1);
    for (std::int32_t i = 0; i < FileListGetCount(pList); ++i) {
        EXPECT_EQ(FileGetAlbum(FileListGetFile(pList, i)), strAlbum);
        EXPECT_EQ(FileGetTrackNumber(FileListGetFile(pList, i)), 1);
    }
}

// Feeds filters that mpd rejects and expects a HostError that names the server and the command and
// passes on mpd's own words.
TEST_F(MpdHostTest, RefusedExpressionCarriesMpdsMessage)
{
    struct Refused {
        const char* pszCriteria;
        const char* pszMessage;  // part of MPD's answer
    };
    const Refused cases[] = {
        {"(foo == \"1\")", "Unknown filter type: foo"},
        {"(genre == \"Jazz\"", "Word expected"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.pszCriteria);
        try {
            HostSearch(m_pHost, c.pszCriteria);
            FAIL() << "MPD accepted it";
        } catch (const HostError& e) {
            std::string strWhat = e.what();
            EXPECT_NE(strWhat.find("MPD at " + m_server.Address() + " refused search: "), std::string::npos) << strWhat;
            // The 8 is the length of "search: ", so this looks at what follows it and asks for
            // some text there.
            EXPECT_FALSE(strWhat.substr(strWhat.find("search: ") + 8).empty()) << strWhat;
        }
    }
    // The connection is still good after a refusal.
    EXPECT_GT(FileListGetCount(HostSearch(m_pHost, "")), 0);
}

// MPD's protocol ends a command at a line break, so a name or filter containing one could carry a
// second command. The host must refuse such text before it sends anything, in the search, the
// queue and the lookup by name.
TEST_F(MpdHostTest, LineBreakNeverReachesMpdAsASecondCommand)
{
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    std::string strUri = m_plan.vecTracks[0].strPath;
    // One song in the queue makes a "clear" that slipped through visible.
    ASSERT_TRUE(PlaylistAddFile(pList, strUri, 0));
    // The third text has a NUL in the middle, so its length is given: 9 characters, the NUL, 5 for
    // "clear" and the closing NUL make 16. Without the length the string would stop after the
    // first 9.
    const std::string cases[] = {"(base \"\")\nclear", "x\"\nclear\n", std::string("(base \"\")\0clear", 16)};
    for (const std::string& s : cases) {
        try {
            HostSearch(m_pHost, s);
            FAIL() << "accepted a line break";
        } catch (const HostError& e) {
            EXPECT_EQ(e.Code(), E_INVALIDARG);
        }
        // Adding throws like the search does, while the lookup below answers null, as for any name
        // that is not in the library.
        EXPECT_THROW(PlaylistAddFile(pList, s, 0), HostError);
        EXPECT_EQ(HostGetFileByName(m_pHost, s), nullptr);
    }
    EXPECT_EQ(PlaylistGetCount(pList), 1);  // nothing cleared the queue
}

// Walks the whole listing and compares every value of each planned track with the plan, then looks
// at a WAV file without tags, whose values must be empty or 0.
TEST_F(MpdHostTest, FileValuesComeFromTagsAndComments)
{
    MJFileListPtr pList = HostSearch(m_pHost, "");
    auto planned = PlannedTracks();
    int nChecked = 0, nComments = 0, nLyrics = 0;
    for (std::int32_t i = 0; i < FileListGetCount(pList); ++i) {
        MJFilePtr pFile = FileListGetFile(pList, i);
        std::string strPath = FileGetFilename(pFile);
        auto it = planned.find(strPath);
        // Leaves out files that are not in the plan and the one whose name is not UTF-8.
        if (it == planned.end() || strPath == m_plan.strOddName)
            continue;
        const MkLibrary::Track& t = *it->second;
        const MkLibrary::Album& a = AlbumOf(t);
        SCOPED_TRACE(strPath);
        EXPECT_EQ(FileGetArtist(pFile), t.strArtist);
        EXPECT_EQ(FileGetAlbum(pFile), t.strAlbum);
        EXPECT_EQ(FileGetName(pFile), t.strTitle);
        EXPECT_EQ(FileGetGenre(pFile), t.strGenre);
        EXPECT_EQ(FileGetYear(pFile), t.nYear);
        EXPECT_EQ(FileGetTrackNumber(pFile), t.nTrack);
        EXPECT_EQ(FileGetType(pFile), Upper(a.strFormat));
        EXPECT_EQ(FileGetDuration(pFile), 1);
        EXPECT_EQ(FileGetDurationText(pFile), "0:01");
        EXPECT_FALSE(FileGetFileDateText(pFile).empty());
        EXPECT_EQ(FileGetFileSizeText(pFile), "");
        EXPECT_EQ(FileGetBitrate(pFile), 0);  // compressed: MPD does not tell
        // Vorbis comments and MP4 atoms reach readcomments; MPD gives no
        // ID3 or APE comment frames there.
        if (a.strFormat == "flac" || a.strFormat == "ogg" || a.strFormat == "opus" || a.strFormat == "m4a") {
            EXPECT_EQ(FileGetComment(pFile), t.strComment);
            EXPECT_EQ(FileGetLyrics(pFile), t.strLyrics);
            ++nComments;
            // Counts the tracks that do have lyrics, since comparing two empty strings says
            // little.
            nLyrics += !t.strLyrics.empty();
        }
        ++nChecked;
    }
    // The three counters make sure the loop met enough tracks, some with comments and some with
    // lyrics, and did not pass by skipping.
    EXPECT_GE(nChecked, 25);
    EXPECT_GT(nComments, 0);
    EXPECT_GT(nLyrics, 0);

    // Uncompressed: rate x bits x channels (22050 Hz, 16 bits, mono).
    MJFilePtr pWav = HostGetFileByName(m_pHost, "Extra/PCM/01 Silence.wav");
    ASSERT_TRUE(pWav);
    // 22050 x 16 x 1 = 352800 bits a second, 352.8 kbit/s, rounded to 353.
    EXPECT_EQ(FileGetBitrate(pWav), 353);
    EXPECT_EQ(FileGetType(pWav), "WAV");
    EXPECT_EQ(FileGetArtist(pWav), "");
    EXPECT_EQ(FileGetTrackNumber(pWav), 0);
    EXPECT_EQ(FileGetYear(pWav), 0);
}

// Stickers are values that clients attach to songs in MPD. The test writes them over the admin
// connection, as another client would, and reads them back through the file calls.
TEST_F(MpdHostTest, StickersGiveTheUsersValues)
{
    const std::string strUri = m_plan.vecTracks[1].strPath;
    mpd_connection* pAdmin = m_server.Admin();
    ASSERT_TRUE(pAdmin);
    const std::pair<const char*, const char*> stickers[] = {
        {"rating", "7"}, {"playCount", "12"}, {"lastPlayed", "1700000000"}, {"custom1", "Vinyl rip"},
        {"custom2", "Shelf 4"}, {"custom3", "Signed"}, {"notes", "Bought in Lisbon"}};
    for (const auto& [pszName, pszValue] : stickers)
        ASSERT_TRUE(mpd_run_sticker_set(pAdmin, "song", strUri.c_str(), pszName, pszValue));

    MJFilePtr pFile = HostGetFileByName(m_pHost, strUri);
    ASSERT_TRUE(pFile);
    // Half of 7 is 3.5, which is rounded up.
    EXPECT_EQ(FileGetRating(pFile), 4);  // 7 of 10 -> 4 of 5
    EXPECT_EQ(FileGetPlayCounter(pFile), 12);
    EXPECT_FALSE(FileGetLastPlayedText(pFile).empty());
    // The time lies far enough from either end of 2023 that no time zone moves it into another
    // year.
    EXPECT_NE(FileGetLastPlayedText(pFile).find("2023"), std::string::npos);
    EXPECT_EQ(FileGetCustom1(pFile), "Vinyl rip");
    EXPECT_EQ(FileGetCustom2(pFile), "Shelf 4");
    EXPECT_EQ(FileGetCustom3(pFile), "Signed");
    EXPECT_EQ(FileGetNotes(pFile), "Bought in Lisbon");

    // A file without stickers has none, and that is no error.
    MJFilePtr pOther = HostGetFileByName(m_pHost, m_plan.vecTracks[2].strPath);
    ASSERT_TRUE(pOther);
    EXPECT_EQ(FileGetRating(pOther), 0);
    EXPECT_EQ(FileGetPlayCounter(pOther), 0);
    EXPECT_EQ(FileGetNotes(pOther), "");
    EXPECT_EQ(FileGetLastPlayedText(pOther), "");
}

// Other clients write the names in their own letter case.
TEST_F(MpdHostTest, StickerNamesMatchInAnyLetterCase)
{
    const std::string strUri = m_plan.vecTracks[3].strPath;
    mpd_connection* pAdmin = m_server.Admin();
    ASSERT_TRUE(pAdmin);
    // None of these names is spelled as in the test above, so a lookup by the exact name would
    // come back empty.
    const std::pair<const char*, const char*> stickers[] = {
        {"RATING", "10"}, {"PlayCount", "3"}, {"NOTES", "Loud"}, {"Custom2", "B side"}};
    for (const auto& [pszName, pszValue] : stickers)
        ASSERT_TRUE(mpd_run_sticker_set(pAdmin, "song", strUri.c_str(), pszName, pszValue));

    MJFilePtr pFile = HostGetFileByName(m_pHost, strUri);
    ASSERT_TRUE(pFile);
    // The full 10 becomes the full 5.
    EXPECT_EQ(FileGetRating(pFile), 5);
    EXPECT_EQ(FileGetPlayCounter(pFile), 3);
    EXPECT_EQ(FileGetNotes(pFile), "Loud");
    EXPECT_EQ(FileGetCustom2(pFile), "B side");
    EXPECT_EQ(FileGetCustom1(pFile), "");
}

// The same fixture with a server that has no sticker database.
class MpdHostNoStickersTest : public MpdHostTest {
protected:
    bool WithStickers() const override { return false; }
};

TEST_F(MpdHostNoStickersTest, NoStickerDatabaseMeansNoValues)
{
    MJFileListPtr pList = HostSearch(m_pHost, "");
    // The loop below reads the files 0 to 2.
    ASSERT_GT(FileListGetCount(pList), 2);
    std::uint64_t nBefore = 0;
    for (std::int32_t i = 0; i < 3; ++i) {
        MJFilePtr pFile = FileListGetFile(pList, i);
        EXPECT_EQ(FileGetRating(pFile), 0);
        EXPECT_EQ(FileGetCustom1(pFile), "");
        // Taken after the first file, because its calls are allowed to ask MPD and learn that
        // there are no stickers.
        if (i == 0)
            nBefore = MpdHostTraffic(m_pHost).nCommands;
    }
    // MPD said once that it keeps no stickers; later files do not ask again.
    EXPECT_EQ(MpdHostTraffic(m_pHost).nCommands, nBefore);
}

// Checks that a lookup by name is answered from the list in memory, that unknown and empty names
// give null, and that a narrow search does not make the rest of the library unfindable.
TEST_F(MpdHostTest, FileByNameAnswersFromTheLastSearch)
{
    // Before any search the first lookup lists the library once.
    MJFilePtr pFirst = HostGetFileByName(m_pHost, m_plan.vecTracks[0].strPath);
    ASSERT_TRUE(pFirst);
    EXPECT_EQ(FileGetName(pFirst), m_plan.vecTracks[0].strTitle);

    MJFileListPtr pList = HostSearch(m_pHost, "");
    std::uint64_t nBefore = MpdHostTraffic(m_pHost).nCommands;
    for (std::int32_t i = 0; i < FileListGetCount(pList); ++i) {
        MJFilePtr pFile = FileListGetFile(pList, i);
        // Compares the pointers: the lookup hands out the very object of the list, not a second
        // one for the same song.
        EXPECT_EQ(HostGetFileByName(m_pHost, FileGetFilename(pFile)), pFile);
    }
    EXPECT_EQ(MpdHostTraffic(m_pHost).nCommands, nBefore);  // no round trip per track

    EXPECT_EQ(HostGetFileByName(m_pHost, "No Artist/No Album/01 Nothing.mp3"), nullptr);
    EXPECT_EQ(HostGetFileByName(m_pHost, ""), nullptr);
    // A file outside a narrower last search is still found.
    HostSearch(m_pHost, "(title == \"" + m_plan.vecTracks[0].strTitle + "\")");
    MJFilePtr pOther = HostGetFileByName(m_pHost, m_plan.vecTracks[4].strPath);
    ASSERT_TRUE(pOther);
    EXPECT_EQ(FileGetName(pOther), m_plan.vecTracks[4].strTitle);
}

// Follows folder covers through the cache: fetched once, stored privately, reused by a second
// host, and the answer "none" kept as well until MPD's database changes.
TEST_F(MpdHostTest, AlbumArtIsCachedOncePerFolder)
{
    // The album given a copy of its folder.jpg, the one given a large cover
    // and one without any.
    std::string strCopied, strLarge, strNone;
    for (const MkLibrary::Track& t : m_plan.vecTracks) {
        std::string strFolder = AlbumOf(t).strFolder;
        // The plan's strCover tells what was planned, the disk what is there. A cover.jpg in a
        // "folder.jpg" album is the copy, in a "none" album the large one, and a "none" album
        // without the file truly has no cover.
        if (fs::exists(m_library.strDir + "/" + strFolder + "/cover.jpg")) {
            if (AlbumOf(t).strCover == "folder.jpg" && strCopied.empty())
                strCopied = t.strPath;
            else if (AlbumOf(t).strCover == "none" && strLarge.empty())
                strLarge = t.strPath;
        } else if (AlbumOf(t).strCover == "none" && strNone.empty()) {
            strNone = t.strPath;
        }
    }
    ASSERT_FALSE(strCopied.empty());
    ASSERT_FALSE(strLarge.empty());
    ASSERT_FALSE(strNone.empty());
    // Starts from an empty cache, so the first request has to go to MPD.
    fs::remove_all(MpdCoverCacheDir());

    for (const std::string& strUri : {strCopied, strLarge}) {
        SCOPED_TRACE(strUri);
        std::string strWant = ReadFile(m_library.strDir + "/" + strUri.substr(0, strUri.rfind('/')) + "/cover.jpg");
        MJFilePtr pFile = HostGetFileByName(m_pHost, strUri);
        ASSERT_TRUE(pFile);
        // Taken after the lookup by name, which may list the library, so the difference covers the
        // picture alone.
        std::uint64_t nBefore = MpdHostTraffic(m_pHost).nCommands;
        std::string strPath = FileGetImageFile(pFile, 1);
        // binarylimit: even the 300 kB cover comes in one albumart call, or
        // two when MPD's first read of the file is short (it answers with
        // what its file buffer holds, 256 KiB, on a connection new to the
        // folder) — never in 8 KiB chunks.
        EXPECT_LE(MpdHostTraffic(m_pHost).nCommands - nBefore, 2u);
        ASSERT_FALSE(strPath.empty());
        EXPECT_EQ(ReadFile(strPath), strWant);
        // Kept in the cache under a hashed name, never the folder's own name.
        EXPECT_EQ(fs::path(strPath).parent_path(), fs::path(MpdCoverCacheDir()));
        std::string strName = fs::path(strPath).filename().string();
        // 64 characters of hash and the 4 of ".jpg".
        EXPECT_EQ(strName.size(), 64u + 4u) << strName;
        EXPECT_EQ(fs::path(strPath).extension(), ".jpg");
        // Cache files are the user's alone.
        EXPECT_EQ(fs::status(strPath).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(MpdCoverCacheDir()).permissions() & fs::perms::all, fs::perms::owner_all);

        // Another run (a new host) finds it without asking MPD.
        MJHostPtr pAgain = Open("");
        MJFilePtr pFileAgain = HostGetFileByName(pAgain, strUri);
        ASSERT_TRUE(pFileAgain);
        // The new host has listed the library by now; from here on no command may follow.
        std::uint64_t nAgain = MpdHostTraffic(pAgain).nCommands;
        EXPECT_EQ(FileGetImageFile(pFileAgain, 1), strPath);
        EXPECT_EQ(MpdHostTraffic(pAgain).nCommands, nAgain);
    }
    MJFilePtr pNone = HostGetFileByName(m_pHost, strNone);
    ASSERT_TRUE(pNone);
    EXPECT_EQ(FileGetImageFile(pNone, 1), "");
    EXPECT_EQ(CommandsOf(m_pHost, [&] { EXPECT_EQ(FileGetImageFile(pNone, 1), ""); }), 0u);  // remembered

    // A cover added later: while MPD's database stays as it was, searches
    // (rebuilds) and later runs keep the answer without asking MPD ...
    const std::string strFolder = m_library.strDir + "/" + strNone.substr(0, strNone.rfind('/'));
    // Starts with the bytes of a JPEG file, so it passes for a picture. The space after \xE0
    // matters: the letter a directly behind it would be read as another hex digit.
    const std::string strCover = "\xFF\xD8\xFF\xE0 a late cover";
    { std::ofstream(strFolder + "/cover.jpg", std::ios::binary) << strCover; }
    // A new search alone must not throw away the remembered "none".
    HostSearch(m_pHost, "");
    EXPECT_EQ(CommandsOf(m_pHost, [&] { EXPECT_EQ(FileGetImageFile(pNone, 1), ""); }), 0u);
    MJHostPtr pLater = Open("");
    MJFilePtr pNoneLater = HostGetFileByName(pLater, strNone);
    ASSERT_TRUE(pNoneLater);
    EXPECT_EQ(CommandsOf(pLater, [&] { EXPECT_EQ(FileGetImageFile(pNoneLater, 1), ""); }), 0u);
    // ... and ask again once it changed.
    AgeCoverCache();
    // A new host, so that the aged index is read from disk.
    MJHostPtr pChanged = Open("");
    MJFilePtr pNoneChanged = HostGetFileByName(pChanged, strNone);
    ASSERT_TRUE(pNoneChanged);
    std::string strLate;
    // One request fetches the small cover; the answer "none" from before no longer counts.
    EXPECT_EQ(CommandsOf(pChanged, [&] { strLate = FileGetImageFile(pNoneChanged, 1); }), 1u);
    // Removed before the checks, so the library is restored even if they fail. The cached copy is
    // a file of its own and can still be read.
    fs::remove(strFolder + "/cover.jpg");
    ASSERT_FALSE(strLate.empty());
    EXPECT_EQ(ReadFile(strLate), strCover);
}

// Gets the pictures of one song per folder twice, each time from an empty cache: first call by
// call, then through FilesPrefetchImages on a new host. Both must agree, and after the prefetch no
// further command may be needed.
TEST_F(MpdHostTest, PrefetchedPicturesAnswerAsOneByOne)
{
    // One song per folder, as the artwork search asks.
    std::vector<MJFilePtr> vecFiles;
    std::set<std::string> setFolders;
    MJFileListPtr pList = HostSearch(m_pHost, "");
    for (std::int32_t i = 0; i < FileListGetCount(pList); ++i) {
        MJFilePtr pFile = FileListGetFile(pList, i);
        const std::string strName = FileGetFilename(pFile);
        // insert reports true only for a folder not seen before, so the first song of each folder
        // is taken.
        if (setFolders.insert(strName.substr(0, strName.rfind('/'))).second)
            vecFiles.push_back(pFile);
    }
    ASSERT_GE(vecFiles.size(), 10u);
    // What each song's picture is: the cover's bytes, or "embedded:" and the
    // embedded picture's bytes, or "".
    auto answers = [](const std::vector<MJFilePtr>& vecOf) {
        std::vector<std::string> vec;
        for (const MJFilePtr& pFile : vecOf) {
            std::string strPath = FileGetImageFile(pFile, 1);
            if (!strPath.empty()) {
                vec.push_back(ReadFile(strPath));
                continue;
            }
            // The embedded picture is asked for only when there is no folder cover. It comes as a
            // temporary file of the caller's, which is removed below; the cover above belongs to
            // the cache and stays.
            strPath = FileGetImageFile(pFile, 2);
            vec.push_back(strPath.empty() ? std::string() : "embedded:" + ReadFile(strPath));
            if (!strPath.empty())
                fs::remove(strPath);
        }
        return vec;
    };
    fs::remove_all(MpdCoverCacheDir());
    const std::vector<std::string> vecOneByOne = answers(vecFiles);

    fs::remove_all(MpdCoverCacheDir());
    // A new host, because the first one may remember answers even after the cache folder is gone.
    MJHostPtr pHost = Open("");
    std::vector<MJFilePtr> vecAgain;
    // The lookups come before the traffic is sampled, so that listing the library is not counted
    // as prefetching.
    for (const MJFilePtr& pFile : vecFiles)
        vecAgain.push_back(HostGetFileByName(pHost, FileGetFilename(pFile)));
    const MpdTraffic before = MpdHostTraffic(pHost);
    FilesPrefetchImages(vecAgain);
    const MpdTraffic after = MpdHostTraffic(pHost);
    // A command per folder and per embedded picture looked for, on a few
    // connections rather than one each.
    EXPECT_GE(after.nCommands - before.nCommands, vecFiles.size());
    EXPECT_LE(after.nConnects - before.nConnects, 4u);
    EXPECT_EQ(answers(vecAgain), vecOneByOne);
    EXPECT_EQ(MpdHostTraffic(pHost).nCommands, after.nCommands);  // all from the cache
    int nFound = 0;
    for (const std::string& s : vecOneByOne)
        nFound += s.empty() ? 0 : 1;
    // With too few pictures the equality above would mostly compare empty strings.
    EXPECT_GE(nFound, 3);
}

TEST_F(MpdHostTest, EmbeddedPictureGoesToATemporaryFile)
{
    std::string strEmbedded, strPlain;
    for (const MkLibrary::Track& t : m_plan.vecTracks) {
        // Picks the first track with an embedded picture and the first FLAC track without one.
        if (t.bEmbeddedCover && strEmbedded.empty())
            strEmbedded = t.strPath;
        else if (!t.bEmbeddedCover && AlbumOf(t).strFormat == "flac" && strPlain.empty())
            strPlain = t.strPath;
    }
    ASSERT_FALSE(strEmbedded.empty());
    ASSERT_FALSE(strPlain.empty());
    MJFilePtr pFile = HostGetFileByName(m_pHost, strEmbedded);
    ASSERT_TRUE(pFile);
    std::string strFirst = FileGetImageFile(pFile, 2);
    std::string strSecond = FileGetImageFile(pFile, 2);
    ASSERT_FALSE(strFirst.empty());
    EXPECT_NE(strFirst, strSecond);  // each call a new file for the caller to delete
    std::string strData = ReadFile(strFirst);
    ASSERT_GT(strData.size(), 3u);
    // The bytes every JPEG file begins with.
    EXPECT_EQ(strData.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(ReadFile(strSecond), strData);
    // remove gives true only if the file was there, so this also shows that the two calls made two
    // files.
    EXPECT_TRUE(fs::remove(strFirst));
    EXPECT_TRUE(fs::remove(strSecond));

    MJFilePtr pPlain = HostGetFileByName(m_pHost, strPlain);
    ASSERT_TRUE(pPlain);
    EXPECT_EQ(FileGetImageFile(pPlain, 2), "");
    EXPECT_EQ(FileGetImageFile(pPlain, 3), "");
    // "None" is remembered, across searches, until MPD's database changes.
    EXPECT_EQ(CommandsOf(m_pHost, [&] { EXPECT_EQ(FileGetImageFile(pPlain, 2), ""); }), 0u);
    // A search without hits replaces the last list; the remembered "none" must outlive that.
    HostSearch(m_pHost, "(title == \"nothing at all\")");
    EXPECT_EQ(CommandsOf(m_pHost, [&] { EXPECT_EQ(FileGetImageFile(pPlain, 2), ""); }), 0u);
    AgeCoverCache();
    MJHostPtr pChanged = Open("");
    MJFilePtr pPlainChanged = HostGetFileByName(pChanged, strPlain);
    ASSERT_TRUE(pPlainChanged);
    EXPECT_EQ(CommandsOf(pChanged, [&] { EXPECT_EQ(FileGetImageFile(pPlainChanged, 2), ""); }), 1u);
}

// Builds a queue by inserting at the front, in the middle and past the end, then reads it back,
// tries positions outside it, and lets another client reorder it.
TEST_F(MpdHostTest, QueueFollowsTheCalls)
{
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    PlaylistClear(pList);
    EXPECT_EQ(PlaylistGetCount(pList), 0);
    // A negative position means that there is no current entry.
    EXPECT_LT(PlaylistGetPosition(pList), 0);

    const std::string a = m_plan.vecTracks[0].strPath, b = m_plan.vecTracks[1].strPath,
                      c = m_plan.vecTracks[2].strPath, d = m_plan.vecTracks[3].strPath;
    EXPECT_TRUE(PlaylistAddFile(pList, a, 0));
    EXPECT_TRUE(PlaylistAddFile(pList, b, 1));
    EXPECT_TRUE(PlaylistAddFile(pList, c, 1));   // between a and b
    EXPECT_TRUE(PlaylistAddFile(pList, d, 99));  // past the end: appended
    EXPECT_FALSE(PlaylistAddFile(pList, "No Artist/Nothing.mp3", 0));
    ASSERT_EQ(PlaylistGetCount(pList), 4);
    // The inserts give a, then a b, then a c b, and position 99 appends d.
    const std::string want[] = {a, c, b, d};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(FileGetFilename(PlaylistGetFile(pList, i)), want[i]);
    // The entry's values come with it.
    EXPECT_EQ(FileGetName(PlaylistGetFile(pList, 1)), m_plan.vecTracks[2].strTitle);
    // Positions run from 0 to 3 here; 4 and -1 throw instead of giving null.
    EXPECT_THROW(PlaylistGetFile(pList, 4), HostError);
    EXPECT_THROW(PlaylistGetFile(pList, -1), HostError);
    EXPECT_THROW(PlaylistSetPosition(pList, 4), HostError);

    // The playing list's display reads every entry: a round trip or two in all.
    std::uint64_t nBefore = MpdHostTraffic(m_pHost).nCommands;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(FileGetFilename(PlaylistGetFile(pList, i)), want[i]);
    EXPECT_LE(MpdHostTraffic(m_pHost).nCommands - nBefore, 2u);
    // Another client's change shows once the quarter second has passed.
    ASSERT_TRUE(mpd_run_move(m_server.Admin(), 0, 3));
    // The host may answer from the queue it read less than 250 ms ago, so the wait is a little
    // longer than that.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Moving entry 0 to position 3 turns a c b d into c b d a.
    EXPECT_EQ(FileGetFilename(PlaylistGetFile(pList, 3)), a);

    // A name that is not UTF-8 goes to MPD and comes back byte for byte.
    ASSERT_FALSE(m_plan.strOddName.empty());
    EXPECT_TRUE(PlaylistAddFile(pList, m_plan.strOddName, 0));
    EXPECT_EQ(FileGetFilename(PlaylistGetFile(pList, 0)), m_plan.strOddName);

    PlaylistClear(pList);
    EXPECT_EQ(PlaylistGetCount(pList), 0);
}

// Takes the player through stopped, playing and paused, changed both here and by another client,
// and compares the host's answers with the server's. The main subject is a position set while
// nothing plays, which the host has to remember until Play or Resume.
TEST_F(MpdHostTest, PlaybackStatesFollowMpd)
{
    mpd_connection* pAdmin = m_server.Admin();
    ASSERT_TRUE(pAdmin);
    // One-second clips: repeat the current song so positions hold still.
    ASSERT_TRUE(mpd_run_repeat(pAdmin, true));
    ASSERT_TRUE(mpd_run_single(pAdmin, true));

    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    MJPlaybackPtr pPlayback = HostGetPlayback(m_pHost);
    PlaylistClear(pList);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(PlaylistAddFile(pList, m_plan.vecTracks[static_cast<std::size_t>(i)].strPath, i));
    EXPECT_EQ(PlaybackGetState(pPlayback), 0);

    // Stopped: the position set is where the next Play starts.
    PlaylistSetPosition(pList, 2);
    // The host reports the position that was set although MPD stays stopped.
    EXPECT_EQ(PlaylistGetPosition(pList), 2);
    EXPECT_EQ(PlaybackGetState(pPlayback), 0);
    PlaybackPlay(pPlayback);
    EXPECT_EQ(PlaybackGetState(pPlayback), 2);
    EXPECT_EQ(ServerState(), 2);
    EXPECT_EQ(ServerSongPos(), 2);
    EXPECT_EQ(PlaylistGetPosition(pList), 2);

    // Paused elsewhere; Resume runs it again.
    ASSERT_TRUE(mpd_run_pause(pAdmin, true));
    // There is no wait after the other client's pause, so the state must be read from MPD and not
    // from memory.
    EXPECT_EQ(PlaybackGetState(pPlayback), 1);
    PlaybackResume(pPlayback);
    EXPECT_EQ(ServerState(), 2);
    EXPECT_EQ(ServerSongPos(), 2);

    // Playing: a new position plays at once.
    PlaylistSetPosition(pList, 0);
    EXPECT_EQ(ServerState(), 2);
    EXPECT_EQ(ServerSongPos(), 0);

    // Paused, then a new position: Resume starts there.
    ASSERT_TRUE(mpd_run_pause(pAdmin, true));
    PlaylistSetPosition(pList, 1);
    EXPECT_EQ(PlaylistGetPosition(pList), 1);
    // Setting a position must not end the pause; the jump waits for Resume.
    EXPECT_EQ(PlaybackGetState(pPlayback), 1);
    PlaybackResume(pPlayback);
    EXPECT_EQ(ServerState(), 2);
    EXPECT_EQ(ServerSongPos(), 1);

    // Stopped elsewhere; another client changing the queue drops the position set here.
    ASSERT_TRUE(mpd_run_stop(pAdmin));
    PlaylistSetPosition(pList, 2);
    ASSERT_TRUE(mpd_run_move(pAdmin, 0, 1));
    // The move leaves three entries in the queue, so the count cannot reveal the change. The check
    // asks only that the remembered 2 is gone, since MPD's own position while stopped is not fixed
    // here.
    EXPECT_NE(PlaylistGetPosition(pList), 2);
    PlaylistSetPosition(pList, 2);
    PlaybackPlay(pPlayback);
    EXPECT_EQ(ServerSongPos(), 2);

    // Resume does nothing while stopped.
    ASSERT_TRUE(mpd_run_stop(pAdmin));
    PlaybackResume(pPlayback);
    EXPECT_EQ(PlaybackGetState(pPlayback), 0);

    // Clearing stops and forgets.
    PlaylistClear(pList);
    EXPECT_EQ(PlaybackGetState(pPlayback), 0);
    EXPECT_LT(PlaylistGetPosition(pList), 0);
    PlaybackPlay(pPlayback);  // nothing to play: no error
    EXPECT_EQ(PlaybackGetState(pPlayback), 0);
}

// Runs the sequence of calls of an album play while another song is playing, and checks on the
// server that the chosen track plays and that the old queue is gone.
TEST_F(MpdHostTest, PlayAnAlbumTheWayThePlugInDoes)
{
    mpd_connection* pAdmin = m_server.Admin();
    ASSERT_TRUE(mpd_run_repeat(pAdmin, true));
    ASSERT_TRUE(mpd_run_single(pAdmin, true));
    // Something else is playing first.
    ASSERT_TRUE(mpd_run_add(pAdmin, m_plan.vecTracks[5].strPath.c_str()));
    ASSERT_TRUE(mpd_run_play(pAdmin));

    std::vector<std::string> vecAlbum;
    for (const MkLibrary::Track& t : m_plan.vecTracks)
        if (t.nAlbum == 1)
            vecAlbum.push_back(t.strPath);
    // The checks below rely on three tracks with the second one chosen.
    ASSERT_EQ(vecAlbum.size(), 3u);
    // Clear, add at base + i, set the position, then Play when stopped.
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    MJPlaybackPtr pPlayback = HostGetPlayback(m_pHost);
    PlaylistClear(pList);
    std::int32_t nBase = PlaylistGetCount(pList);
    EXPECT_EQ(nBase, 0);
    for (std::size_t i = 0; i < vecAlbum.size(); ++i)
        PlaylistAddFile(pList, vecAlbum[i], nBase + static_cast<std::int32_t>(i));
    PlaylistSetPosition(pList, nBase + 1);
    // Clearing stopped the player and setting the position did not start it, so Play is needed.
    ASSERT_EQ(PlaybackGetState(pPlayback), 0);
    PlaybackPlay(pPlayback);

    EXPECT_EQ(ServerState(), 2);
    EXPECT_EQ(ServerSongPos(), 1);
    mpd_song* pSong = mpd_run_current_song(pAdmin);
    ASSERT_TRUE(pSong);
    EXPECT_EQ(mpd_song_get_uri(pSong), vecAlbum[1]);
    mpd_song_free(pSong);
    EXPECT_EQ(PlaylistGetCount(pList), 3);
}

// Waits up to five seconds for a condition.
bool WaitFor(const std::function<bool()>& fn)
{
    // 250 rounds of 20 ms make the five seconds; the time fn itself takes comes on top.
    for (int i = 0; i < 250 && !fn(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Asks once more after the loop, so fn has to be repeatable and the condition must still hold
    // at this point, not just have been true for a moment.
    return fn();
}

// With MpdStartLive the calls work on a local view while a worker talks to MPD. Values read back
// right after a call must already show its effect, and the server itself may lag behind, hence
// WaitFor on every check of it.
TEST_F(MpdHostTest, LiveViewAnswersAtOnceAndFollowsMpd)
{
    mpd_connection* pAdmin = m_server.Admin();
    // The current song plays on and on, so positions hold while we look.
    ASSERT_TRUE(mpd_run_repeat(pAdmin, true));
    ASSERT_TRUE(mpd_run_single(pAdmin, true));
    ASSERT_TRUE(mpd_run_add(pAdmin, m_plan.vecTracks[5].strPath.c_str()));
    // Atomic, as the callback comes from the live view's side while this thread reads the number.
    std::atomic<int> nChanges{0};
    MpdStartLive(m_pHost, [&] { ++nChanges; });
    // Until the view is ready its answers need not match the server.
    ASSERT_TRUE(WaitFor([&] { return MpdLiveHealthOf(m_pHost).bReady; }));
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    MJPlaybackPtr pPlayback = HostGetPlayback(m_pHost);
    EXPECT_EQ(PlaylistGetCount(pList), 1);
    EXPECT_EQ(FileGetFilename(PlaylistGetFile(pList, 0)), m_plan.vecTracks[5].strPath);

    // The plug-in's album play: every call answers from the view at once,
    // as MPD will be once the worker has sent the commands.
    std::vector<std::string> vecAlbum;
    for (const MkLibrary::Track& t : m_plan.vecTracks)
        if (t.nAlbum == 1)
            vecAlbum.push_back(t.strPath);
    ASSERT_EQ(vecAlbum.size(), 3u);
    // Loads the list of songs, from which an added name can be judged at once; the unknown name
    // below is refused without waiting for MPD.
    HostSearch(m_pHost, "");
    PlaylistClear(pList);
    EXPECT_EQ(PlaylistGetCount(pList), 0);
    for (std::size_t i = 0; i < vecAlbum.size(); ++i)
        EXPECT_TRUE(PlaylistAddFile(pList, vecAlbum[i], static_cast<std::int32_t>(i)));
    EXPECT_FALSE(PlaylistAddFile(pList, "No Such Folder/No Such Song.flac", -1)) << "not in MPD's database";
    PlaylistSetPosition(pList, 1);
    EXPECT_EQ(PlaylistGetPosition(pList), 1);
    EXPECT_EQ(PlaybackGetState(pPlayback), 0);
    PlaybackPlay(pPlayback);
    EXPECT_EQ(PlaybackGetState(pPlayback), 2);
    EXPECT_EQ(PlaylistGetCount(pList), 3);
    EXPECT_EQ(FileGetFilename(PlaylistGetFile(pList, 2)), vecAlbum[2]);
    // Here the commands have to arrive at the server too, in the order given: clear, adds,
    // position, play.
    EXPECT_TRUE(WaitFor([&] { return ServerState() == 2 && ServerSongPos() == 1; }));
    mpd_song* pSong = mpd_run_current_song(pAdmin);
    ASSERT_TRUE(pSong);
    EXPECT_EQ(mpd_song_get_uri(pSong), vecAlbum[1]);
    mpd_song_free(pSong);

    // Another client's changes reach the view by themselves (idle).
    const int nBefore = nChanges.load();
    ASSERT_TRUE(mpd_run_next(pAdmin));
    // From position 1 the server's next leads to 2, and no call of this host has asked for that.
    EXPECT_TRUE(WaitFor([&] { return PlaylistGetPosition(pList) == 2; }));
    EXPECT_GT(nChanges.load(), nBefore);
    ASSERT_TRUE(mpd_run_stop(pAdmin));
    EXPECT_TRUE(WaitFor([&] { return PlaybackGetState(pPlayback) == 0; }));
    const MpdLiveHealth health = MpdLiveHealthOf(m_pHost);
    EXPECT_EQ(health.strTrouble, "");
    EXPECT_EQ(health.strLastError, "");
}

// Checks the program's own buttons: play or pause, next, previous and stop. One entry point serves
// for starting, pausing and going on, depending on the state it meets.
TEST_F(MpdHostTest, ProgramControlsDriveThePlayer)
{
    mpd_connection* pAdmin = m_server.Admin();
    ASSERT_TRUE(mpd_run_repeat(pAdmin, true));
    ASSERT_TRUE(mpd_run_single(pAdmin, true));
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(PlaylistAddFile(pList, m_plan.vecTracks[static_cast<std::size_t>(i)].strPath, i));

    PlaylistSetPosition(pList, 1);
    MpdPlayPause(m_pHost);  // stopped: plays from the position set
    EXPECT_EQ(MpdPlayState(m_pHost), 2);
    EXPECT_EQ(ServerSongPos(), 1);
    MpdPlayPause(m_pHost);
    EXPECT_EQ(ServerState(), 1);
    MpdPlayPause(m_pHost);
    EXPECT_EQ(ServerState(), 2);
    MpdNext(m_pHost);
    EXPECT_EQ(ServerSongPos(), 2);
    MpdPrevious(m_pHost);
    EXPECT_EQ(ServerSongPos(), 1);
    MpdStop(m_pHost);
    EXPECT_EQ(MpdPlayState(m_pHost), 0);

    // A missing host gives a HostError and no crash.
    EXPECT_THROW(MpdPlayState(nullptr), HostError);
}

// MPD goes away and comes back. Meanwhile the view says it does not know
// the player and its time stands; the commands given wait and then go in
// order (three Nexts are three), of the volumes only the last; no error is
// left once MPD answers. A command that waited past the limit is dropped
// with a line saying so.
TEST_F(MpdHostTest, CommandsGivenWhileMpdIsAwayGoWhenItAnswersAgain)
{
    mpd_connection* pAdmin = m_server.Admin();
    // The current song plays on and on, so positions move only when told.
    ASSERT_TRUE(mpd_run_repeat(pAdmin, true));
    ASSERT_TRUE(mpd_run_single(pAdmin, true));
    for (std::size_t i = 0; i < 6; ++i)
        ASSERT_TRUE(mpd_run_add(pAdmin, m_plan.vecTracks[i].strPath.c_str()));
    ASSERT_TRUE(mpd_run_set_volume(pAdmin, 80));
    ASSERT_TRUE(mpd_run_play_pos(pAdmin, 0));
    MpdStartLive(m_pHost);
    // Waits until the view has seen both the playing state and the volume. Stopping earlier would
    // leave it with values from before the setup.
    ASSERT_TRUE(WaitFor([&] {
        const MpdPlayerStatus status = MpdStatus(m_pHost);
        return MpdLiveHealthOf(m_pHost).bReady && status.nState == 2 && status.nVolume == 80;
    }));
    EXPECT_FALSE(MpdStatus(m_pHost).bUnknown);

    m_server.Stop();
    ASSERT_TRUE(WaitFor([&] { return MpdStatus(m_pHost).bUnknown; }));
    EXPECT_EQ(MpdLiveHealthOf(m_pHost).strTrouble, "MPD at " + m_server.Address() + " is not answering");
    // While MPD plays, the elapsed time is carried forward between its answers. With no answers it
    // must stand still, which the second reading 300 ms later shows.
    const std::int64_t nStanding = MpdStatus(m_pHost).nElapsedMs;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(MpdStatus(m_pHost).nElapsedMs, nStanding) << "the time ran on without MPD";

    // The commands below collapse while they wait. Volume 20 is replaced by 35, and the seek to
    // 100 falls away because it was meant for a song that the next Next leaves. Three Nexts, the
    // last volume and the last seek remain, which makes the 5 counted further down.
    const std::uint64_t nCommandsBefore = MpdHostTraffic(m_pHost).nCommands;
    MpdNext(m_pHost);
    MpdSeek(m_pHost, 100);
    MpdNext(m_pHost);
    MpdSetVolume(m_pHost, 20);
    MpdNext(m_pHost);
    MpdSetVolume(m_pHost, 35);
    MpdSeek(m_pHost, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(MpdLiveHealthOf(m_pHost).strLastError, "") << "a command failed instead of waiting";

    std::string strError;
    ASSERT_TRUE(m_server.Restart(strError)) << strError;
    auto serverVolume = [&] {
        mpd_status* p = mpd_run_status(m_server.Admin());
        // -2 for no answer, since MPD uses -1 for a volume it does not know.
        const int n = p ? mpd_status_get_volume(p) : -2;
        if (p)
            mpd_status_free(p);
        return n;
    };
    // Up to four rounds of five seconds, because the worker needs time to notice that the server
    // is back.
    auto waitLong = [](const std::function<bool()>& fn) {
        for (int i = 0; i < 4; ++i)
            if (WaitFor(fn))
                return true;
        return false;
    };
    // The server comes back at song 0, and three Nexts lead to 3. Fewer would mean that they were
    // merged like the volumes.
    EXPECT_TRUE(waitLong([&] { return ServerSongPos() == 3 && serverVolume() == 35; }))
        << ServerSongPos() << " " << serverVolume();
    EXPECT_TRUE(waitLong([&] { return !MpdStatus(m_pHost).bUnknown && MpdStatus(m_pHost).nSongPos == 3; }));
    EXPECT_EQ(MpdLiveHealthOf(m_pHost).strTrouble, "");
    EXPECT_EQ(MpdLiveHealthOf(m_pHost).strLastError, "");
    // Three Nexts, one volume, one seek.
    EXPECT_EQ(MpdHostTraffic(m_pHost).nCommands - nCommandsBefore, 5u);

    // Past the limit: dropped, and the status line says so.
    MpdSetCommandLimit(200);
    m_server.Stop();
    ASSERT_TRUE(WaitFor([&] { return MpdStatus(m_pHost).bUnknown; }));
    MpdNext(m_pHost);
    // 400 ms is well past the limit of 200 ms set above.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(m_server.Restart(strError)) << strError;
    const bool bDropped = waitLong([&] { return !MpdLiveHealthOf(m_pHost).strLastError.empty(); });
    // The limit holds for the whole process, so it is restored before the checks.
    MpdSetCommandLimit(30000);
    EXPECT_TRUE(bDropped);
    // The wait is reported in whole seconds and not as 0, so less than a second reads as 1 s.
    EXPECT_EQ(MpdLiveHealthOf(m_pHost).strLastError, "1 command given while MPD at " + m_server.Address() +
                                                          " was not answering was dropped after waiting 1 s");
    // The dropped Next must not be carried out late, so the server still stands at the song it
    // had.
    EXPECT_EQ(ServerSongPos(), 3);
}

// The "ReplayGain" setting reaches MPD as replay_gain_mode, read back from
// MPD itself, at once and through the live view's worker.
TEST_F(MpdHostTest, ReplayGainModeGoesToMpd)
{
    // Reads the mode over the admin connection, so a host that merely remembers what it was told
    // would not pass.
    auto serverMode = [&] { return std::string(mpd_lookup_replay_gain_mode(mpd_run_replay_gain_status(m_server.Admin()))); };
    const std::pair<ReplayGainMode, const char*> aModes[] = {
        {ReplayGainMode::Album, "album"}, {ReplayGainMode::Track, "track"},
        {ReplayGainMode::Auto, "auto"}, {ReplayGainMode::Off, "off"}};
    // Without the live view the command has gone out when the call returns, so the server is
    // checked without waiting.
    for (const auto& [mode, pszName] : aModes) {
        MpdSetReplayGainMode(m_pHost, mode);
        EXPECT_EQ(serverMode(), pszName);
        EXPECT_EQ(MpdReplayGainMode(m_pHost), mode) << pszName;
    }
    MpdStartLive(m_pHost);
    ASSERT_TRUE(WaitFor([&] { return MpdLiveHealthOf(m_pHost).bReady; }));
    // The loop ended with Off, so Album is a real change. From here the worker sends it: the host
    // answers Album at once, the server a little later.
    MpdSetReplayGainMode(m_pHost, ReplayGainMode::Album);
    EXPECT_TRUE(WaitFor([&] { return serverMode() == "album"; })) << serverMode();
    EXPECT_EQ(MpdReplayGainMode(m_pHost), ReplayGainMode::Album);
    EXPECT_EQ(MpdLiveHealthOf(m_pHost).strLastError, "");
}

TEST_F(MpdHostTest, UpdatingTheDatabaseFindsNewFiles)
{
    std::int32_t nBefore = FileListGetCount(HostSearch(m_pHost, ""));
    // A copy of an existing file under a new name adds exactly one song.
    fs::copy_file(m_library.strDir + "/Extra/PCM/01 Silence.wav", m_library.strDir + "/Extra/PCM/02 More Silence.wav");
    int nCalls = 0;
    std::string strSummary = MpdUpdateDatabase(m_pHost, [&](int, int) { ++nCalls; });
    // Deleted before the checks to leave the library as it was. MPD still lists the song until its
    // next update, so the search and the lookup below find it.
    fs::remove(m_library.strDir + "/Extra/PCM/02 More Silence.wav");
    EXPECT_GE(nCalls, 1);
    EXPECT_EQ(strSummary, "MPD's database has " + std::to_string(nBefore + 1) + " songs (was " +
                              std::to_string(nBefore) + ")");
    EXPECT_EQ(FileListGetCount(HostSearch(m_pHost, "")), nBefore + 1);
    EXPECT_TRUE(HostGetFileByName(m_pHost, "Extra/PCM/02 More Silence.wav"));
}

// The same fixture with a server that demands a password; SetUp passes it on both to the server
// and to Open.
class MpdHostPasswordTest : public MpdHostTest {
protected:
    std::string ServerPassword() const override { return "Tr0ub4dor-Sleevery"; }
};

// Searches error texts for the password in each way a connection can fail: wrong password, none,
// and a server that is gone. Then it checks that a reconnect still logs in.
TEST_F(MpdHostPasswordTest, PasswordWorksAndIsNeverShown)
{
    const std::string strPassword = ServerPassword();
    EXPECT_GT(FileListGetCount(HostSearch(m_pHost, "")), 0);

    // A wrong password: refused, and neither password appears.
    try {
        Open("Wr0ng-Guess-Pw");
        FAIL() << "a wrong password was accepted";
    } catch (const HostError& e) {
        std::string strWhat = e.what();
        EXPECT_EQ(strWhat.rfind("Could not connect to MPD at " + m_server.Address() + ": ", 0), 0u) << strWhat;
        EXPECT_EQ(strWhat.find("Wr0ng-Guess-Pw"), std::string::npos);
        EXPECT_EQ(strWhat.find(strPassword), std::string::npos);
    }
    // No password: MPD's refusal shows when opening, not at the first search.
    try {
        Open("");
        FAIL() << "opened without permission";
    } catch (const HostError& e) {
        std::string strWhat = e.what();
        EXPECT_EQ(strWhat.rfind("Could not connect to MPD at " + m_server.Address() + ": ", 0), 0u) << strWhat;
        EXPECT_NE(strWhat.find("permission"), std::string::npos) << strWhat;
    }
    // The lost connection's text does not carry it either.
    m_server.Kill();
    // Two attempts, because they can fail differently: the first may find its open connection
    // dead, the second has to open a new one.
    for (int i = 0; i < 2; ++i) {
        try {
            HostSearch(m_pHost, "");
            FAIL() << "searched a dead server";
        } catch (const HostError& e) {
            EXPECT_EQ(std::string(e.what()).find(strPassword), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(m_server.Address()), std::string::npos) << e.what();
        }
    }
    // Back up: the new connection sends the password again.
    std::string strError;
    ASSERT_TRUE(m_server.Restart(strError)) << strError;
    EXPECT_GT(FileListGetCount(HostSearch(m_pHost, "")), 0);
}

// Kills mpd while a search waits for its answer and checks that the waiting call ends with a clear
// error, then that queue and player calls fail too instead of hanging.
TEST_F(MpdHostTest, KilledMidOperationGivesAClearError)
{
    MpdSetSearchWindow(1);
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    EXPECT_EQ(PlaylistGetCount(pList), 0);  // a connection is open and idle

    // Frozen, mpd takes the request but never answers; then it dies.
    m_server.Freeze();
    // Atomic because it is read while the worker runs. strError is read only after join and needs
    // no such care.
    std::atomic<bool> bDone{false};
    std::string strError;
    std::thread worker([&] {
        try {
            HostSearch(m_pHost, "");
        } catch (const HostError& e) {
            strError = e.what();
        }
        bDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The search must still be waiting; if it had already returned, the kill would not hit it
    // midway.
    EXPECT_FALSE(bDone.load());
    m_server.Kill();
    worker.join();
    // An open connection that breaks is reported as lost, while the later calls, which have to
    // connect first, say that they could not.
    EXPECT_EQ(strError.rfind("Lost the connection to MPD at " + m_server.Address() + " (", 0), 0u) << strError;

    // Every kind of call fails the same clear way while it is gone.
    EXPECT_THROW(PlaylistGetCount(pList), HostError);
    EXPECT_THROW(PlaylistAddFile(pList, m_plan.vecTracks[0].strPath, 0), HostError);
    EXPECT_THROW(PlaybackPlay(HostGetPlayback(m_pHost)), HostError);
    try {
        PlaybackGetState(HostGetPlayback(m_pHost));
        FAIL();
    } catch (const HostError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Could not connect to MPD at " + m_server.Address() + ": ", 0), 0u)
            << e.what();
    }
}

// Keeps one host and one playlist object over two restarts of mpd and expects both to go on
// working without being opened again.
TEST_F(MpdHostTest, ReconnectsAfterMpdRestarts)
{
    std::int32_t nCount = FileListGetCount(HostSearch(m_pHost, ""));
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    ASSERT_TRUE(PlaylistAddFile(pList, m_plan.vecTracks[0].strPath, 0));
    std::uint64_t nConnects = MpdHostTraffic(m_pHost).nConnects;

    std::string strError;
    ASSERT_TRUE(m_server.Restart(strError)) << strError;
    // The idle connection died with the old mpd; the next calls connect anew.
    EXPECT_EQ(FileListGetCount(HostSearch(m_pHost, "")), nCount);
    // The number of entries is left open, since it depends on what the new mpd restores of its
    // queue.
    EXPECT_GE(PlaylistGetCount(pList), 0);
    EXPECT_TRUE(PlaylistAddFile(pList, m_plan.vecTracks[1].strPath, 0));
    // Proves that the host really connected anew after the restart.
    EXPECT_GT(MpdHostTraffic(m_pHost).nConnects, nConnects);

    // Down, then up again: the failing call reports, the one after works.
    m_server.Kill();
    // With the server down a call has to report it; the same object must work again after the
    // restart below.
    EXPECT_THROW(PlaylistGetCount(pList), HostError);
    ASSERT_TRUE(m_server.Restart(strError)) << strError;
    EXPECT_GE(PlaylistGetCount(pList), 0);
}

// Uses one host from two threads: the worker searches and reads comments while this thread asks
// for queue and player. Answers mixed up between the two would show as wrong names or as a
// HostError.
TEST_F(MpdHostTest, GuiThreadAndWorkerAtOnce)
{
    // Small windows turn each search into many commands, which gives the other thread's calls more
    // places to fall between them.
    MpdSetSearchWindow(5);
    // Read before the thread starts; the worker only compares with it.
    std::set<std::string> setServer = ServerSongs();
    std::atomic<int> nFailures{0};
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) {
            try {
                MJFileListPtr pList = HostSearch(m_pHost, "");
                if (Names(pList) != setServer)
                    ++nFailures;
                for (std::int32_t k = 0; k < FileListGetCount(pList); k += 7)
                    FileGetComment(FileListGetFile(pList, k));
            } catch (const HostError&) {
                // Counted here, because an exception that leaves a thread's function ends the
                // process.
                ++nFailures;
            }
        }
    });
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    MJPlaybackPtr pPlayback = HostGetPlayback(m_pHost);
    for (int i = 0; i < 40; ++i) {
        try {
            PlaylistGetPosition(pList);
            PlaylistGetCount(pList);
            PlaybackGetState(pPlayback);
            // True for i = 0, 10, 20 and 30, which adds the tracks 0 to 3 and explains the 4
            // entries at the end.
            if (i % 10 == 0)
                PlaylistAddFile(pList, m_plan.vecTracks[static_cast<std::size_t>(i / 10)].strPath, 0);
        } catch (const HostError&) {
            ++nFailures;
        }
    }
    worker.join();
    EXPECT_EQ(nFailures.load(), 0);
    EXPECT_EQ(PlaylistGetCount(pList), 4);
}

} // namespace
