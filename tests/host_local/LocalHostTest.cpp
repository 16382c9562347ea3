// The embedded library host on real files made by the library generator.

#include "LibraryMaker.h"
#include "host/api/HostApi.h"
#include "host/local/LocalHost.h"
#include "host/local/TagReader.h"
#include "host/pictures/EmbeddedPictures.h"
#include "platform/Locale.h"
#include "support/FileBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Only the letters A to Z change, so the result does not depend on the locale, and bytes of UTF-8
// or Latin-1 names pass through as they are.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Upper case, as the host gives file types.
std::string Upper(std::string s)
{
    // toupper is undefined for negative values other than EOF, and a plain char may be signed,
    // hence the step through unsigned char.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A generated library of nAlbums albums of nTracks tracks, every clip nClipMs long.
MkLibrary::Options LibraryOptions(int nAlbums, int nTracks, int nClipMs = MkLibrary::Options().nClipMs)
{
    // What is not set here keeps the generator's defaults, damaged files and odd names included. A
    // test that counts files exactly or needs plain names switches bDamaged and bOddNames off
    // itself.
    MkLibrary::Options options;
    options.nAlbums = nAlbums;
    options.nTracksPerAlbum = nTracks;
    options.nClipMs = nClipMs;
    return options;
}

// The base of the host tests: every test gets a temporary folder with one place for music and one
// for the catalogue. The usual order is Make, which writes the files and returns the plan of what
// they should contain, then Open, which scans them into m_pHost. The test then compares the host's
// answers with the plan.
class LocalHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.strPath.empty());
        // These are paths only, no folder is made here. A test may point m_strLibrary or m_options
        // elsewhere, or put a file in the data folder first, as long as it does so before Open.
        m_strTemp = m_dir.strPath;
        m_strLibrary = m_strTemp + "/music";
        m_options.strDataDir = m_strTemp + "/data";
    }
    void TearDown() override
    {
        // The host goes first, while the temporary folder with its catalogue and music is still
        // there.
        m_pHost.reset();
    }

    // Writes a library to strDir, or to the library folder when strDir is empty. The plan's paths
    // are relative to the folder written to, so Full fits them only for the library folder.
    MkLibrary::Result Make(MkLibrary::Options options, const std::string& strDir = {})
    {
        return MkLibrary::Make(strDir.empty() ? m_strLibrary : strDir, options);
    }

    // Opens a host with m_options as they are now and returns what its first scan found. When
    // opening throws, m_pHost keeps its old value. The new host is opened before the assignment
    // lets the old one go, so a test that opens the same catalogue again resets m_pHost first.
    ScanSummary Open(const std::vector<std::string>& vecFolders)
    {
        ScanSummary summary;
        // The empty third argument is the progress callback, which TwoThreadsAtOnce fills in.
        m_pHost = OpenLocalHost(vecFolders, m_options, {}, &summary);
        return summary;
    }

    // Joins with the library folder of the moment: EveryFormatsTagsAndPictures moves m_strLibrary
    // for each format, and the paths follow.
    std::string Full(const std::string& strRelative) const { return m_strLibrary + "/" + strRelative; }

    // A library of nAlbums albums of nTracks sound files (none damaged),
    // scanned and opened.
    MkLibrary::Result OpenSound(int nAlbums, int nTracks)
    {
        MkLibrary::Options options = LibraryOptions(nAlbums, nTracks, 300);
        // Without damaged files the scan adds exactly nAlbums * nTracks tracks. Odd names stay on,
        // so a path may hold bytes that are not UTF-8.
        options.bDamaged = false;
        MkLibrary::Result plan = Make(options);
        Open({m_strLibrary});
        return plan;
    }

    // Two libraries of sound files (no damaged or odd names), the library
    // folder's and strOther's; the plan is the first one's.
    MkLibrary::Result MakeTwoLibraries(int nAlbums, int nTracks, const std::string& strOther)
    {
        MkLibrary::Options options = LibraryOptions(nAlbums, nTracks, 300);
        options.bDamaged = false;
        options.bOddNames = false;
        MkLibrary::Result plan = Make(options);
        // Another seed gives the second library other content than the first. The options are
        // otherwise the same, so both have nAlbums * nTracks tracks.
        options.nSeed = 7;
        Make(options, strOther);
        return plan;
    }

    // A new host over the same catalogue, without scanning: what it answers
    // was read back from the catalogue.
    void ReopenFromCatalogue()
    {
        // The old host must be gone before the new one opens the same catalogue. Assigning over it
        // would have both open for a moment.
        m_pHost.reset();
        LocalHostOptions noScan = m_options;
        // Changed in a copy, so that a later Open in the same test still scans.
        noScan.bScan = false;
        // No folders are given: the host takes those the catalogue remembers.
        m_pHost = OpenLocalHost({}, noScan);
    }

    // One album of nTracks sound files (no damaged or odd names), opened,
    // every track in the playing list in order.
    MkLibrary::Result OpenWithPlaylist(int nTracks, int nClipMs)
    {
        MkLibrary::Options options = LibraryOptions(1, nTracks, nClipMs);
        options.bDamaged = false;
        options.bOddNames = false;
        MkLibrary::Result plan = Make(options);
        Open({m_strLibrary});
        MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
        // Index -1 appends, so entry i of the list is track i of the plan.
        for (const MkLibrary::Track& t : plan.vecTracks)
            EXPECT_TRUE(PlaylistAddFile(pList, Full(t.strPath), -1)) << t.strPath;
        return plan;
    }

    // Null when the path is not in the library, which several tests expect for damaged, removed or
    // forgotten files.
    MJFilePtr File(const std::string& strRelative)
    {
        return HostGetFileByName(m_pHost, Full(strRelative));
    }

    // A set, for comparing with an expected set whatever the order. It would hide a path listed
    // twice, so tests of order or of repeats use PathsInOrder.
    std::set<std::string> Paths(const std::string& strCriteria)
    {
        const std::vector<std::string> vec = PathsInOrder(strCriteria);
        return {vec.begin(), vec.end()};
    }
    // The paths a search finds, in the order the host lists them. A criterion the host rejects
    // comes out of HostSearch as a HostError.
    std::vector<std::string> PathsInOrder(const std::string& strCriteria)
    {
        std::vector<std::string> vec;
        MJFileListPtr pList = HostSearch(m_pHost, strCriteria);
        for (std::int32_t i = 0; i < FileListGetCount(pList); ++i)
            vec.push_back(FileGetFilename(FileListGetFile(pList, i)));
        return vec;
    }

    // Waits for a playback state; false when it does not come.
    bool WaitForState(const MJPlaybackPtr& p, std::int32_t nState)
    {
        // Looks every 20 ms for at most 30 seconds. A state shorter than that step can be missed,
        // so the tests wait for 0 (stopped), which lasts once the list has ended. The other states
        // seen here are 1 for paused and 2 for playing.
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < tEnd) {
            if (PlaybackGetState(p) == nState)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    TempDir m_dir{"sleevery-hostlocal"};  // outlives the host
    std::string m_strTemp, m_strLibrary;
    // Read when a host is opened: a change made later has no effect on the host already in
    // m_pHost.
    LocalHostOptions m_options;
    std::shared_ptr<CLocalHost> m_pHost;
};

// Every format: tags, properties and both picture modes.
TEST_F(LocalHostTest, EveryFormatsTagsAndPictures)
{
    for (const char* pszFormat : {"mp3", "flac", "ogg", "opus", "m4a", "wav", "wv"}) {
        SCOPED_TRACE(pszFormat);
        MkLibrary::Options options = LibraryOptions(3, 2);  // covers: folder.jpg, *Front*.JPG, embedded
        options.nSeed = 7;
        options.bDamaged = false;
        options.bOddNames = false;
        options.vecFormats = {pszFormat};
        // Each format gets a library and a catalogue of its own. With a shared data folder the
        // second round would start from the first one's tracks, and the count of 6 added and 6
        // found would not hold.
        m_strLibrary = m_strTemp + "/" + pszFormat;
        m_options.strDataDir = m_strTemp + "/data-" + pszFormat;
        const MkLibrary::Result plan = Make(options);
        const ScanSummary summary = Open({m_strLibrary});
        // 3 albums of 2 tracks, with damaged files off: 6 seen, 6 added, none left out.
        EXPECT_EQ(summary.nSeen, 6);
        EXPECT_EQ(summary.nAdded, 6);
        EXPECT_EQ(summary.nLeftOut, 0);
        EXPECT_EQ(FileListGetCount(HostSearch(m_pHost, "")), 6);

        for (const MkLibrary::Track& t : plan.vecTracks) {
            SCOPED_TRACE(t.strPath);
            MJFilePtr p = File(t.strPath);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(FileGetFilename(p), Full(t.strPath));
            EXPECT_EQ(FileGetArtist(p), t.strArtist);
            EXPECT_EQ(FileGetAlbum(p), t.strAlbum);
            EXPECT_EQ(FileGetName(p), t.strTitle);
            EXPECT_EQ(FileGetGenre(p), t.strGenre);
            EXPECT_EQ(FileGetYear(p), t.nYear);
            EXPECT_EQ(FileGetTrackNumber(p), t.nTrack);
            EXPECT_EQ(FileGetComment(p), t.strComment);
            EXPECT_EQ(FileGetLyrics(p), t.strLyrics);
            EXPECT_EQ(FileGetCustom1(p), t.strCustom1);
            // The generator's text goes to the first custom field; the second has no source in the
            // tag and no user value, so it is empty.
            EXPECT_EQ(FileGetCustom2(p), "");
            EXPECT_EQ(FileGetRating(p), t.nRating);
            EXPECT_EQ(FileGetType(p), Upper(pszFormat));
            EXPECT_EQ(FileGetDuration(p), 1);
            EXPECT_EQ(FileGetDurationText(p), "0:01");
            EXPECT_GT(FileGetBitrate(p), 0);
            // The catalogue is new, so what only the host can know (plays, last play, notes) is
            // still blank.
            EXPECT_EQ(FileGetPlayCounter(p), 0);
            EXPECT_EQ(FileGetLastPlayedText(p), "");
            EXPECT_EQ(FileGetNotes(p), "");

            const MkLibrary::Album& a = plan.vecAlbums[static_cast<std::size_t>(t.nAlbum)];
            // Mode 1 answers with a picture file lying in the album's folder, mode 2 with the
            // picture inside the sound file, written out to a file. The album's planned cover
            // tells which of the two must be empty.
            const std::string strMode1 = FileGetImageFile(p, 1);
            const std::string strMode2 = FileGetImageFile(p, 2);
            if (a.strCover == "folder.jpg") {
                EXPECT_EQ(strMode1, Full(a.strFolder) + "/folder.jpg");
            } else if (a.strCover == "front") {
                EXPECT_EQ(strMode1, Full(a.strFolder) + "/" + a.strAlbum + " Front.JPG");
            } else {
                EXPECT_EQ(strMode1, "");
            }
            if (a.strCover == "embedded") {
                ASSERT_NE(strMode2, "");
                // The front cover, not the back one the MP3 and WAV files carry first.
                EXPECT_EQ(ReadFileBytes(strMode2), MkLibrary::MakeJpeg(0x3050c0, 96));
                EXPECT_TRUE(strMode2.ends_with(".jpg"));
                const std::string strAgain = FileGetImageFile(p, 2);
                EXPECT_NE(strAgain, strMode2);  // a new file each time
                // Each mode 2 call leaves one more file behind, so the test deletes both.
                fs::remove(strAgain);
                fs::remove(strMode2);
                // The same bytes straight from the tag, with no file.
                EXPECT_NE(dynamic_cast<MJImageData*>(p.get()), nullptr);
                std::string strData;
                ASSERT_TRUE(FileGetImageData(p, strData));
                EXPECT_EQ(strData, MkLibrary::MakeJpeg(0x3050c0, 96));
            } else {
                EXPECT_EQ(strMode2, "");
                // False for an album with folder.jpg or a front file too: this call looks at the
                // picture in the tag, not at those in the folder.
                std::string strData;
                EXPECT_FALSE(FileGetImageData(p, strData));
            }
        }
        // Closed before the next round, which changes the library and the data folder.
        m_pHost.reset();
    }
}

