// Database builds through the MPD host: the same albums as through the
// embedded host from the same folder, and a build that loses MPD midway.
#include "MpdServer.h"

#include "BuildFixture.h"
#include "LibraryMaker.h"

#include "database/ActivityLog.h"
#include "database/Database.h"
#include "database/Records.h"
#include "host/local/LocalHost.h"
#include "host/mpd/MpdHost.h"
#include "platform/MessageBox.h"
#include "core/SleeveryCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using AlbumSummary = std::tuple<std::string, std::string, std::string, std::int32_t, std::int32_t, std::string>;

// Fixture that gives each test its own mpd over the test library and a fresh folder under /tmp for
// cache, databases and logs. The tests put a host into Core(), run DatabaseWorker on it and then
// read g_mapAlbums or the tool's output. m_vecMessages collects what a build reports, so an empty
// vector stands for a build without complaints.
class MpdBuildTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the six X in place with the name it made.
        char szHome[] = "/tmp/sleevery-mpd-build-XXXXXX";
        ASSERT_TRUE(::mkdtemp(szHome));
        m_strHome = szHome;
        ::setenv("XDG_CACHE_HOME", szHome, 1);
        std::string strError;
        // A failed ASSERT leaves SetUp at once; gtest then skips the test body but still calls
        // TearDown.
        ASSERT_TRUE(MakeTestLibrary(m_library, strError)) << strError;
        CMpdServer::Options options;
        options.strMusicDir = m_library.strDir;
        ASSERT_TRUE(m_server.Start(options, strError)) << strError;
        StartBuildTest(m_vecMessages, m_strHome);
    }

    void TearDown() override
    {
        EndBuildTest();
        // The error_code overload keeps a file that cannot be removed from throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(m_strHome, ec);
    }

    // Gives a new host on every call, without a music folder, so pictures come through MPD alone.
    // EXPECT is used since gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one.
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
        // DatabaseWorker takes its host from Core(), which the whole process shares, so the host
        // has to be in place before the call.
        Core().m_pMJHost = pHost;
        EXPECT_TRUE(DatabaseWorker(DBW_BUILD));
        // A multiset, so two albums with the same six values count as two and a host that splits
        // or doubles an album is noticed.
        std::multiset<AlbumSummary> set;
        for (const auto& [nId, pAlbum] : g_mapAlbums)
            set.emplace(pAlbum->m_pArtist ? pAlbum->m_pArtist->m_strName : std::string(), pAlbum->m_strName,
                        pAlbum->m_strType, pAlbum->TrackCount(), pAlbum->m_lYear, pAlbum->m_strGenre);
        // The summary holds copies of the strings, so the shared database and the host can be let
        // go here. Otherwise the next Build could start with what this one left.
        ClearDatabase(false);
        Core().m_pMJHost.reset();
        return set;
    }

    std::string m_strHome;
    TestLibrary m_library;
    CMpdServer m_server;
    // Handed to StartBuildTest and read by the tests after a build, so it has to live until
    // EndBuildTest has run; as a member it does.
    std::vector<std::string> m_vecMessages;
};

TEST_F(MpdBuildTest, SameAlbumsAsTheEmbeddedHost)
{
    std::multiset<AlbumSummary> setMpd = Build(OpenMpd());
    // front() is evaluated only when the check fails, that is when the vector has an entry, so an
    // empty vector is no problem here.
    EXPECT_TRUE(m_vecMessages.empty()) << m_vecMessages.front();
    // Without this lower bound two empty results would compare as equal below.
    ASSERT_GE(setMpd.size(), static_cast<std::size_t>(m_library.nAlbums));

    LocalHostOptions options;
    options.strDataDir = m_strHome + "/local";
    std::multiset<AlbumSummary> setLocal = Build(OpenLocalHost({m_library.strDir}, options));
    EXPECT_TRUE(m_vecMessages.empty()) << m_vecMessages.front();

    // Compares how often each album occurs: one that MPD gives twice and the embedded host once
    // fails with 2 against 1.
    for (const AlbumSummary& a : setMpd)
        EXPECT_EQ(setMpd.count(a), setLocal.count(a))
            << "MPD: " << std::get<0>(a) << " / " << std::get<1>(a) << " " << std::get<2>(a) << " " << std::get<3>(a);
    // The loop above cannot see albums that MPD lacks. Here presence is enough, as the counts of
    // shared albums are already compared.
    for (const AlbumSummary& a : setLocal)
        EXPECT_TRUE(setMpd.count(a))
            << "embedded: " << std::get<0>(a) << " / " << std::get<1>(a) << " " << std::get<2>(a) << " " << std::get<3>(a);
}