TEST_F(LocalHostTest, DamagedFilesAreLeftOutAndCounted)
{
    MkLibrary::Options options = LibraryOptions(3, 2, 300);
    const MkLibrary::Result plan = Make(options);
    // The defaults leave damaged files on. The counts below rest on there being four of them.
    ASSERT_EQ(plan.vecDamaged.size(), 4u);
    // Not audio by extension: never seen.
    std::ofstream(Full(plan.vecAlbums[0].strFolder) + "/notes.txt") << "liner notes";

    const ScanSummary summary = Open({m_strLibrary});
    // 6 good and 4 damaged files make 10. The text file written above is not among them, as its
    // extension is no audio one.
    EXPECT_EQ(summary.nSeen, 10);
    EXPECT_EQ(summary.nAdded, 6);
    EXPECT_EQ(summary.nLeftOut, 4);
    EXPECT_EQ(FileListGetCount(HostSearch(m_pHost, "")), 6);
    for (const std::string& s : plan.vecDamaged)
        EXPECT_EQ(File(s), nullptr) << s;

    // A rescan does not reopen them but still counts them.
    const ScanSummary again = m_pHost->Scan();
    EXPECT_EQ(again.nLeftOut, 4);
    // These are counts, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(again.nAdded + again.nChanged + again.nRemoved, 0);
}

TEST_F(LocalHostTest, NonUtf8NameIsScannedListedAndLookedUp)
{
    MkLibrary::Options options = LibraryOptions(2, 3, 300);
    const MkLibrary::Result plan = Make(options);
    // The odd name exists only because bOddNames keeps its default here. Without it the test would
    // look up an empty path.
    ASSERT_FALSE(plan.strOddName.empty());
    // The byte E9 is an e with acute accent in Latin-1. Alone before an ASCII character or at the
    // end it is not valid UTF-8, which is what makes this name a hard one.
    ASSERT_NE(plan.strOddName.find('\xE9'), std::string::npos);
    Open({m_strLibrary});

    MJFilePtr p = File(plan.strOddName);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FileGetFilename(p), Full(plan.strOddName));
    // The title in the tag is proper text and comes back as UTF-8 (C3 A9), while the file name
    // above keeps its single byte E9.
    EXPECT_EQ(FileGetName(p), "Caf\xC3\xA9");
    EXPECT_EQ(Paths("Caf\xC3\xA9"), std::set<std::string>{Full(plan.strOddName)});
    // The path criterion carries the raw byte, so the search must compare the bytes without
    // converting or rejecting them.
    EXPECT_EQ(Paths("path:\"Caf\xE9\""), std::set<std::string>{Full(plan.strOddName)});
    // Exact bytes: the name re-encoded as UTF-8 is another file.
    std::string strUtf8 = Full(plan.strOddName);
    strUtf8.replace(strUtf8.find('\xE9'), 1, "\xC3\xA9");
    EXPECT_EQ(HostGetFileByName(m_pHost, strUtf8), nullptr);
}

TEST_F(LocalHostTest, IncrementalRescansKeepUserFields)
{
    MkLibrary::Options options = LibraryOptions(3, 3, 300);
    options.bDamaged = false;
    const MkLibrary::Result plan = Make(options);
    ScanSummary s = Open({m_strLibrary});
    EXPECT_EQ(s.nAdded, 9);

    s = m_pHost->Scan();
    // Seen counts what the walk met, the other figures what differs from the catalogue: an
    // unchanged library gives 9 and zeros.
    EXPECT_EQ(s.nSeen, 9);
    EXPECT_EQ(s.nAdded + s.nChanged + s.nRemoved + s.nLeftOut, 0);

    const std::string strChanged = Full(plan.vecTracks[1].strPath);
    const std::string strRemoved = Full(plan.vecTracks[2].strPath);
    // Three user fields on the file that is about to be retagged: the rescan must replace what
    // came from the tag and keep these.
    ASSERT_TRUE(m_pHost->SetNotes(strChanged, "Heard it live"));
    ASSERT_TRUE(m_pHost->SetRating(strChanged, 4));
    ASSERT_TRUE(m_pHost->SetCustom(strChanged, 2, "mine"));
    // A path the catalogue does not hold is answered with false, not with an exception.
    EXPECT_FALSE(m_pHost->SetNotes(m_strLibrary + "/nothing.mp3", "x"));
    // Taken before the rescan on purpose, to see below whether an object already handed out shows
    // the new title.
    MJFilePtr pBefore = HostGetFileByName(m_pHost, strChanged);

    {
        // The inner block closes the file before its time is set below. A write after that would
        // replace the chosen time.
        TagLib::FileRef ref(strChanged.c_str());
        ref.tag()->setTitle("A New Title");
        ASSERT_TRUE(ref.save());
    }
    // UTIME_OMIT leaves the access time alone, and the modification time becomes a fixed second in
    // the past. The scan thus sees another time even if saving left the size the same and came
    // within the clock's resolution of the first writing.
    struct timespec ts[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, strChanged.c_str(), ts, 0), 0);
    fs::remove(strRemoved);
    fs::copy_file(Full(plan.vecTracks[3].strPath), Full(plan.vecAlbums[1].strFolder) + "/50 Extra." +
                  plan.vecAlbums[1].strFormat);

    s = m_pHost->Scan();
    // 9 files, one removed and one copied in: still 9, so the counts of changes are what tells
    // this scan from the last.
    EXPECT_EQ(s.nSeen, 9);
    EXPECT_EQ(s.nAdded, 1);
    EXPECT_EQ(s.nChanged, 1);
    EXPECT_EQ(s.nRemoved, 1);
    EXPECT_EQ(HostGetFileByName(m_pHost, strRemoved), nullptr);
    EXPECT_NE(HostGetFileByName(m_pHost, Full(plan.vecAlbums[1].strFolder) + "/50 Extra." +
                                             plan.vecAlbums[1].strFormat), nullptr);
    MJFilePtr p = HostGetFileByName(m_pHost, strChanged);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FileGetName(p), "A New Title");
    EXPECT_EQ(FileGetName(pBefore), "A New Title");  // handed-out files see the rescan
    EXPECT_EQ(FileGetNotes(p), "Heard it live");
    EXPECT_EQ(FileGetRating(p), 4);
    EXPECT_EQ(FileGetCustom2(p), "mine");
    // The first custom field had no user value, so it still shows the tag's text.
    EXPECT_EQ(FileGetCustom1(p), plan.vecTracks[1].strCustom1);

    // Everything is in the catalogue: a new host with no folders given
    // remembers them and answers the same without scanning.
    m_pHost.reset();
    LocalHostOptions noScan = m_options;
    noScan.bScan = false;
    m_pHost = OpenLocalHost({}, noScan);
    EXPECT_EQ(m_pHost->Folders(), std::vector<std::string>{m_strLibrary});
    EXPECT_EQ(FileListGetCount(HostSearch(m_pHost, "")), 9);
    p = HostGetFileByName(m_pHost, strChanged);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FileGetName(p), "A New Title");
    EXPECT_EQ(FileGetNotes(p), "Heard it live");
    EXPECT_EQ(FileGetRating(p), 4);
    // Two scans run here, one for each term. Neither may find anything, as the catalogue already
    // holds the state on the disk.
    EXPECT_EQ(m_pHost->Scan().nAdded + m_pHost->Scan().nChanged, 0);
}

// A user field set to an empty text still overrides the tag's text, also
// once read back from the catalogue; an unset one shows the tag's.
TEST_F(LocalHostTest, ManyFoldersWalkAsOneThreadWouldAndEveryRunReachesTheCatalogue)
{
    // More tracks than one run of catalogue writes; folders read on several
    // threads. A link that sorts first reaches an album before its own
    // folder does, and a link back to the top makes a loop: the files come
    // once each, under the path a depth-first walk in name order meets first.
    MkLibrary::Options options = LibraryOptions(140, 5, 40);
    // No damaged files and no odd names: 140 albums of 5 tracks give exactly 700 files, which
    // keeps the expected set simple. The clips are 40 ms to keep the making of them short.
    options.bDamaged = false;
    options.bOddNames = false;
    const MkLibrary::Result plan = Make(options);
    const std::string strLinked = plan.vecAlbums.back().strFolder;
    // The link's name sorts before the generated folders, so the last album is reached through it
    // first.
    fs::create_directory_symlink(Full(strLinked), Full("AAA-link"));
    fs::create_directory_symlink(m_strLibrary, Full(strLinked) + "/loop");
    std::set<std::string> setExpected;
    for (const MkLibrary::Track& t : plan.vecTracks) {
        // rfind with position 0 can match at the start only, so this asks whether the track lies
        // in the linked folder. For such a track the folder's name is cut off and the rest, from
        // the slash on, is put behind AAA-link.
        const bool bLinked = t.strPath.rfind(strLinked + "/", 0) == 0;
        setExpected.insert(bLinked ? Full("AAA-link" + t.strPath.substr(strLinked.size())) : Full(t.strPath));
    }
    ASSERT_GT(setExpected.size(), 600u);
    m_options.nReaders = 3;
    const ScanSummary summary = Open({m_strLibrary});
    // As many as there are distinct files: an album read under both its paths, or a second turn
    // through the loop, would make the number larger.
    EXPECT_EQ(summary.nAdded, static_cast<int>(setExpected.size()));
    // In path order, both as the scan from nothing leaves the list and as
    // the catalogue loads it.
    const std::vector<std::string> vecExpected(setExpected.begin(), setExpected.end());
    // The std::set has sorted the paths by their bytes, so this compares the order as well as the
    // content, and a repeated path would show.
    EXPECT_EQ(PathsInOrder(""), vecExpected);
    ReopenFromCatalogue();
    EXPECT_EQ(PathsInOrder(""), vecExpected);
}

TEST_F(LocalHostTest, AnEmptyUserFieldStillOverridesTheTag)
{
    const MkLibrary::Result plan = OpenSound(1, 2);
    const std::string strEmptied = Full(plan.vecTracks[0].strPath);
    const std::string strKept = Full(plan.vecTracks[1].strPath);
    // Needs a text in the tag: if that were empty, the empty answer below would not show that the
    // user's value wins.
    ASSERT_FALSE(plan.vecTracks[0].strCustom1.empty());
    ASSERT_TRUE(m_pHost->SetCustom(strEmptied, 1, ""));
    ASSERT_TRUE(m_pHost->SetCustom(strEmptied, 3, "mine"));
    // Set and then emptied, so the value goes through a change from text to empty and not just an
    // empty start.
    ASSERT_TRUE(m_pHost->SetNotes(strEmptied, "n"));
    ASSERT_TRUE(m_pHost->SetNotes(strEmptied, ""));
    // The first pass asks the host that took the changes. Reopening at the end of it makes the
    // second pass read the same answers from the catalogue.
    for (int nPass = 0; nPass < 2; ++nPass) {
        SCOPED_TRACE(nPass == 0 ? "live" : "reopened");
        MJFilePtr p = HostGetFileByName(m_pHost, strEmptied);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(FileGetCustom1(p), "");
        EXPECT_EQ(FileGetNotes(p), "");
        EXPECT_EQ(FileGetCustom3(p), "mine");
        // The control: a track whose field was not touched still shows the tag's text, so an empty
        // value is told apart from an unset one.
        EXPECT_EQ(FileGetCustom1(HostGetFileByName(m_pHost, strKept)), plan.vecTracks[1].strCustom1);
        ReopenFromCatalogue();
    }
}

// Tracks of one album read the same album text; retagging one of them
// changes that one only, in memory and once read back from the catalogue.
TEST_F(LocalHostTest, RetaggingATrackLeavesItsAlbumMatesAlone)
{
    const MkLibrary::Result plan = OpenSound(1, 3);
    const std::string strFirst = Full(plan.vecTracks[0].strPath);
    const std::string strAlbum = FileGetAlbum(HostGetFileByName(m_pHost, strFirst));
    ASSERT_FALSE(strAlbum.empty());
    const std::string strRetagged = Full(plan.vecTracks[1].strPath);
    {
        TagLib::FileRef ref(strRetagged.c_str());
        ref.tag()->setAlbum("Another Album");
        ASSERT_TRUE(ref.save());
    }
    // A modification time of its own makes the scan read the file again, whatever its size after
    // saving.
    struct timespec ts[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, strRetagged.c_str(), ts, 0), 0);
    // One file changed, so its two album mates are not read again. What they show below is what
    // the host already held.
    EXPECT_EQ(m_pHost->Scan().nChanged, 1);
    for (int nPass = 0; nPass < 2; ++nPass) {
        SCOPED_TRACE(nPass == 0 ? "live" : "reopened");
        EXPECT_EQ(FileGetAlbum(HostGetFileByName(m_pHost, strRetagged)), "Another Album");
        // The tracks on either side of the retagged one, index 1. If the three shared one text
        // that was changed in place, these would show the new album.
        for (const int i : {0, 2})
            EXPECT_EQ(FileGetAlbum(HostGetFileByName(m_pHost, Full(plan.vecTracks[static_cast<std::size_t>(i)].strPath))),
                      strAlbum);
        ReopenFromCatalogue();
    }
}

TEST_F(LocalHostTest, MissingFolderIsReportedAndItsFilesKept)
{
    MkLibrary::Options options = LibraryOptions(2, 2, 300);
    options.bDamaged = false;
    const std::string strOther = m_strTemp + "/other";
    Make(options);
    // Another seed for the second folder; both have 2 albums of 2 tracks, 8 in all.
    options.nSeed = 99;
    Make(options, strOther);
    // A link back to the top makes a loop the walk must not follow twice.
    fs::create_directory_symlink(m_strLibrary, m_strLibrary + "/loop");
    // The second folder is given with a trailing slash, and Folders below returns it without one.
    // The count of 8 also shows that the loop added nothing.
    ScanSummary s = Open({m_strLibrary, strOther + "/"});
    EXPECT_EQ(s.nAdded, 8);
    EXPECT_EQ(m_pHost->Folders(), (std::vector<std::string>{m_strLibrary, strOther}));

    // Renamed rather than deleted: the files live on elsewhere, but nothing is left at the path
    // the library knows.
    fs::rename(strOther, m_strTemp + "/unplugged");
    s = m_pHost->Scan();
    // A library folder that is gone while its tracks are catalogued is
    // offline: said so, its tracks kept.
    EXPECT_TRUE(s.vecUnreadable.empty());
    ASSERT_EQ(s.vecOffline.size(), 1u);
    EXPECT_EQ(s.vecOffline[0].strFolder, strOther);
    EXPECT_EQ(s.vecOffline[0].nTracks, 4);
    EXPECT_EQ(s.nRemoved, 0);
    // Offline tracks are still found by a search: 4 present and 4 offline.
    EXPECT_EQ(FileListGetCount(HostSearch(m_pHost, "")), 8);

    // A folder no longer in the library keeps its tracks in the catalogue,
    // out of the library; forgetting it drops them.
    m_pHost->SetFolders({m_strLibrary});
    s = m_pHost->Scan();
    EXPECT_EQ(s.nRemoved, 0);
    EXPECT_TRUE(s.vecUnreadable.empty());
    EXPECT_TRUE(s.vecOffline.empty());
    EXPECT_EQ(FileListGetCount(HostSearch(m_pHost, "")), 4);
    // The folder is no longer among the library's folders, yet its 4 tracks can still be forgotten
    // by its path. The result is the number of tracks dropped.
    EXPECT_EQ(m_pHost->ForgetFolder(strOther), 4);
}

TEST_F(LocalHostTest, SearchCriteria)
{
    MkLibrary::Options options = LibraryOptions(8, 2, 300);
    options.bDamaged = false;
    options.bOddNames = false;
    const MkLibrary::Result plan = Make(options);
    Open({m_strLibrary});

    // Works out the expected paths from the plan alone, so that a search is checked against the
    // tags as generated and not against the host's own reading.
    auto expect = [&](auto pred) {
        std::set<std::string> set;
        for (const MkLibrary::Track& t : plan.vecTracks)
            if (pred(t))
                set.insert(Full(t.strPath));
        return set;
    };
    const MkLibrary::Album& a1 = plan.vecAlbums[1];
    // The last word of the artist's name. For a name without a space rfind gives npos, and npos +
    // 1 wraps to 0, so the whole name is taken.
    const std::string strArtistWord = a1.strArtist.substr(a1.strArtist.rfind(' ') + 1);
    const auto contains = [](const std::string& s, const std::string& n) {
        return Lower(s).find(Lower(n)) != std::string::npos;
    };

    EXPECT_EQ(Paths("").size(), plan.vecTracks.size());
    // Blanks alone count as no criteria, and the whole library is found.
    EXPECT_EQ(Paths("   ").size(), plan.vecTracks.size());
    // The value is given in lower case and in quotes: quotes keep a name with spaces together, and
    // the case of the letters must not matter.
    EXPECT_EQ(Paths("album:\"" + Lower(a1.strAlbum) + "\""),
              expect([&](const MkLibrary::Track& t) { return contains(t.strAlbum, a1.strAlbum); }));
    EXPECT_EQ(Paths("type:FLAC"), expect([&](const MkLibrary::Track& t) {
                  return plan.vecAlbums[static_cast<std::size_t>(t.nAlbum)].strFormat == "flac";
              }));
    EXPECT_EQ(Paths("year:" + std::to_string(a1.nYear)),
              expect([&](const MkLibrary::Track& t) { return t.nYear == a1.nYear; }));
    // Both ends of a range belong to it: 1960 and 1989 are found.
    EXPECT_EQ(Paths("year:1960-1989"),
              expect([&](const MkLibrary::Track& t) { return t.nYear >= 1960 && t.nYear <= 1989; }));
    // A word without a field may be in the artist, album, title, genre or path; a second criterion
    // then narrows the result. The expected set spells out both rules.
    EXPECT_EQ(Paths(strArtistWord + " genre:" + a1.strGenre), expect([&](const MkLibrary::Track& t) {
                  const std::string strPath = Full(t.strPath);
                  return (contains(t.strArtist, strArtistWord) || contains(t.strAlbum, strArtistWord) ||
                          contains(t.strTitle, strArtistWord) || contains(t.strGenre, strArtistWord) ||
                          contains(strPath, strArtistWord)) && contains(t.strGenre, a1.strGenre);
              }));
    // The comment criterion holds for every generated track, so the expected set is decided by the
    // first four letters of the title alone. If the two were joined by "or", the whole library
    // would come back.
    EXPECT_EQ(Paths("name:" + plan.vecTracks[0].strTitle.substr(0, 4) + " comment:sleevery-mklibrary"),
              expect([&](const MkLibrary::Track& t) {
                  return contains(t.strTitle, plan.vecTracks[0].strTitle.substr(0, 4));
              }));
    EXPECT_TRUE(Paths("artist:zzzz-nobody").empty());

    struct Bad {
        const char* pszCriteria;
        const char* pszMessagePart;
    };
    // One example for each kind of malformed criteria. Each must raise an error whose text names
    // the trouble, unlike the search above that is well formed and finds nothing.
    for (const Bad& b : {Bad{"album:\"never closed", "unbalanced quote"}, Bad{"colour:red", "unknown field"},
                         Bad{"year:nineteen", "year"}, Bad{"artist:", "no value"}}) {
        SCOPED_TRACE(b.pszCriteria);
        try {
            HostSearch(m_pHost, b.pszCriteria);
            ADD_FAILURE() << "no error";
        } catch (const HostError& e) {
            EXPECT_EQ(e.Code(), E_INVALIDARG);
            EXPECT_NE(std::string(e.what()).find(b.pszMessagePart), std::string::npos) << e.what();
        }
    }
}