// Per album: whether it has artwork, and its folder.
using Covers = std::map<std::pair<std::string, std::string>, std::pair<bool, std::string>>;

// Works like Build but keeps the artwork flag and the folder of each album. The key is artist and
// album name, so of two albums sharing both the later one in g_mapAlbums stays.
Covers CoversOf(const MJHostPtr& pHost)
{
    Core().m_pMJHost = pHost;
    EXPECT_TRUE(DatabaseWorker(DBW_BUILD));
    Covers map;
    for (const auto& [nId, pAlbum] : g_mapAlbums)
        map[{pAlbum->m_pArtist ? pAlbum->m_pArtist->m_strName : std::string(), pAlbum->m_strName}] = {
            (pAlbum->m_dwFlags & AF_ARTWORK) != 0, pAlbum->m_strAlbumPath};
    ClearDatabase(false);
    Core().m_pMJHost.reset();
    return map;
}

// Starts server on the library and gives its address.
void ServeLibrary(CMpdServer& server, const std::string& strLibrary, MpdAddress& address)
{
    CMpdServer::Options options;
    options.strMusicDir = strLibrary;
    std::string strError;
    // An ASSERT returns from this helper alone. Callers therefore wrap the call in
    // ASSERT_NO_FATAL_FAILURE, or they would go on with a server that did not start.
    ASSERT_TRUE(server.Start(options, strError)) << strError;
    ASSERT_TRUE(ParseMpdAddress(server.Address(), address, strError)) << strError;
}

// A library of short clean clips in one format.
MkLibrary::Options SmallLibrary(int nAlbums, int nTracksPerAlbum, const char* pszFormat)
{
    MkLibrary::Options make;
    make.nAlbums = nAlbums;
    make.nTracksPerAlbum = nTracksPerAlbum;
    make.nClipMs = 200;
    make.bDamaged = false;
    make.bOddNames = false;
    make.vecFormats = {pszFormat};
    return make;
}

// Counts map entries, so albums that share artist and name count once.
int WithArtwork(const Covers& map)
{
    int n = 0;
    for (const auto& entry : map)
        n += entry.second.first ? 1 : 0;
    return n;
}

// Equal sizes plus every local key found in mounted mean the two key sets are the same, so one
// loop is enough. The key in SCOPED_TRACE tells which album a failure belongs to.
void ExpectSameCovers(const Covers& mounted, const Covers& local)
{
    ASSERT_EQ(mounted.size(), local.size());
    for (const auto& [key, value] : local) {
        SCOPED_TRACE(key.first + " / " + key.second);
        auto it = mounted.find(key);
        ASSERT_NE(it, mounted.end());
        EXPECT_EQ(it->second.first, value.first);
        EXPECT_EQ(it->second.second, value.second);  // the same folder on disk
    }
}

// Builds the same library three ways: embedded host, MPD alone, and MPD with the music folder. The
// last must equal the first, while the middle one must find fewer covers, which proves that the
// folder makes a difference.
TEST_F(MpdBuildTest, MusicFolderFindsTheCoversTheEmbeddedHostFinds)
{
    LocalHostOptions options;
    options.strDataDir = m_strHome + "/local";
    const Covers local = CoversOf(OpenLocalHost({m_library.strDir}, options));
    const Covers plain = CoversOf(OpenMpd());

    MpdAddress address;
    std::string strError;
    ASSERT_TRUE(ParseMpdAddress(m_server.Address(), address, strError)) << strError;
    // The MPD host caches covers below XDG_CACHE_HOME, which is m_strHome. Without the removal the
    // next build could be answered from what the plain MPD build stored, including its remembered
    // misses.
    fs::remove_all(m_strHome + "/sleevery");
    const MJHostPtr pHost = OpenMpdHost(address, m_library.strDir + "/");
    // The folder was given with a slash at its end and is reported without it.
    EXPECT_EQ(MpdMusicDir(pHost), m_library.strDir);
    const Covers mounted = CoversOf(pHost);
    EXPECT_TRUE(m_vecMessages.empty()) << m_vecMessages.front();

    // MPD alone finds only cover.* and embedded pictures.
    EXPECT_LT(WithArtwork(plain), WithArtwork(local));
    ExpectSameCovers(mounted, local);

    // A folder that is none is refused with its name.
    try {
        OpenMpdHost(address, m_strHome + "/no such folder");
        ADD_FAILURE() << "opened";
    } catch (const HostError& e) {
        EXPECT_EQ(e.Code(), E_INVALIDARG);
        EXPECT_NE(std::string(e.what()).find("no such folder"), std::string::npos) << e.what();
    }
}