TEST_F(LocalHostTest, PlaybackStatesAdvanceAndPlayCount)
{
    // Clips long enough that the pause right after the start comes before
    // the next track's first sound, also on a busy machine.
    constexpr int kClipMs = 600;
    MkLibrary::Options options = LibraryOptions(1, 3, kClipMs);
    options.bDamaged = false;
    const MkLibrary::Result plan = Make(options);
    Open({m_strLibrary});
    MJPlaybackPtr pPlayback = HostGetPlayback(m_pHost);
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    EXPECT_EQ(PlaybackGetState(pPlayback), 0);
    // An empty list has position -1.
    EXPECT_EQ(PlaylistGetPosition(pList), -1);

    PlaylistClear(pList);
    // Entries inserted at the front and at the end; the last is the file
    // whose name is not UTF-8.
    ASSERT_TRUE(PlaylistAddFile(pList, Full(plan.vecTracks[1].strPath), 0));
    // Inserted at the front twice, track 1 and then track 0, so the order becomes 0, 1. Index 99
    // in the next call lies past the end and appends.
    ASSERT_TRUE(PlaylistAddFile(pList, Full(plan.vecTracks[0].strPath), 0));
    ASSERT_TRUE(PlaylistAddFile(pList, Full(plan.strOddName), 99));
    // A file that is not in the library is refused with false and leaves the list at 3 entries.
    EXPECT_FALSE(PlaylistAddFile(pList, m_strLibrary + "/missing.mp3", 0));
    ASSERT_EQ(PlaylistGetCount(pList), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FileGetFilename(PlaylistGetFile(pList, i)), Full(plan.vecTracks[static_cast<std::size_t>(i)].strPath));
    // Reading past the end is an error, while setting a position past the end is not: that is
    // brought into range below.
    EXPECT_THROW(PlaylistGetFile(pList, 3), HostError);

    // Out of range values are clamped: 99 becomes the last entry, 2, and -5 becomes -1, no entry.
    PlaylistSetPosition(pList, 99);
    EXPECT_EQ(PlaylistGetPosition(pList), 2);
    PlaylistSetPosition(pList, -5);
    EXPECT_EQ(PlaylistGetPosition(pList), -1);

    // Play from a position, pause, resume, stop.
    PlaylistSetPosition(pList, 1);
    PlaybackPlay(pPlayback);
    EXPECT_EQ(PlaybackGetState(pPlayback), 2);
    m_pHost->PlayPause();
    EXPECT_EQ(PlaybackGetState(pPlayback), 1);
    // A paused track does not end: longer than a clip, still the same entry.
    const std::int32_t nPaused = PlaylistGetPosition(pList);
    // Playing began at entry 1, but on a slow machine it may have moved on before the pause, so
    // the test keeps the entry it finds instead of demanding 1.
    EXPECT_GE(nPaused, 1);
    // 700 ms, more than a whole 600 ms clip: if the pause did not hold, the track would end in
    // this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(kClipMs + 100));
    EXPECT_EQ(PlaybackGetState(pPlayback), 1);
    EXPECT_EQ(PlaylistGetPosition(pList), nPaused);
    ASSERT_NE(m_pHost->NowPlaying(), nullptr);
    EXPECT_EQ(FileGetFilename(m_pHost->NowPlaying()), FileGetFilename(PlaylistGetFile(pList, nPaused)));
    PlaybackResume(pPlayback);
    EXPECT_EQ(PlaybackGetState(pPlayback), 2);
    m_pHost->Stop();
    EXPECT_EQ(PlaybackGetState(pPlayback), 0);
    EXPECT_EQ(m_pHost->NowPlaying(), nullptr);
    const std::int32_t nStopped = PlaylistGetPosition(pList);
    // Between the resume and the stop the paused track may have ended, so the next entry is
    // allowed too.
    EXPECT_TRUE(nStopped == nPaused || nStopped == nPaused + 1) << nStopped;
    PlaybackResume(pPlayback);  // only a paused player resumes
    EXPECT_EQ(PlaybackGetState(pPlayback), 0);

    // From the first entry to the end: each track counts once, then it stops.
    std::vector<std::int32_t> vecCounts;
    // The first part may already have counted some plays, so the numbers are kept here and one
    // more is expected of each.
    for (int i = 0; i < 3; ++i)
        vecCounts.push_back(FileGetPlayCounter(PlaylistGetFile(pList, i)));
    PlaylistSetPosition(pList, 0);
    PlaybackPlay(pPlayback);
    ASSERT_TRUE(WaitForState(pPlayback, 0)) << m_pHost->LastPlaybackError();
    EXPECT_EQ(m_pHost->LastPlaybackError(), "");
    // At the end of the list the position stays on the last entry; it does not go back to -1 or to
    // the start.
    EXPECT_EQ(PlaylistGetPosition(pList), 2);
    for (int i = 0; i < 3; ++i) {
        MJFilePtr p = PlaylistGetFile(pList, i);
        EXPECT_EQ(FileGetPlayCounter(p), vecCounts[static_cast<std::size_t>(i)] + 1) << i;
        EXPECT_NE(FileGetLastPlayedText(p), "");
    }

    // The list, its position and the counts outlive the host.
    m_pHost.reset();
    // The two handles came from the old host and are dropped along with it before the catalogue is
    // opened again.
    pPlayback.reset();
    pList.reset();
    LocalHostOptions noScan = m_options;
    noScan.bScan = false;
    m_pHost = OpenLocalHost({}, noScan);
    pList = HostGetCurrentPlaylist(m_pHost);
    EXPECT_EQ(PlaylistGetCount(pList), 3);
    EXPECT_EQ(PlaylistGetPosition(pList), 2);
    EXPECT_EQ(FileGetPlayCounter(PlaylistGetFile(pList, 2)), vecCounts[2] + 1);

    // An entry whose file left the library is dropped on the next start; the
    // position stays on its entry and the list still takes new entries.
    fs::remove(Full(plan.vecTracks[0].strPath));
    EXPECT_EQ(m_pHost->Scan().nRemoved, 1);
    // Lets go of the list and the host before opening, as both belong to the catalogue that is
    // opened anew. It does not scan, so the list comes from what was stored.
    auto reopen = [&] {
        pList.reset();
        m_pHost.reset();
        m_pHost = OpenLocalHost({}, noScan);
        pList = HostGetCurrentPlaylist(m_pHost);
    };
    reopen();
    // Entry 0 is gone and the rest moves up. The position was 2, on the oddly named file, and is
    // now 1, on the same file.
    ASSERT_EQ(PlaylistGetCount(pList), 2);
    EXPECT_EQ(PlaylistGetPosition(pList), 1);
    EXPECT_EQ(FileGetFilename(PlaylistGetFile(pList, 1)), Full(plan.strOddName));
    EXPECT_TRUE(PlaylistAddFile(pList, Full(plan.vecTracks[1].strPath), -1));
    // The list is now odd, 1, odd, 1. The insertion in front of the current entry moves the
    // position from 1 to 2, so it stays on the entry it was on.
    EXPECT_TRUE(PlaylistAddFile(pList, Full(plan.strOddName), 0));
    EXPECT_EQ(PlaylistGetPosition(pList), 2);
    reopen();
    ASSERT_EQ(PlaylistGetCount(pList), 4);
    EXPECT_EQ(PlaylistGetPosition(pList), 2);
    EXPECT_EQ(FileGetFilename(PlaylistGetFile(pList, 3)), Full(plan.vecTracks[1].strPath));

    PlaylistClear(pList);
    EXPECT_EQ(PlaylistGetCount(pList), 0);
    EXPECT_EQ(PlaylistGetPosition(pList), -1);
    // With an empty list Play is no error and the state stays 0.
    PlaybackPlay(HostGetPlayback(m_pHost));  // nothing to play
    EXPECT_EQ(PlaybackGetState(HostGetPlayback(m_pHost)), 0);
}

// Every generated format goes through the whole chain to its end.
TEST_F(LocalHostTest, EveryFormatPlaysToItsEnd)
{
    // Seven albums of one track for the seven formats, so the list goes from one format to the
    // next at every joint. Short clips keep the run brief.
    MkLibrary::Options options = LibraryOptions(7, 1, 150);
    options.bDamaged = false;
    options.vecFormats = {"mp3", "flac", "ogg", "opus", "m4a", "wav", "wv"};
    const MkLibrary::Result plan = Make(options);
    Open({m_strLibrary});
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    MJPlaybackPtr pPlayback = HostGetPlayback(m_pHost);
    for (const MkLibrary::Track& t : plan.vecTracks)
        ASSERT_TRUE(PlaylistAddFile(pList, Full(t.strPath), -1));
    // No position was set: playing begins with the first entry, as the counts of all entries below
    // confirm.
    PlaybackPlay(pPlayback);
    ASSERT_TRUE(WaitForState(pPlayback, 0));
    EXPECT_EQ(m_pHost->LastPlaybackError(), "");
    for (std::int32_t i = 0; i < PlaylistGetCount(pList); ++i)
        EXPECT_EQ(FileGetPlayCounter(PlaylistGetFile(pList, i)), 1) << FileGetType(PlaylistGetFile(pList, i));
}

// A file that vanished after the scan fails to play: it is skipped without
// a count, and the failure is kept for the program.
TEST_F(LocalHostTest, VanishedFileIsSkipped)
{
    const MkLibrary::Result plan = OpenWithPlaylist(2, 200);
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    MJPlaybackPtr pPlayback = HostGetPlayback(m_pHost);
    ASSERT_EQ(PlaylistGetCount(pList), 2);
    // Removed after the scan and without another one, so the catalogue and the list still hold the
    // file and its loss shows only on playing.
    fs::remove(Full(plan.vecTracks[0].strPath));
    PlaybackPlay(pPlayback);
    ASSERT_TRUE(WaitForState(pPlayback, 0));
    EXPECT_EQ(PlaylistGetPosition(pList), 1);
    // The skipped track gets no play count, the one after it does.
    EXPECT_EQ(FileGetPlayCounter(PlaylistGetFile(pList, 0)), 0);
    EXPECT_EQ(FileGetPlayCounter(PlaylistGetFile(pList, 1)), 1);
    // rfind with position 0 tests the beginning: the message starts with the path of the file that
    // failed.
    EXPECT_EQ(m_pHost->LastPlaybackError().rfind(Full(plan.vecTracks[0].strPath), 0), 0u)
        << m_pHost->LastPlaybackError();
}

TEST_F(LocalHostTest, BadAudioSinkIsAnError)
{
    MkLibrary::Options options = LibraryOptions(1, 1, 200);
    options.bDamaged = false;
    options.bOddNames = false;
    const MkLibrary::Result plan = Make(options);
    // Set before Open, as the host takes its options then. Opening itself succeeds, and the bad
    // sink shows on the first Play.
    m_options.strAudioSink = "no-such-sink-element";
    Open({m_strLibrary});
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    ASSERT_TRUE(PlaylistAddFile(pList, Full(plan.vecTracks[0].strPath), 0));
    try {
        PlaybackPlay(HostGetPlayback(m_pHost));
        ADD_FAILURE() << "played";
    } catch (const HostError& e) {
        // The message must name the element, so that a user can tell which setting is meant.
        EXPECT_NE(std::string(e.what()).find("no-such-sink-element"), std::string::npos) << e.what();
    }
    EXPECT_EQ(PlaybackGetState(HostGetPlayback(m_pHost)), 0);
}

// Each track's end starts the next on the player's thread while another
// thread reads the playing list and the catalogue and gives commands: the
// case of the host's lock and the player's taken in both orders, which
// ThreadSanitizer (make tsan) checks here.
TEST_F(LocalHostTest, TrackEndsWhileTheListIsReadAndCommanded)
{
    OpenWithPlaylist(4, 150);
    MJPlaybackPtr pPlayback = HostGetPlayback(m_pHost);
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    const std::int32_t nTracks = PlaylistGetCount(pList);
    ASSERT_EQ(nTracks, 4);

    // Written by one thread and read by the other without a lock, hence atomic.
    std::atomic<bool> bDone{false};
    std::atomic<int> nReads{0};
    std::thread reader([&] {
        while (!bDone) {
            // Nothing changes the list's entries during this test, so an index below the count
            // stays valid between the two calls.
            for (std::int32_t i = 0; i < PlaylistGetCount(pList); ++i)
                FileGetName(PlaylistGetFile(pList, i));
            PlaylistGetPosition(pList);
            FileListGetCount(HostSearch(m_pHost, ""));
            if (MJFilePtr p = m_pHost->NowPlaying())
                FileGetFilename(p);
            m_pHost->PositionMs();
            // Switches between 90 and 89, so each round gives the player a real change and not the
            // same value again.
            m_pHost->SetVolume(90 - nReads % 2);
            ++nReads;
        }
    });
    PlaylistSetPosition(pList, 0);
    PlaybackPlay(pPlayback);
    // Kept in a variable and tested after the join. A failed ASSERT returns from the test at once,
    // and destroying a thread that was not joined ends the program.
    const bool bEnded = WaitForState(pPlayback, 0);
    bDone = true;
    reader.join();
    ASSERT_TRUE(bEnded) << m_pHost->LastPlaybackError();
    EXPECT_EQ(m_pHost->LastPlaybackError(), "");
    EXPECT_EQ(PlaylistGetPosition(pList), nTracks - 1);
    // Exactly one play each: the reads and commands in between neither lost a track's end nor
    // counted it twice.
    for (std::int32_t i = 0; i < nTracks; ++i)
        EXPECT_EQ(FileGetPlayCounter(PlaylistGetFile(pList, i)), 1) << i;
    EXPECT_GT(nReads.load(), 0);
}

// The GUI thread and a worker at once: scans, searches, reads, list changes
// and playback commands side by side.
TEST_F(LocalHostTest, TwoThreadsAtOnce)
{
    MkLibrary::Options options = LibraryOptions(4, 3, 200);
    const MkLibrary::Result plan = Make(options);
    std::vector<std::pair<int, int>> vecProgress;
    ScanSummary summary;
    // Opened directly and not through Open, to pass a progress callback.
    m_pHost = OpenLocalHost({m_strLibrary}, m_options,
                            [&](int nSeen, int nDone) { vecProgress.emplace_back(nSeen, nDone); }, &summary);
    ASSERT_FALSE(vecProgress.empty());
    // The last report has as many files done as seen, and agrees with the summary.
    EXPECT_EQ(vecProgress.back(), std::make_pair(summary.nSeen, summary.nSeen));
    // The worker changes only the files' times, so this number must hold for every search below,
    // whatever the state of its scans.
    const std::int32_t nFiles = FileListGetCount(HostSearch(m_pHost, ""));

    std::thread worker([&] {
        for (int i = 0; i < 4; ++i) {
            // A file changes each round, so every rescan writes.
            const std::string strPath = Full(plan.vecTracks[static_cast<std::size_t>(i)].strPath);
            // Each round takes the next track and gives it a time in the past that the catalogue
            // does not have, so the scan after it has a change to store.
            struct timespec ts[2] = {{0, UTIME_OMIT}, {1000000000 + i, 0}};
            utimensat(AT_FDCWD, strPath.c_str(), ts, 0);
            m_pHost->Scan();
            MJFileListPtr pList = HostSearch(m_pHost, "comment:mklibrary");
            for (std::int32_t k = 0; k < FileListGetCount(pList); ++k)
                FileGetArtist(FileListGetFile(pList, k));
        }
    });
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    MJPlaybackPtr pPlayback = HostGetPlayback(m_pHost);
    // The main thread's part. Until the join it uses EXPECT and no ASSERT, since returning early
    // would destroy a running thread. Play comes at 0, 5, 10 and 15, Next at 0, 7 and 14, and
    // Clear at 0, 9 and 18, so they fall into different mixtures.
    for (int i = 0; i < 20; ++i) {
        MJFileListPtr pFiles = HostSearch(m_pHost, "");
        EXPECT_EQ(FileListGetCount(pFiles), nFiles);
        MJFilePtr p = FileListGetFile(pFiles, i % nFiles);
        FileGetName(p);
        FileGetFileSizeText(p);
        PlaylistAddFile(pList, FileGetFilename(p), -1);
        if (i % 5 == 0)
            PlaybackPlay(pPlayback);
        if (i % 7 == 0)
            m_pHost->Next();
        if (i % 9 == 0)
            PlaylistClear(pList);
    }
    worker.join();
    // After the join, so that nothing else gives commands and the state 0 checked next is final.
    m_pHost->Stop();
    EXPECT_EQ(PlaybackGetState(pPlayback), 0);
    EXPECT_EQ(FileListGetCount(HostSearch(m_pHost, "")), nFiles);
}

TEST_F(LocalHostTest, ValueTextsAndSkins)
{
    // Sizes are given in units of 1024 bytes and rounded up: 1 byte is 1kb and 1025 bytes are 2kb.
    // 23259136 is exactly 22714 * 1024. Commas separate the thousands.
    struct {
        std::int64_t nBytes;
        const char* psz;
    } const aSizes[] = {{0, "0kb"}, {1, "1kb"}, {1024, "1kb"}, {1025, "2kb"}, {999 * 1024, "999kb"},
                        {1000 * 1024, "1,000kb"}, {23259136, "22,714kb"}, {1234567LL * 1024, "1,234,567kb"}};
    for (const auto& c : aSizes)
        EXPECT_EQ(LocalFileSizeText(c.nBytes), c.psz) << c.nBytes;
    // Minutes get a leading zero only behind hours: 187 seconds are 3:07, while 3723 seconds (3600
    // + 120 + 3) are 1:02:03.
    struct {
        std::int32_t n;
        const char* psz;
    } const aDurations[] = {{0, "0:00"}, {7, "0:07"}, {187, "3:07"}, {3599, "59:59"}, {3600, "1:00:00"},
                            {3723, "1:02:03"}, {36000, "10:00:00"}};
    for (const auto& c : aDurations)
        EXPECT_EQ(HostDurationText(c.n), c.psz) << c.n;

    MkLibrary::Options options = LibraryOptions(1, 1, 300);
    options.bDamaged = false;
    options.bOddNames = false;
    const MkLibrary::Result plan = Make(options);
    Open({m_strLibrary});
    MJFilePtr p = File(plan.vecTracks[0].strPath);
    ASSERT_NE(p, nullptr);
    struct stat st {};
    // The size and the time straight from the file system, to compare with what the host stored in
    // its scan.
    ASSERT_EQ(stat(Full(plan.vecTracks[0].strPath).c_str(), &st), 0);
    EXPECT_EQ(FileGetFileDateText(p), Locale::LongDateFromTime(st.st_mtim.tv_sec));
    EXPECT_EQ(FileGetFileSizeText(p), LocalFileSizeText(st.st_size));
    EXPECT_EQ(FileGetImageFile(p, 3), "");

    // The skin calls have neutral answers here: 0 for the window, -1 for a colour, and the switch
    // has nothing to check but that it returns.
    EXPECT_EQ(HostSkinWindow(m_pHost, 0, -1), 0);
    EXPECT_EQ(HostGetSkinColor(m_pHost, "Tree", "Background"), -1);
    HostSkinSwitch(m_pHost, 1);
}