TEST_F(MpdBuildTest, MusicFolderReadsPicturesMpdDoesNotPassOn)
{
    // WavPack albums: their embedded pictures are in APE tags, which MPD's
    // readpicture does not pass on.
    const MkLibrary::Options make = SmallLibrary(4, 2, "wv");  // one of each kind of cover, one embedded
    const std::string strLibrary = m_strHome + "/wavpack";
    const MkLibrary::Result plan = MkLibrary::Make(strLibrary, make);
    const std::string* pstrEmbedded = nullptr;
    // Takes the first track with an embedded picture. The pointer leads into plan.vecTracks, which
    // is const and lives as long as the test.
    for (const MkLibrary::Track& t : plan.vecTracks)
        if (t.bEmbeddedCover && !pstrEmbedded)
            pstrEmbedded = &t.strPath;
    ASSERT_TRUE(pstrEmbedded);
    // A second mpd beside the fixture's, for the WavPack library. As a local it is destroyed
    // before TearDown removes the folder it serves.
    CMpdServer server;
    MpdAddress address;
    ASSERT_NO_FATAL_FAILURE(ServeLibrary(server, strLibrary, address));

    // The song's own picture, the bytes the embedded host reads.
    LocalHostOptions options;
    options.strDataDir = m_strHome + "/local";
    const MJHostPtr pLocal = OpenLocalHost({strLibrary}, options);
    const MJHostPtr pMounted = OpenMpdHost(address, strLibrary);
    // Both hosts are asked with the absolute path, so the MPD host has to map a path inside the
    // music folder to its own song.
    const std::string strFile = strLibrary + "/" + *pstrEmbedded;
    // Returns the bytes of the song's embedded picture, or an empty string if there is none. Kind
    // 2 writes a temporary file that belongs to the caller, hence the remove after reading.
    auto picture = [&](const MJHostPtr& pHost) {
        MJFilePtr pFile = HostGetFileByName(pHost, strFile);
        EXPECT_TRUE(pFile) << strFile;
        if (!pFile)
            return std::string();
        const std::string strPath = FileGetImageFile(pFile, 2);
        const std::string strData = strPath.empty() ? std::string() : ReadFile(strPath);
        if (!strPath.empty())
            fs::remove(strPath);
        return strData;
    };
    const std::string strWant = picture(pLocal);
    // Rules out that the comparison below passes on two empty answers.
    ASSERT_GT(strWant.size(), 100u);
    EXPECT_EQ(picture(pMounted), strWant);

    // A whole build finds the same albums with covers.
    const Covers local = CoversOf(pLocal);
    const Covers mounted = CoversOf(pMounted);
    EXPECT_TRUE(m_vecMessages.empty()) << m_vecMessages.front();
    // Three of the four albums have a cover, so the count also fails if both hosts miss the same
    // one.
    EXPECT_EQ(WithArtwork(local), 3);
    ExpectSameCovers(mounted, local);
}