TEST_F(LocalHostTest, RatingsFromTagText)
{
    // The text may be in one of several scales, told apart by its value: up to 5 it is stars, a
    // decimal fraction is a part of 1 (0.6 * 5 = 3), up to 100 it is a percentage (60 gives 3),
    // and above that it is read like the 0 to 255 scale below (196 gives 4). Text that is no
    // number, or a negative one, gives 0.
    struct {
        const char* psz;
        int n;
    } const aText[] = {{"", 0}, {"0", 0}, {"3", 3}, {"5", 5}, {"20", 1}, {"60", 3}, {"100", 5},
                       {"0.6", 3}, {"1.0", 5}, {"196", 4}, {"255", 5}, {"x", 0}, {"-4", 0}};
    for (const auto& c : aText)
        EXPECT_EQ(LocalTagReader::StarsFromText(c.psz), c.n) << c.psz;
    // The values sit at the edges of the steps: 63 is still one star and 64 two, 254 is still four
    // and only 255 five. 0 means no rating.
    struct {
        int nPopm, n;
    } const aPopm[] = {{0, 0}, {1, 1}, {63, 1}, {64, 2}, {128, 3}, {196, 4}, {254, 4}, {255, 5}};
    for (const auto& c : aPopm)
        EXPECT_EQ(LocalTagReader::StarsFromPopm(c.nPopm), c.n) << c.nPopm;
}

TEST_F(LocalHostTest, CatalogueThatIsNoDatabaseIsRefused)
{
    // No host has run yet, so the data folder has to be made before a file can be put in it.
    fs::create_directories(m_options.strDataDir);
    // The stream is a temporary and closes at the end of the statement, so all 4096 bytes are on
    // the disk before the host looks at them.
    std::ofstream(m_options.strDataDir + "/library.sqlite") << std::string(4096, 'x');
    EXPECT_THROW(Open({}), HostError);
    // Nothing was written over it.
    EXPECT_EQ(ReadFileBytes(m_options.strDataDir + "/library.sqlite"), std::string(4096, 'x'));
}

TEST_F(LocalHostTest, NewerCatalogueIsRefused)
{
    // Opening without folders is enough to create a catalogue of the current layout.
    Open({});
    const std::string strPath = m_pHost->CataloguePath();
    EXPECT_EQ(strPath, m_options.strDataDir + "/library.sqlite");
    // Closed first, so that the direct SQLite connection below is the only one to the file.
    m_pHost.reset();
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(strPath.c_str(), &pDb), SQLITE_OK);
    // user_version is an integer in the SQLite file's header that SQLite leaves to the
    // application. 99 stands above what this host knows, and it must refuse the file rather than
    // use it.
    ASSERT_EQ(sqlite3_exec(pDb, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(pDb);
    try {
        Open({});
        ADD_FAILURE() << "opened";
    } catch (const HostError& e) {
        EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
    }
}

} // namespace