// Cover files MPD's albumart does not find (another letter case, another
// extension, another name) are found through the music folder by the
// embedded host's rules. Without the folder, a song that has an embedded
// picture (maybe a back cover) and a folder cover gets the folder cover.
TEST_F(MpdBuildTest, MusicFolderFindsCoverNamesByTheEmbeddedHostsRules)
{
    const MkLibrary::Options make = SmallLibrary(16, 1, "flac");
    const std::string strLibrary = m_strHome + "/names";
    const MkLibrary::Result plan = MkLibrary::Make(strLibrary, make);
    // The albums whose cover is folder.jpg get it under other names.
    const char* const aszNames[] = {"Cover.JPG", "cover.gif", "folder.png", "ALBUMART.Jpeg"};
    std::vector<std::string> vecRenamed;
    std::string strEmbeddedFolder, strSomeCover;
    for (const MkLibrary::Album& album : plan.vecAlbums) {
        const std::string strFolder = strLibrary + "/" + album.strFolder;
        // The number of files renamed so far is the index of the next name: the first folder.jpg
        // album gets Cover.JPG, the second cover.gif, and after the fourth the rest keep
        // folder.jpg.
        if (album.strCover == "folder.jpg" && vecRenamed.size() < std::size(aszNames)) {
            const std::string strTo = strFolder + "/" + aszNames[vecRenamed.size()];
            fs::rename(strFolder + "/folder.jpg", strTo);
            vecRenamed.push_back(strTo);
            // Ends up as the last file renamed. Its bytes become the cover.jpg of the embedded
            // album after the loop, so the order of the albums in the plan does not matter.
            strSomeCover = strTo;
        } else if (album.strCover == "embedded" && strEmbeddedFolder.empty()) {
            strEmbeddedFolder = strFolder;
        }
    }
    ASSERT_EQ(vecRenamed.size(), std::size(aszNames)) << "the plan has too few folder.jpg albums";
    ASSERT_FALSE(strEmbeddedFolder.empty());
    // An album with an embedded picture and a cover file MPD finds.
    fs::copy_file(strSomeCover, strEmbeddedFolder + "/cover.jpg");

    CMpdServer server;
    MpdAddress address;
    ASSERT_NO_FATAL_FAILURE(ServeLibrary(server, strLibrary, address));

    // The picture paths each host's build gives, by album folder.
    auto pictures = [&](const MJHostPtr& pHost) {
        // The folder used as key is absolute for the embedded host and for MPD with a music
        // folder, but relative to the library for MPD alone. The flag tells whether the picture
        // came from inside a song.
        Core().m_pMJHost = pHost;
        EXPECT_TRUE(DatabaseWorker(DBW_BUILD));
        std::map<std::string, std::pair<std::string, bool>> map;
        for (const auto& [nId, pAlbum] : g_mapAlbums)
            map[pAlbum->m_strAlbumPath] = {pAlbum->m_strImagePath, (pAlbum->m_dwFlags & AF_INTERNALIMAGE) != 0};
        ClearDatabase(false);
        Core().m_pMJHost.reset();
        return map;
    };
    LocalHostOptions options;
    options.strDataDir = m_strHome + "/local";
    const auto local = pictures(OpenLocalHost({strLibrary}, options));
    const auto mounted = pictures(OpenMpdHost(address, strLibrary));
    EXPECT_TRUE(m_vecMessages.empty()) << m_vecMessages.front();
    for (const std::string& strCover : vecRenamed) {
        const std::string strFolder = fs::path(strCover).parent_path().string();
        ASSERT_TRUE(local.count(strFolder)) << strFolder;
        EXPECT_EQ(local.at(strFolder).first, strCover);
        ASSERT_TRUE(mounted.count(strFolder)) << strFolder;
        EXPECT_EQ(mounted.at(strFolder).first, strCover) << "through the music folder";
    }
    // Covers the remaining albums too, among them the one with both an embedded picture and a
    // cover file.
    EXPECT_EQ(mounted, local);

    // No music folder: the folder's cover, as MPD's albumart gives it, and
    // not the song's own picture.
    const auto plain = pictures(OpenMpdHost(address));
    // Cuts the library path and the slash after it, which is the + 1: "/x/names/A/B" becomes
    // "A/B", the form MPD uses.
    std::string strRelative = strEmbeddedFolder.substr(strLibrary.size() + 1);
    ASSERT_TRUE(plain.count(strRelative)) << strRelative;
    EXPECT_FALSE(plain.at(strRelative).second) << "the embedded picture was taken";
    // Compares bytes, not paths, because without a music folder the cover arrives as a copy under
    // another name.
    EXPECT_EQ(ReadFile(plain.at(strRelative).first), ReadFile(strSomeCover));
}