namespace {

extern "C" char** environ;

// Runs a program of the build with its arguments (no shell) and the data
// folder given; returns its exit code and standard output.
int RunTool(const std::vector<std::string>& vecArgs, const std::string& strDataDir, std::string& strOut)
{
    // The child gets a copy of this process's environment with one variable replaced. An old entry
    // of the same name is left out, since with two of them it would be up to the child's library
    // which one counts.
    std::vector<std::string> vecEnv;
    for (char** p = environ; *p; ++p)
        if (std::string_view(*p).rfind("SLEEVERY_DATA_DIR=", 0) != 0)
            vecEnv.emplace_back(*p);
    vecEnv.push_back("SLEEVERY_DATA_DIR=" + strDataDir);
    // The pointers are taken once vecEnv is complete: adding to it later could move the strings
    // and leave the pointers dangling. Both arrays end with a null pointer, as posix_spawn
    // requires.
    std::vector<char*> argv, envp;
    for (const std::string& s : vecArgs)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    for (std::string& s : vecEnv)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    int afd[2];
    if (pipe(afd) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe. Its standard error is not
    // redirected and appears with the test's own.
    posix_spawn_file_actions_adddup2(&actions, afd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, afd[0]);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, 0 on success, and does not search PATH:
    // vecArgs[0] must be the program's path.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go before the reading starts. While it is open,
    // read would not report the end and the loop below would wait forever.
    close(afd[1]);
    if (rc != 0) {
        close(afd[0]);
        return -1;
    }
    char buf[65536];
    // Read to the end before waiting for the child: one that writes more than the pipe holds would
    // otherwise block, and so would the wait. The output is added to strOut, so callers that use
    // the string again clear it first.
    for (ssize_t n; (n = read(afd[0], buf, sizeof buf)) > 0;)
        strOut.append(buf, static_cast<std::size_t>(n));
    close(afd[0]);
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    // A child ended by a signal has no exit code and gives -1, the same as one that could not be
    // started.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// Empty fields are kept, as the columns are found by their number: "a", tab, tab, "b" gives three
// parts with an empty one in the middle. A text without a tab gives one part.
std::vector<std::string> SplitTabs(const std::string& s)
{
    std::vector<std::string> vec;
    std::size_t nStart = 0;
    for (;;) {
        const std::size_t n = s.find('\t', nStart);
        vec.push_back(s.substr(nStart, n == std::string::npos ? std::string::npos : n - nStart));
        if (n == std::string::npos)
            return vec;
        nStart = n + 1;
    }
}

} // namespace

// A database built through this host from a generated library has exactly
// the albums the library was made with.
TEST_F(LocalHostTest, DatabaseBuildGivesTheGeneratedAlbums)
{
    const char* pszBin = std::getenv("SLEEVERY_TEST_BIN");
    // The folder of the built programs comes from the environment; without it the test fails here
    // and does not go on to build a path from null.
    ASSERT_NE(pszBin, nullptr);
    const std::string strDb = std::string(pszBin) + "/sleevery-db";
    ASSERT_TRUE(fs::exists(strDb)) << strDb;
    MkLibrary::Options options = LibraryOptions(30, 3, 150);
    const MkLibrary::Result plan = Make(options);
    const std::string strFile = m_strTemp + "/library.sl2";
    std::string strOut;
    ASSERT_EQ(RunTool({strDb, "build", "--library", m_strLibrary, "--out", strFile}, m_options.strDataDir, strOut), 0)
        << strOut;
    // RunTool appends, so what the build printed has to go before the export's lines are split.
    strOut.clear();
    ASSERT_EQ(RunTool({strDb, "export", strFile, "--library", m_strLibrary}, m_options.strDataDir, strOut), 0);

    // album, artist, tracks, type, folder and picture kind of each album
    std::multiset<std::string> setBuilt, setMade;
    std::istringstream in(strOut);
    for (std::string strLine; std::getline(in, strLine);) {
        const std::vector<std::string> vec = SplitTabs(strLine);
        // Sixteen columns; an empty last one may be left off.
        ASSERT_GE(vec.size(), 15u) << strLine;
        const std::string strImage = vec.size() > 15 ? vec[15] : std::string();
        // Turns the picture column into the generator's words for a cover. A path that fits none
        // of them is kept as it is, so that it shows in the message when the sets differ.
        const std::string strCover = strImage == "(Internal Image)" ? "embedded"
            : strImage.ends_with("/folder.jpg") ? "folder.jpg"
            : strImage.ends_with(" Front.JPG") ? "front" : strImage.empty() ? "none" : strImage;
        // Both sides are put together in the same order: album, artist, tracks, type, folder,
        // cover, genre, year. The export has genre and year in columns 7 and 8, type in 9 and
        // folder in 14. Names are compared in lower case because the generator also makes artists
        // that differ only in case.
        setBuilt.insert(Lower(vec[0]) + "|" + Lower(vec[1]) + "|" + vec[2] + "|" + vec[9] + "|" + vec[14] + "|" +
                        strCover + "|" + vec[7] + "|" + vec[8]);
    }
    for (const MkLibrary::Album& a : plan.vecAlbums) {
        const std::string strType = Upper(a.strFormat);
        // A compilation comes first: it is listed under "(various)" even when its plan names an
        // artist. An empty name becomes "(unassigned)".
        const std::string strArtist = a.bCompilation ? "(various)" : a.strArtist.empty() ? "(unassigned)"
                                                                                         : Lower(a.strArtist);
        setMade.insert((a.strAlbum.empty() ? "(unassigned)" : Lower(a.strAlbum)) + "|" + strArtist + "|" +
                       std::to_string(a.nTracks) + "|" + strType + "|" + Full(a.strFolder) + "|" + a.strCover + "|" +
                       a.strGenre + "|" + std::to_string(a.nYear));
    }
    EXPECT_EQ(setBuilt, setMade);
}

namespace {

// The generator's plan has the cases real libraries have.
TEST(LibraryMakerTest, PlanHasTheCasesOfRealLibraries)
{
    MkLibrary::Options options = LibraryOptions(40, 4);
    const MkLibrary::Result plan = MkLibrary::Plan(options);
    ASSERT_EQ(plan.vecAlbums.size(), 40u);
    ASSERT_EQ(plan.vecTracks.size(), 160u);
    EXPECT_EQ(plan.vecDamaged.size(), 4u);

    std::set<std::string> setFormats, setCovers, setPaths;
    // Each flag is raised by any one album, or pair of albums, that shows the case. The loop only
    // collects and the checks follow after it.
    bool bCompilation = false, bTwoDiscs = false, bNoAlbum = false, bNoArtist = false;
    bool bTwoFormats = false, bCaseVariant = false;
    for (std::size_t i = 0; i < plan.vecAlbums.size(); ++i) {
        const MkLibrary::Album& a = plan.vecAlbums[i];
        setFormats.insert(a.strFormat);
        setCovers.insert(a.strCover);
        std::set<std::string> setArtists;
        std::set<int> setFirstTracks;
        for (const MkLibrary::Track& t : plan.vecTracks) {
            if (t.nAlbum != static_cast<int>(i))
                continue;
            setArtists.insert(t.strArtist);
            if (t.nTrack == 1)
                setFirstTracks.insert(t.nDisc);
        }
        // The mark alone is not enough: the album's tracks must really have more than one artist.
        bCompilation |= a.bCompilation && setArtists.size() > 1;
        // Two discs count only if track number 1 occurs on both disc 1 and disc 2, that is, if the
        // numbering starts again.
        bTwoDiscs |= a.nDiscs == 2 && setFirstTracks == std::set<int>{1, 2};
        bNoAlbum |= a.strAlbum.empty();
        bNoArtist |= a.strArtist.empty();
        // Only earlier albums are compared, so each pair is looked at once.
        for (std::size_t j = 0; j < i; ++j) {
            const MkLibrary::Album& b = plan.vecAlbums[j];
            // One album by the same artist in two formats, as in a library that holds both a
            // lossless and a compressed copy.
            bTwoFormats |= a.strAlbum == b.strAlbum && a.strArtist == b.strArtist && a.strFormat != b.strFormat;
            bCaseVariant |= a.strArtist != b.strArtist && Lower(a.strArtist) == Lower(b.strArtist);
        }
    }
    for (const MkLibrary::Track& t : plan.vecTracks)
        EXPECT_TRUE(setPaths.insert(t.strPath).second) << "twice: " << t.strPath;
    EXPECT_TRUE(bCompilation);
    EXPECT_TRUE(bTwoDiscs);
    EXPECT_TRUE(bNoAlbum);
    EXPECT_TRUE(bNoArtist);
    EXPECT_TRUE(bTwoFormats);
    EXPECT_TRUE(bCaseVariant);
    EXPECT_EQ(setFormats, (std::set<std::string>{"flac", "m4a", "mp3", "ogg", "opus", "wav", "wv"}));
    EXPECT_EQ(setCovers, (std::set<std::string>{"embedded", "folder.jpg", "front", "none"}));

    // The same seed gives the same library; another seed another one.
    const MkLibrary::Result again = MkLibrary::Plan(options);
    options.nSeed = 2;
    const MkLibrary::Result other = MkLibrary::Plan(options);
    for (std::size_t i = 0; i < plan.vecTracks.size(); ++i)
        EXPECT_EQ(again.vecTracks[i].strPath, plan.vecTracks[i].strPath);
    // One differing path is enough to show that the seed matters.
    EXPECT_NE(other.vecTracks[1].strPath, plan.vecTracks[1].strPath);
}

// An MP3's front cover is the first front one of its ID3v2 tag, else of its
// APE tag, else its first picture, however the pictures are read.
TEST_F(LocalHostTest, AnMp3sFrontCoverIsFoundInEitherTag)
{
    const std::string strClip = MkLibrary::EncodeClip("mp3", 200);
    // Different colours and sides of 40, 48 and 56, so that no two pictures have the same bytes.
    const std::string strBack = MkLibrary::MakeJpeg(0xc03050, 40), strFront = MkLibrary::MakeJpeg(0x3050c0, 48),
                      strApe = MkLibrary::MakeJpeg(0x50c030, 56);
    struct Case {
        const char* pszName;
        bool bId3Back, bId3Front, bApeFront;
        const std::string* pstrWanted;
    };
    const Case aCases[] = {
        {"back then front in ID3v2", true, true, false, &strFront},
        {"front in ID3v2 and in APE", false, true, true, &strFront},
        {"back in ID3v2, front in APE", true, false, true, &strApe},
        {"back in ID3v2 only", true, false, false, &strBack},
        {"front in APE only", false, false, true, &strApe},
    };
    int n = 0;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        const std::string strPath = m_strTemp + "/cover" + std::to_string(n++) + ".mp3";
        std::ofstream(strPath, std::ios::binary) << strClip;
        {
            // The second argument skips the audio properties, which are not needed to write tags.
            TagLib::MPEG::File file(strPath.c_str(), false);
            ASSERT_TRUE(file.isValid());
            auto addPicture = [&](const std::string& strData, TagLib::ID3v2::AttachedPictureFrame::Type type) {
                // addFrame hands the frame to the tag, which deletes it, so there is no delete
                // here. ID3v2Tag(true) creates the tag when the clip has none.
                auto* pFrame = new TagLib::ID3v2::AttachedPictureFrame;
                pFrame->setMimeType("image/jpeg");
                pFrame->setType(type);
                pFrame->setPicture(TagLib::ByteVector(strData.data(), static_cast<unsigned int>(strData.size())));
                file.ID3v2Tag(true)->addFrame(pFrame);
            };
            if (c.bId3Back)
                addPicture(strBack, TagLib::ID3v2::AttachedPictureFrame::BackCover);
            if (c.bId3Front)
                addPicture(strFront, TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            if (c.bApeFront) {
                // An APE cover item is a file name, a zero byte and then the picture. The reader
                // has to cut off the name to get back exactly the bytes of strApe.
                TagLib::ByteVector value("cover.jpg", 9);
                value.append('\0');
                value.append(TagLib::ByteVector(strApe.data(), static_cast<unsigned int>(strApe.size())));
                TagLib::APE::Item item;
                item.setKey("Cover Art (Front)");
                item.setType(TagLib::APE::Item::Binary);
                item.setBinaryData(value);
                file.APETag(true)->setItem("Cover Art (Front)", item);
            }
            // Saves just the tags this case is about. StripOthers removes the rest, so a tag that
            // came with the clip cannot supply a picture or stand in for the missing one.
            const int nTags = (c.bId3Back || c.bId3Front ? TagLib::MPEG::File::ID3v2 : 0)
                | (c.bApeFront ? TagLib::MPEG::File::APE : 0);
            ASSERT_TRUE(file.save(nTags, TagLib::File::StripOthers));
        }
        std::string strData, strMime;
        bool bReadable = false;
        // Read after the inner block has closed the file, so that everything saved is on the disk.
        ASSERT_TRUE(EmbeddedPictures::FrontCover(strPath, strData, strMime, &bReadable));
        EXPECT_TRUE(bReadable);
        // The three pictures differ in size, which names the one found.
        EXPECT_TRUE(strData == *c.pstrWanted) << strData.size() << " bytes, not " << c.pstrWanted->size();
        // An APE item has no field for a MIME type, so in the cases won by the APE picture the
        // type must have been worked out from its name or its bytes.
        EXPECT_EQ(strMime, "image/jpeg");
    }
}

TEST(LibraryMakerTest, ManifestListsAlbumsAndDamagedFiles)
{
    // mkdtemp writes the final name over the XXXXXX, hence a string of its own and data() rather
    // than c_str(). This test has no fixture and removes the folder itself at the end.
    std::string strDir = (fs::temp_directory_path() / "sleevery-manifest-XXXXXX").string();
    ASSERT_NE(mkdtemp(strDir.data()), nullptr);
    MkLibrary::Options options = LibraryOptions(4, 2, 200);
    const MkLibrary::Result plan = MkLibrary::Make(strDir, options);
    std::ifstream in(strDir + "/.sleevery-manifest.tsv");
    std::vector<std::string> vecLines;
    for (std::string s; std::getline(in, s);)
        vecLines.push_back(s);
    // One heading line, one line for each album, then one for each damaged file. Album 1 is
    // therefore at index 2, and the last line is the last damaged file.
    ASSERT_EQ(vecLines.size(), 1 + plan.vecAlbums.size() + plan.vecDamaged.size());
    const MkLibrary::Album& a = plan.vecAlbums[1];
    EXPECT_EQ(vecLines[2], "album\t" + a.strFolder + "\t" + a.strArtist + "\t" + a.strAlbum + "\t" + a.strFormat +
                               "\t2\t1\t0\t" + a.strCover + "\t" + std::to_string(a.nYear) + "\t" + a.strGenre);
    EXPECT_EQ(vecLines.back(), "damaged\t" + plan.vecDamaged.back());
    for (const MkLibrary::Track& t : plan.vecTracks)
        EXPECT_TRUE(fs::is_regular_file(strDir + "/" + t.strPath)) << t.strPath;
    fs::remove_all(strDir);
}

} // namespace

namespace {

// How a library folder goes offline between two scans.
enum class EOffline { Emptied, Unreadable, Removed };

// One way of going offline with the name it gets in test output.
struct OfflineCase {
    const char* szName;
    EOffline nHow;
};

// GoogleTest finds this function by the argument's type and uses it to print the parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const OfflineCase& c, std::ostream* os)
{
    *os << c.szName;
}

// Runs each of its tests once for every way a folder can go offline. TakeOffline moves the files
// aside and leaves in their place what the case asks for, and BringBack undoes it.
class OfflineFolder : public LocalHostTest, public ::testing::WithParamInterface<OfflineCase> {
protected:
    // Takes strFolder offline as the case says; the files go to strAway.
    void TakeOffline(const std::string& strFolder, const std::string& strAway)
    {
        switch (GetParam().nHow) {
        case EOffline::Emptied:
            // An unmounted disk: its mount folder stays, empty.
            fs::rename(strFolder, strAway);
            fs::create_directory(strFolder);
            break;
        case EOffline::Unreadable:
            // The files are moved aside in this case too; what stays at the old path is something
            // that cannot be read as a folder.
            fs::rename(strFolder, strAway);
            if (geteuid() != 0) {
                fs::create_directory(strFolder);
                fs::permissions(strFolder, fs::perms::none);
            } else {
                // Permissions do not stop root; a file in its place does.
                std::ofstream(strFolder) << "not a folder";
            }
            break;
        case EOffline::Removed:
            fs::rename(strFolder, strAway);
            break;
        }
    }
    void BringBack(const std::string& strFolder, const std::string& strAway)
    {
        // Errors are ignored in the next two calls, because in the removed case there is nothing
        // at the path to change or delete.
        std::error_code ec;
        fs::permissions(strFolder, fs::perms::owner_all, ec);
        fs::remove_all(strFolder, ec);
        fs::rename(strAway, strFolder);
    }
};

// The tracks of an offline folder stay with every field, the database's
// files are all found, and once the folder is back nothing is read again.
TEST_P(OfflineFolder, KeepsItsTracksAndTheirFields)
{
    const std::string strOther = m_strTemp + "/other";
    const MkLibrary::Result plan = MakeTwoLibraries(2, 2, strOther);
    ScanSummary s = Open({m_strLibrary, strOther});
    ASSERT_EQ(s.nAdded, 8);
    const std::string strFirst = Full(plan.vecTracks[0].strPath);
    // A note and a rating exist in the catalogue only, not in the files. If the tracks were
    // dropped while offline, a later scan could not bring these back.
    ASSERT_TRUE(m_pHost->SetNotes(strFirst, "Heard it live"));
    ASSERT_TRUE(m_pHost->SetRating(strFirst, 4));
    std::vector<std::string> vecPaths;
    for (const MkLibrary::Track& t : plan.vecTracks)
        vecPaths.push_back(Full(t.strPath));

    const std::string strAway = m_strTemp + "/away";
    TakeOffline(m_strLibrary, strAway);
    // The first pass scans with the host that knew the folder when it was there, the second with a
    // host that has only the catalogue to go by. Both must keep the tracks.
    for (int nPass = 0; nPass < 2; ++nPass) {
        SCOPED_TRACE(nPass == 0 ? "scanned" : "reopened and scanned");
        s = m_pHost->Scan();
        EXPECT_EQ(s.nRemoved, 0);
        EXPECT_TRUE(s.vecUnreadable.empty()) << s.vecUnreadable.front();
        ASSERT_EQ(s.vecOffline.size(), 1u);
        // The offline library has 2 albums of 2 tracks, hence 4; the other 4 of the 8 are in the
        // folder that is still there.
        EXPECT_EQ(OfflineFolderText(s.vecOffline[0]), "Library folder " + m_strLibrary + " is offline: 4 tracks kept");
        EXPECT_EQ(FileListGetCount(HostSearch(m_pHost, "")), 8);
        for (const std::string& strPath : vecPaths)
            EXPECT_NE(HostGetFileByName(m_pHost, strPath), nullptr) << strPath;
        EXPECT_EQ(FileGetNotes(HostGetFileByName(m_pHost, strFirst)), "Heard it live");
        EXPECT_EQ(FileGetRating(HostGetFileByName(m_pHost, strFirst)), 4);
        EXPECT_EQ(m_pHost->OfflineFolderOf(strFirst), m_strLibrary);
        ReopenFromCatalogue();
    }

    // Playing a track of it says why it cannot.
    MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(m_pHost);
    ASSERT_TRUE(PlaylistAddFile(pList, strFirst, 0));
    // The loop ended with a host that was reopened without a scan, so this one lets it find out
    // that the folder is offline.
    m_pHost->Scan();
    // Play throws here, with the folder as the reason, and the same reason is kept for
    // LastPlaybackError. VanishedFileIsSkipped shows the other case: a missing file of a folder
    // that is present is passed over.
    try {
        PlaybackPlay(HostGetPlayback(m_pHost));
        ADD_FAILURE() << "played a file of an offline folder";
    } catch (const HostError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot play " + strFirst + ": the library folder " + m_strLibrary + " is offline");
    }
    EXPECT_NE(m_pHost->LastPlaybackError().find("is offline"), std::string::npos) << m_pHost->LastPlaybackError();
    EXPECT_EQ(PlaybackGetState(HostGetPlayback(m_pHost)), 0);

    BringBack(m_strLibrary, strAway);
    s = m_pHost->Scan();
    // Renaming a folder leaves the sizes and times of the files in it alone, so they match the
    // catalogue and none is read again.
    EXPECT_EQ(s.nAdded, 0);
    EXPECT_EQ(s.nChanged, 0);
    EXPECT_EQ(s.nRemoved, 0);
    EXPECT_TRUE(s.vecOffline.empty());
    EXPECT_EQ(m_pHost->OfflineFolderOf(strFirst), "");
    EXPECT_EQ(FileGetNotes(HostGetFileByName(m_pHost, strFirst)), "Heard it live");

    // Files that vanish from a folder that is there go as before.
    fs::remove(strFirst);
    // The counterpart: with its folder present and not empty, a missing file is taken as deleted.
    s = m_pHost->Scan();
    EXPECT_EQ(s.nRemoved, 1);
    EXPECT_TRUE(s.vecOffline.empty());
}

INSTANTIATE_TEST_SUITE_P(LocalHost, OfflineFolder,
                         ::testing::Values(OfflineCase{"emptied", EOffline::Emptied},
                                           OfflineCase{"unreadable", EOffline::Unreadable},
                                           OfflineCase{"removed", EOffline::Removed}));

// Only forgetting a folder drops its tracks: a scan with other folders
// keeps them catalogued, out of the library until the folder is given again.
TEST_F(LocalHostTest, OnlyAForgottenFolderLosesItsTracks)
{
    const std::string strOther = m_strTemp + "/other";
    const MkLibrary::Result plan = MakeTwoLibraries(1, 3, strOther);
    Open({m_strLibrary, strOther});
    const std::string strFirst = Full(plan.vecTracks[0].strPath);
    ASSERT_TRUE(m_pHost->SetNotes(strFirst, "mine"));

    // The first folder leaves the list of folders but is not forgotten: its 3 tracks are no longer
    // found or looked up, yet nothing counts as removed.
    m_pHost->SetFolders({strOther});
    ScanSummary s = m_pHost->Scan();
    EXPECT_EQ(s.nRemoved, 0);
    EXPECT_EQ(FileListGetCount(HostSearch(m_pHost, "")), 3);
    EXPECT_EQ(HostGetFileByName(m_pHost, strFirst), nullptr);

    m_pHost->SetFolders({m_strLibrary, strOther});
    s = m_pHost->Scan();
    // Given again, the folder's files match what the catalogue kept, so nothing is added, and the
    // note is there again.
    EXPECT_EQ(s.nAdded + s.nChanged + s.nRemoved, 0);
    EXPECT_EQ(FileListGetCount(HostSearch(m_pHost, "")), 6);
    EXPECT_EQ(FileGetNotes(HostGetFileByName(m_pHost, strFirst)), "mine");

    // The trailing slash makes no difference. Forgetting drops the 3 tracks and also takes the
    // folder off the list, without a scan.
    EXPECT_EQ(m_pHost->ForgetFolder(m_strLibrary + "/"), 3);
    EXPECT_EQ(m_pHost->Folders(), std::vector<std::string>{strOther});
    EXPECT_EQ(FileListGetCount(HostSearch(m_pHost, "")), 3);
    ReopenFromCatalogue();
    m_pHost->SetFolders({m_strLibrary, strOther});
    s = m_pHost->Scan();
    EXPECT_EQ(s.nAdded, 3);  // read again: the catalogue let them go
    // The file is read from scratch, and the note that was only in the catalogue went with the
    // forgotten track.
    EXPECT_EQ(FileGetNotes(HostGetFileByName(m_pHost, strFirst)), "");
}

// What the scans found is kept with their time, for "changed since".
TEST_F(LocalHostTest, ChangesSinceAddUpTheScansAfterATime)
{
    MkLibrary::Options options = LibraryOptions(2, 2, 300);
    options.bDamaged = false;
    options.bOddNames = false;
    const MkLibrary::Result plan = Make(options);
    // Nanoseconds of the system clock since 1970, the scale that ChangesSince is asked in.
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
    };
    const std::int64_t nBefore = now();
    Open({m_strLibrary});
    const std::int64_t nBuilt = now();
    // The first scan ended before nBuilt, so its 4 added tracks do not count.
    EXPECT_FALSE(m_pHost->ChangesSince(nBuilt).Any());
    fs::remove(Full(plan.vecTracks[0].strPath));
    ASSERT_EQ(m_pHost->Scan().nRemoved, 1);
    // Asked of a new host, so the answers below come from what the catalogue stored about the
    // scans and not from memory.
    ReopenFromCatalogue();
    const LibraryChanges since = m_pHost->ChangesSince(nBuilt);
    EXPECT_EQ(since.nAdded, 0);
    EXPECT_EQ(since.nRemoved, 1);
    // From before the first scan both count: 4 added by the first and 1 removed by the second. The
    // later removal is not set off against the additions.
    const LibraryChanges all = m_pHost->ChangesSince(nBefore);
    EXPECT_EQ(all.nAdded, 4);
    EXPECT_EQ(all.nRemoved, 1);
}

} // namespace

// The tool as a user runs it: a database of a library whose folder is then
// empty (an unmounted disk) still opens, the scan says the folder is
// offline, and forgetting the folder is what drops its tracks.
TEST_F(LocalHostTest, ToolKeepsAnOfflineFolderAndForgetsOnRequest)
{
    const char* pszBin = std::getenv("SLEEVERY_TEST_BIN");
    ASSERT_NE(pszBin, nullptr);
    const std::string strDb = std::string(pszBin) + "/sleevery-db";
    MkLibrary::Options options = LibraryOptions(2, 3, 150);
    options.bDamaged = false;
    options.bOddNames = false;
    Make(options);
    const std::string strFile = m_strTemp + "/library.sl2";
    // Every run below gets the same data folder, so each run of the tool goes on from the
    // catalogue of the one before.
    const std::string& strData = m_options.strDataDir;
    std::string strOut;
    ASSERT_EQ(RunTool({strDb, "build", "--library", m_strLibrary, "--out", strFile}, strData, strOut), 0) << strOut;

    fs::rename(m_strLibrary, m_strTemp + "/away");
    // An empty folder at the old path, like the mount point of a disk that is not mounted.
    fs::create_directory(m_strLibrary);
    strOut.clear();
    // No folder is named: the tool scans those the catalogue remembers from the build.
    ASSERT_EQ(RunTool({strDb, "scan"}, strData, strOut), 0);
    EXPECT_NE(strOut.find("Library folder " + m_strLibrary + " is offline: 6 tracks kept\n"), std::string::npos)
        << strOut;
    EXPECT_NE(strOut.find(", removed 0,"), std::string::npos) << strOut;
    strOut.clear();
    ASSERT_EQ(RunTool({strDb, "export", strFile, "--library", m_strLibrary}, strData, strOut), 0) << strOut;
    // One line for each of the 2 albums: the database is still complete although none of its files
    // can be reached.
    EXPECT_EQ(std::count(strOut.begin(), strOut.end(), '\n'), 2) << strOut;

    // The empty folder goes first, then the real one takes its path again. fs::remove deletes a
    // folder only when it is empty, so it cannot take music with it.
    fs::remove(m_strLibrary);
    fs::rename(m_strTemp + "/away", m_strLibrary);
    strOut.clear();
    ASSERT_EQ(RunTool({strDb, "scan"}, strData, strOut), 0);
    // All 6 files are seen and match the catalogue, so none is read as new or changed.
    EXPECT_NE(strOut.find("seen 6, added 0, changed 0, removed 0,"), std::string::npos) << strOut;
    EXPECT_EQ(strOut.find("offline"), std::string::npos) << strOut;

    strOut.clear();
    ASSERT_EQ(RunTool({strDb, "scan", "--forget", m_strLibrary}, strData, strOut), 0);
    EXPECT_NE(strOut.find("Library folder " + m_strLibrary + " forgotten: 6 tracks dropped\n"), std::string::npos)
        << strOut;
    // With its only folder forgotten the library has nothing to walk, so the same run sees 0
    // files, although they are all still on the disk.
    EXPECT_NE(strOut.find("seen 0, added 0"), std::string::npos) << strOut;
}