// Freezes mpd before the build starts and kills it while the build waits for an answer. The build
// must return false, report a message naming the server and leave the earlier database file byte
// for byte as it was.
TEST_F(MpdBuildTest, MpdKilledMidBuildFailsClearlyAndKeepsTheOldFile)
{
    // A good database first: the failed build must not replace it.
    MJHostPtr pHost = OpenMpd();
    ASSERT_FALSE(Build(pHost).empty());
    const std::string strBefore = ReadFile(DatabaseSettings().m_strLastUsed);
    ASSERT_FALSE(strBefore.empty());

    // One song per search request, so a listing takes many round trips. The setting holds for the
    // whole process and is put back below.
    MpdSetSearchWindow(1);
    // The host is opened before Freeze, since opening needs answers from mpd.
    pHost = OpenMpd();
    Core().m_pMJHost = pHost;
    m_server.Freeze();  // takes the search, never answers
    bool bOk = true;
    // The build blocks on the frozen server, so it runs in a thread while this one does the
    // killing. bOk needs no lock because it is read after join.
    std::thread worker([&] { bOk = DatabaseWorker(DBW_BUILD); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    m_server.Kill();
    worker.join();
    // Restored ahead of the checks, as a failing ASSERT would leave the test before a later line
    // could do it.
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

// ---- Through the sleevery-db tool ------------------------------------------

std::string ToolPath(const char* pszName)
{
    // An unset and an empty variable both mean the current folder, which gives "./sleevery-db".
    const char* pszBin = std::getenv("SLEEVERY_TEST_BIN");
    return std::string(pszBin && *pszBin ? pszBin : ".") + "/" + pszName;
}

TEST_F(MpdBuildTest, SleeveryDbBuildsThroughMpdAndFailsClearlyWhenItDies)
{
    const std::string strTool = ToolPath("sleevery-db");
    // Checked first, so a tool that was not built is reported as missing and not as a failed
    // build.
    ASSERT_EQ(::access(strTool.c_str(), X_OK), 0) << strTool << " is missing";
    const std::string strLog = m_strHome + "/tool.log", strOut = m_strHome + "/tool.sl2";

    ASSERT_EQ(RunProgram({strTool, "build", "--mpd", m_server.Address(), "--out", strOut}, strLog), 0)
        << ReadFile(strLog);
    EXPECT_NE(ReadFile(strLog).find("Entries in the library - "), std::string::npos) << ReadFile(strLog);
    // The same albums as the build in this process.
    std::size_t nAlbums = Build(OpenMpd()).size();
    ASSERT_EQ(RunProgram({strTool, "export", strOut, "--mpd", m_server.Address()}, strLog), 0) << ReadFile(strLog);
    std::string strExport = ReadFile(strLog);
    // The export writes one line per album and no header, so the newlines are the album count.
    EXPECT_EQ(static_cast<std::size_t>(std::count(strExport.begin(), strExport.end(), '\n')), nAlbums) << strExport;

    // The embedded host from the same folder gives the same albums: name,
    // artist, tracks, genre, year and type (bitrates and paths differ).
    auto summary = [](const std::string& strExportText) {
        std::multiset<std::string> set;
        std::stringstream ss(strExportText);
        for (std::string strLine; std::getline(ss, strLine);) {
            std::vector<std::string> vec;
            std::stringstream line(strLine);
            for (std::string s; std::getline(line, s, '\t');)
                vec.push_back(s);
            if (vec.size() >= 10)
                set.insert(vec[0] + "|" + vec[1] + "|" + vec[2] + "|" + vec[7] + "|" + vec[8] + "|" + vec[9]);
        }
        return set;
    };
    const std::string strLocalOut = m_strHome + "/local.sl2", strLocalLog = m_strHome + "/local.log";
    ASSERT_EQ(RunProgram({strTool, "build", "--library", m_library.strDir, "--out", strLocalOut}, strLocalLog), 0)
        << ReadFile(strLocalLog);
    ASSERT_EQ(RunProgram({strTool, "export", strLocalOut, "--library", m_library.strDir, "--out",
                          m_strHome + "/local.txt"}, strLocalLog), 0)
        << ReadFile(strLocalLog);
    ASSERT_EQ(RunProgram({strTool, "export", strOut, "--mpd", m_server.Address(), "--out", m_strHome + "/mpd.txt"},
                         strLog), 0)
        << ReadFile(strLog);
    std::multiset<std::string> setMpd = summary(ReadFile(m_strHome + "/mpd.txt"));
    EXPECT_EQ(setMpd.size(), nAlbums);
    EXPECT_EQ(setMpd, summary(ReadFile(m_strHome + "/local.txt")));

    // Nothing listens there.
    EXPECT_NE(RunProgram({strTool, "build", "--mpd", "127.0.0.1:1", "--out", m_strHome + "/none.sl2"}, strLog), 0);
    EXPECT_NE(ReadFile(strLog).find("Could not connect to MPD at 127.0.0.1:1: "), std::string::npos)
        << ReadFile(strLog);

    // mpd hangs, then dies under the tool: a clear failure, no crash, the
    // old file kept. (The build losing MPD midway is MpdKilledMidBuild...)
    const std::string strBefore = ReadFile(strOut);
    m_server.Freeze();
    // The server is already frozen, so the tool hangs on its first exchange. StartProgram does not
    // wait for it, which leaves time to kill mpd before WaitProgram collects the exit code.
    int pid = StartProgram({strTool, "build", "--mpd", m_server.Address(), "--out", strOut}, strLog);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    m_server.Kill();
    int nExit = WaitProgram(pid);
    // Either of the tool's error codes will do; success or an end by a signal will not.
    EXPECT_TRUE(nExit == 1 || nExit == 2) << nExit << " " << ReadFile(strLog);
    EXPECT_NE(ReadFile(strLog).find("MPD at " + m_server.Address()), std::string::npos) << ReadFile(strLog);
    EXPECT_EQ(ReadFile(strOut), strBefore);
}

} // namespace

// Each run is a new process, so a folder that works without its option must have been saved by an
// earlier run. The order matters: give it, rely on it, clear it with an empty value, then check
// that it stays cleared.
TEST_F(MpdBuildTest, SleeveryDbKeepsTheMusicFolderForLaterRuns)
{
    const std::string strTool = ToolPath("sleevery-db");
    const std::string strLog = m_strHome + "/tool.log", strOut = m_strHome + "/tool.sl2";
    // The build's count of albums with artwork ("Images - N").
    auto images = [&](std::vector<std::string> vecExtra) {
        std::vector<std::string> vecArgs{strTool, "build", "--mpd", m_server.Address(), "--out", strOut};
        vecArgs.insert(vecArgs.end(), vecExtra.begin(), vecExtra.end());
        EXPECT_EQ(RunProgram(vecArgs, strLog), 0) << ReadFile(strLog);
        const std::string strText = ReadFile(strLog);
        const std::size_t n = strText.find("Images - ");
        EXPECT_NE(n, std::string::npos) << strText;
        // The 9 skips "Images - ", and atoi stops at the first character that is no digit: "Images
        // - 12" gives 12. A missing line gives -1, which is no possible count.
        return n == std::string::npos ? -1 : std::atoi(strText.c_str() + n + 9);
    };
    const int nGiven = images({"--mpd-music-dir", m_library.strDir});
    EXPECT_EQ(images({}), nGiven) << "the folder was not kept";
    const int nForgotten = images({"--mpd-music-dir", ""});
    // The library has covers that MPD alone does not deliver, so losing the folder must lower the
    // count.
    EXPECT_LT(nForgotten, nGiven);
    EXPECT_EQ(images({}), nForgotten);

    // The music folder belongs to an MPD build; combined with --library the tool refuses with exit
    // code 2.
    EXPECT_EQ(RunProgram({strTool, "build", "--library", m_library.strDir, "--mpd-music-dir", m_library.strDir,
                          "--out", strOut}, strLog), 2)
        << ReadFile(strLog);
    EXPECT_NE(ReadFile(strLog).find("--mpd-music-dir goes with --mpd"), std::string::npos) << ReadFile(strLog);
}
