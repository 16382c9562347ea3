/*
 * Checks the database file format and the ways saving, loading and in-place updating fail. Most
 * tests build a small library through the listing host, then compare or damage the file's bytes
 * and look at the return value, the recorded message boxes and the global tables. WorkedExample
 * writes the expected 220-byte file by hand, and its offsets are the reference for tests that
 * patch single fields. The same damaged bytes often go both through the dump, from a guarded
 * buffer, and through the real load, so both readers are held to the same checks.
 */
#include "DatabaseFixture.h"

#include "database/DatabaseDump.h"
#include "database/DatabaseReader.h"
#include "database/Records.h"
#include "core/SleeveryCore.h"
#include "support/FileSizeLimit.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The row behind WorkedExample. Its path length, names, duration and bitrate fix the offsets used
// in the tests below, so changing one of them means working those offsets out again.
const Row kHarrowdene{"/a/Music/Harrowdene/01.mp3", "Tobin Marrowby", "Harrowdene", 1, "MP3", 300, 192, "", 0};

// Twenty tracks of one album: a file well over 100 bytes.
std::vector<Row> BigAlbum()
{
    // A track record has four 4-byte numbers besides its path text, so twenty records take at
    // least 320 bytes and pass a 100-byte limit before any album is written.
    std::vector<Row> vecRows;
    for (int i = 1; i <= 20; ++i)
        vecRows.push_back({"/a/Music/Big/" + std::to_string(i) + ".mp3", "Tobin Marrowby", "Big", i, "MP3", 60, 128});
    return vecRows;
}

// Appends the low byte first, whatever the byte order of the machine: 300 is 0x12C and becomes 2C
// 01 00 00.
void Num(std::string& s, std::uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((n >> (8 * i)) & 0xFF);
}

// A text is its byte count followed by the bytes, with no terminator. "MP3" takes 4 + 3 = 7 bytes,
// which moves the offset from 96 to 103; an empty text is just four zero bytes.
void Text(std::string& s, const std::string& t)
{
    Num(s, static_cast<std::uint32_t>(t.size()));
    s += t;
}

// The one-track database of the example, field by field.
std::string WorkedExample()
{
    // The number at the start of a line's remark is the byte offset where that field begins.
    std::string s;
    // The header is eight numbers, 32 bytes: two magic numbers, the version, the flags, then the
    // counts of tracks, albums, artists and pictures.
    Num(s, 0x0001600D);
    Num(s, 0x000AA289);
    Num(s, 2);
    Num(s, 0);
    Num(s, 1);
    Num(s, 1);
    Num(s, 1);
    Num(s, 0);
    Num(s, 0);                                  // 32 track flags
    Num(s, 1);                                  // 36 track id
    Text(s, "/a/Music/Harrowdene/01.mp3");      // 40
    Num(s, 1);                                  // 70 album id
    Num(s, 1);                                  // 74 album flags AF_SAMENAME
    Num(s, 1);                                  // 78 album id
    Text(s, "Harrowdene");                      // 82
    Text(s, "MP3");                             // 96
    Num(s, 1);                                  // 103 artist id
    Text(s, "(Unassigned)");                    // 107 genre
    Num(s, 300);                                // 123
    // Lowest and highest bitrate among the album's tracks; with a single track they are equal.
    Num(s, 192);                                // 127
    Num(s, 192);                                // 131
    Num(s, 0);                                  // 135 year
    Num(s, 0);                                  // 139 rank
    Num(s, 0);                                  // 143 new date
    // A list is its count followed by the ids, so the first track id sits at 151. The artist's
    // album list at 212 has the same form, with its first id at 216.
    Num(s, 1);                                  // 147 track ids
    Num(s, 1);
    Text(s, "/a/Music/Harrowdene");             // 155
    Text(s, "");                                // 178 artwork path
    Num(s, 1);                                  // 182 artist flags
    Num(s, 1);                                  // 186 artist id
    Text(s, "Tobin Marrowby");                  // 190
    Num(s, 0);                                  // 208 complete
    Num(s, 1);                                  // 212 album ids
    Num(s, 1);
    return s;
}

class FileTest : public DatabaseTest {};

TEST_F(FileTest, WorkedExampleIsReproducedByteForByte)
{
    UseHost({kHarrowdene});
    // The worker builds, saves and then loads the file again; that load is what gives the records
    // the file offsets checked below.
    ASSERT_TRUE(DatabaseWorker(DBW_BUILD)) << ::testing::PrintToString(Messages());
    const std::string strFile = ReadBytes(m_strDb);
    ASSERT_EQ(strFile.size(), 220u);
    EXPECT_EQ(strFile, WorkedExample());

    // Loaded back, the records carry their offsets.
    ASSERT_EQ(g_mapAlbums.size(), 1u);
    CAlbum* pAlbum = FindAlbum(1);
    ASSERT_NE(pAlbum, nullptr);
    // A record's offset is that of its flags, its first field; the id follows 4 bytes later.
    EXPECT_EQ(pAlbum->m_dwFileOffset, 74u);
    EXPECT_EQ(FindTrack(1)->m_dwFileOffset, 32u);
    EXPECT_EQ(FindArtist(1)->m_dwFileOffset, 182u);
    EXPECT_EQ(pAlbum->m_strAlbumPath, "/a/Music/Harrowdene");
    EXPECT_EQ(pAlbum->m_pArtist->m_strName, "Tobin Marrowby");
    EXPECT_EQ(FindTrack(1)->m_pAlbum, pAlbum);
    EXPECT_TRUE(Messages().empty()) << Messages().front();
}

TEST_F(FileTest, RankChangeRewritesExactlyFourBytes)
{
    UseHost({kHarrowdene});
    ASSERT_TRUE(DatabaseWorker(DBW_BUILD));
    const std::string strBefore = ReadBytes(m_strDb);
    CAlbum* pAlbum = FindAlbum(1);
    ASSERT_NE(pAlbum, nullptr);
    // Fills the texts while the rank is still 0, so the "3" expected below can only come from the
    // update refreshing them.
    FillDisplayTexts(*pAlbum);
    pAlbum->m_lRank = 3;
    ASSERT_TRUE(UpdateAlbumsInDatabase({pAlbum}));
    const std::string strAfter = ReadBytes(m_strDb);
    ASSERT_EQ(strAfter.size(), strBefore.size());
    std::vector<std::size_t> vecChanged;
    for (std::size_t i = 0; i < strAfter.size(); ++i)
        if (strAfter[i] != strBefore[i])
            vecChanged.push_back(i);
    // Going from 0 to 3 alters only the low byte of the rank at 139; the other three bytes are
    // zero before and after.
    EXPECT_EQ(vecChanged, (std::vector<std::size_t>{139}));
    EXPECT_EQ(strAfter.substr(139, 4), std::string("\x03\x00\x00\x00", 4));
    EXPECT_EQ(pAlbum->m_astrDisplay[COL_RANK], "3");  // texts refreshed

    // Flags, year and date change in place too; the record keeps its length.
    pAlbum->m_dwFlags |= AF_FAVOURITE | AF_NEW;
    pAlbum->m_lNewDate = 20261218;
    ASSERT_TRUE(UpdateAlbumsInDatabase({pAlbum}));
    ClearDatabase(false);
    ASSERT_TRUE(LoadDatabase(m_strDb));
    // The earlier pointer belonged to the tables just cleared, so the album has to be looked up
    // again.
    pAlbum = FindAlbum(1);
    EXPECT_EQ(pAlbum->m_lRank, 3);
    EXPECT_EQ(pAlbum->m_dwFlags, AF_SAMENAME | AF_FAVOURITE | AF_NEW);
    EXPECT_EQ(pAlbum->m_lNewDate, 20261218);
}

TEST_F(FileTest, InPlaceRewriteRefusesAFileChangedSinceLoading)
{
    UseHost({kHarrowdene});
    ASSERT_TRUE(DatabaseWorker(DBW_BUILD));
    CAlbum* pAlbum = FindAlbum(1);
    // The album in memory keeps the offset 74 it was loaded with; the files written below no
    // longer fit what was loaded.
    pAlbum->m_lRank = 5;

    struct Case {
        const char* szWhat;
        std::string strFile;
    };
    std::string strOtherId = WorkedExample();
    // 78 is the album's offset 74 plus 4 for the flags. Setting the low byte turns id 1 into 9.
    strOtherId[78] = 9;  // same length, another album's id at the offset
    // The id at 78 still matches here; only the length, 224 instead of 220, gives the change away.
    std::string strLonger = WorkedExample() + std::string(4, '\0');
    const Case cases[] = {{"another id at the offset", strOtherId}, {"another length", strLonger}};
    for (const Case& c : cases) {
        WriteBytes(m_strDb, c.strFile);
        m_vecMessages.clear();
        EXPECT_FALSE(UpdateAlbumsInDatabase({pAlbum})) << c.szWhat;
        EXPECT_EQ(ReadBytes(m_strDb), c.strFile) << c.szWhat;  // nothing written
        ASSERT_EQ(m_vecMessages.size(), 1u) << c.szWhat;
        EXPECT_NE(m_vecMessages[0].strText.find(m_strDb), std::string::npos) << m_vecMessages[0].strText;
        EXPECT_EQ(m_vecMessages[0].nType, MessageBox::MB_ICONEXCLAMATION);
    }

    // A missing file: the open message.
    std::filesystem::remove(m_strDb);
    m_vecMessages.clear();
    EXPECT_FALSE(UpdateAlbumsInDatabase({pAlbum}));
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"Could not open the database '" + m_strDb + "'! (No such file or directory)"}));
    // An update must not create the file it failed to open.
    EXPECT_FALSE(std::filesystem::exists(m_strDb));
}

TEST_F(FileTest, FailedSaveLeavesThePreviousDatabaseIntact)
{
    UseHost({kHarrowdene});
    ASSERT_TRUE(DatabaseWorker(DBW_BUILD));
    const std::string strOld = ReadBytes(m_strDb);

    // A bigger library whose file cannot be written past 100 bytes.
    ASSERT_TRUE(Build(BigAlbum()));  // its own save succeeds; the old file comes back
    // The build has replaced the file but left the big album in the tables, so the save below
    // tries to write new content over the old database.
    WriteBytes(m_strDb, strOld);
    m_vecMessages.clear();

    // The limit holds only while the lambda runs, and the lambda's result is passed back. The
    // later reads and checks run without it.
    const bool bSaved = WithFileSizeLimit(100, [&] { return SaveDatabase(0, m_strDb); });

    EXPECT_FALSE(bSaved);
    EXPECT_EQ(ReadBytes(m_strDb), strOld);
    ASSERT_EQ(m_vecMessages.size(), 1u);
    EXPECT_NE(m_vecMessages[0].strText.find(m_strDb), std::string::npos);
    // No temporary file is left behind.
    int nFiles = 0;
    // The scratch folder started empty, so a count of one means that only the database itself is
    // there.
    for (const auto& entry : std::filesystem::directory_iterator(m_strDir)) {
        (void)entry;
        ++nFiles;
    }
    EXPECT_EQ(nFiles, 1);
}

// A build whose save fails is a failed build: the system's reason in the
// message and no "Finished" for the save or the build; what follows is the
// open database coming back, not the build's result.
TEST_F(FileTest, FailedSaveFailsTheBuild)
{
    UseHost({kHarrowdene});
    ASSERT_TRUE(DatabaseWorker(DBW_BUILD));
    const std::string strOld = ReadBytes(m_strDb);
    std::vector<Row> vecRows = BigAlbum();
    // After the failed build the old database is loaded again, and its track must be found in the
    // current host. Without this row that load would fail and add a second message.
    vecRows.push_back(kHarrowdene);
    UseHost(vecRows);
    // Drops the rows of the first, successful build, whose "Finished" entries would spoil the
    // search below.
    m_log.m_vecRows.clear();
    m_vecMessages.clear();

    const bool bBuilt = WithFileSizeLimit(100, [] { return DatabaseWorker(DBW_BUILD); });

    EXPECT_FALSE(bBuilt);
    EXPECT_EQ(ReadBytes(m_strDb), strOld);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Could not write the database '" + m_strDb +
                                                    "': File too large. The previous file is unchanged."}));
    const std::vector<std::string> vecLog = m_log.Descriptions();
    // The first "Loading Database" row marks the end of the build and the start of the reload.
    // Rows from there on may say "Finished", because the reload does succeed.
    const auto itBuildEnd = std::find(vecLog.begin(), vecLog.end(), "Loading Database");
    // Makes sure the build got as far as the save; otherwise the absence of "Finished" would prove
    // nothing.
    ASSERT_NE(std::find(vecLog.begin(), itBuildEnd, "    Writing Database"), itBuildEnd);
    for (auto it = vecLog.begin(); it != itBuildEnd; ++it)
        EXPECT_EQ(it->find("Finished"), std::string::npos) << "the build's log: " << *it;
    // The new rows name two albums, so a single one shows that the old records are in the tables.
    EXPECT_EQ(AlbumSummaries().size(), 1u) << "the open database is back";
}

// Temporary files that killed saves left beside the database (their
// process is gone) are removed by the next save; a running writer's stays.
TEST_F(FileTest, NextSaveRemovesStaleTemporaryFiles)
{
    // Gets a process id that belongs to no running process: the child ends at once and waitpid
    // reaps it. Unreaped, it would stay in the process table as a zombie and could still pass for
    // existing.
    const pid_t pidDead = fork();
    ASSERT_GE(pidDead, 0);
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // program.
    if (pidDead == 0)
        _exit(0);
    ASSERT_EQ(waitpid(pidDead, nullptr, 0), pidDead);
    // The process id after ".tmp" tells whose file it is; the two names differ only there.
    const std::string strStale = m_strDb + ".tmp" + std::to_string(pidDead) + ".0.0badf00d";
    // The parent of the test program stands for another writer that is still running.
    const std::string strRunning = m_strDb + ".tmp" + std::to_string(getppid()) + ".0.0badf00d";
    WriteBytes(strStale, std::string(70000, 'x'));
    WriteBytes(strRunning, "x");
    ASSERT_TRUE(Build({kHarrowdene}));
    EXPECT_FALSE(std::filesystem::exists(strStale));
    EXPECT_TRUE(std::filesystem::exists(strRunning));
    EXPECT_TRUE(std::filesystem::exists(m_strDb));
}

TEST_F(FileTest, SaveIntoAMissingFolderWarnsAndKeepsGoing)
{
    ASSERT_TRUE(Build({kHarrowdene}));
    // The folder is never created, so the save fails on creating its file; the message says
    // "create", where a failed update says "open".
    const std::string strPath = m_strDir + "/missing/x.sl2";
    m_vecMessages.clear();
    EXPECT_FALSE(SaveDatabase(0, strPath));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Could not create the database '" + strPath +
                                                    "'! (No such file or directory)"}));
}

TEST_F(FileTest, HeaderChecks)
{
    std::string strEmpty;
    Num(strEmpty, 0x0001600D);
    Num(strEmpty, 0x000AA289);
    Num(strEmpty, 2);
    // Flags and the four counts, all zero, complete the 32-byte header; with no records after it,
    // this is a whole database.
    for (int i = 0; i < 5; ++i)
        Num(strEmpty, 0);
    std::string strBadMagic = strEmpty;
    // Byte 4 is the low byte of the second magic number, 0x89 in a valid file.
    strBadMagic[4] = 0x11;
    std::string strVersion3 = strEmpty;
    // Byte 8 is the low byte of the version, so 2 becomes 3.
    strVersion3[8] = 3;

    struct Case {
        const char* szWhat;
        std::string strFile;
        bool bLoads;
        std::string strMessage;
    };
    const Case cases[] = {
        {"empty database", strEmpty, true, ""},
        {"wrong second magic", strBadMagic, false, "Invalid database!"},
        {"version 3", strVersion3, false,
         "Error reading \"" + m_strDb + "\"\n\nInvalid version of database ... can only support version 2 ... found 3!"},
    };
    // A host without rows is enough, since none of these files holds a track to look up.
    UseHost({});
    for (const Case& c : cases) {
        WriteBytes(m_strDb, c.strFile);
        m_vecMessages.clear();
        EXPECT_EQ(Load(), c.bLoads) << c.szWhat;
        if (c.bLoads) {
            EXPECT_TRUE(m_vecMessages.empty()) << c.szWhat;
            EXPECT_TRUE(g_mapAlbums.empty());
        } else {
            ASSERT_EQ(m_vecMessages.size(), 1u) << c.szWhat;
            EXPECT_EQ(m_vecMessages[0].strText, c.strMessage);
            EXPECT_EQ(m_vecMessages[0].nType, MessageBox::MB_ICONSTOP);
        }
    }
}

TEST_F(FileTest, UnknownHostPathFailsTheLoadNamingThePath)
{
    UseHost({kHarrowdene});
    ASSERT_TRUE(DatabaseWorker(DBW_BUILD));
    // Replaces the host with one that does not know the stored path, while the database file stays
    // as built.
    UseHost({{"/a/Music/Other/01.mp3", "Tobin Marrowby", "Other", 1}});
    m_vecMessages.clear();
    EXPECT_FALSE(DatabaseWorker(DBW_LOAD));
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Could not find the filename '/a/Music/Harrowdene/01.mp3' in the library!"}));
    // A load that fails through the worker leaves the tables empty, whereas the fixture's Load
    // keeps the records read before the failure, as the next test counts.
    EXPECT_TRUE(g_mapTracks.empty());
    EXPECT_TRUE(g_mapAlbums.empty());
}

// The tracks' files are asked of the host together, yet the load still
// ends at the first record that fails, in file order: a file the host lacks
// before a cut record is the one reported, and a cut before a lacking file
// is.
TEST_F(FileTest, TheFirstFailingTrackRecordEndsTheLoad)
{
    const std::vector<Row> vecRows = {
        {"/a/1.mp3", "A", "X", 1}, {"/a/2.mp3", "A", "X", 2}, {"/a/3.mp3", "A", "X", 3}};
    ASSERT_TRUE(Build(vecRows));
    const std::string strFull = ReadBytes(m_strDb);
    // Track records: 32-byte header, then 4 + 4 + (4 + 8) + 4 bytes each.
    const std::size_t nThird = 32 + 2 * 24;
    const std::string strCutInThird = strFull.substr(0, nThird + 10);

    // The host lacks the second file and the third record is cut. The second comes first in the
    // file, so the missing file is reported and only track 1 is kept.
    UseHost({vecRows[0], vecRows[2]});
    WriteBytes(m_strDb, strCutInThird);
    m_vecMessages.clear();
    EXPECT_FALSE(Load());
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Could not find the filename '/a/2.mp3' in the library!"}));
    EXPECT_EQ(g_mapTracks.size(), 1u);

    // Now the host lacks the third file, but that record is cut before its path can be read, so
    // the cut is reported and two tracks are kept.
    UseHost({vecRows[0], vecRows[1]});
    ClearDatabase(false);
    m_vecMessages.clear();
    EXPECT_FALSE(Load());
    ASSERT_EQ(m_vecMessages.size(), 1u);
    EXPECT_NE(m_vecMessages[0].strText.find("(DWORD)lLength <= m_dwFileRemaining"), std::string::npos);
    EXPECT_EQ(g_mapTracks.size(), 2u);
}

TEST_F(FileTest, EmptyRawNameStoresBothNames)
{
    ASSERT_TRUE(Build({{"/a/Music/x/01.mp3", "Tobin Marrowby", "", 1, "MP3", 10, 128}}));
    std::string strJson;
    ASSERT_TRUE(DumpDatabase(m_strDb, strJson));
    // Flags 0 means AF_SAMENAME is not set, so the raw name and the shown name are both stored.
    // When they are equal, as in WorkedExample, the flag is 1 and the text is stored once.
    EXPECT_NE(strJson.find("\"flags\": 0, \"id\": 1, \"raw_name\": \"\", \"name\": \"(Unassigned)\""),
              std::string::npos)
        << strJson;
    ASSERT_TRUE(Load());
    EXPECT_EQ(FindAlbum(1)->m_strRawName, "");
    EXPECT_EQ(FindAlbum(1)->m_strName, "(Unassigned)");
    FillDisplayTexts(*FindAlbum(1));
    EXPECT_EQ(FindAlbum(1)->m_astrDisplay[COL_ALBUM], "(Unassigned)");
}

// A buffer that ends at an inaccessible page: a read past its end faults.
class GuardedBuffer {
public:
    // Rounds the size up to whole pages and adds one more as the guard. With 4096-byte pages, 220
    // bytes need 1 + 1 pages and the data starts at 8192 - 4096 - 220 = 3876, ending exactly where
    // the guard begins. An empty string gets the guard page alone, so reading even its first byte
    // faults.
    explicit GuardedBuffer(const std::string& s)
    {
        m_nPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        m_nSize = ((s.size() + m_nPage - 1) / m_nPage + 1) * m_nPage;
        m_p = static_cast<char*>(mmap(nullptr, m_nSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(m_p + m_nSize - m_nPage, m_nPage, PROT_NONE);
        m_pData = m_p + m_nSize - m_nPage - s.size();
        std::memcpy(m_pData, s.data(), s.size());
    }
    // Unmapping needs the start of the mapping and its full size, guard page included, not the
    // data pointer inside it.
    ~GuardedBuffer() { munmap(m_p, m_nSize); }
    // Valid only while the buffer object lives, and not null-terminated: the byte after the data
    // is on the guard page.
    const char* Data() const { return m_pData; }

private:
    std::size_t m_nPage, m_nSize;
    char* m_p;
    char* m_pData;
};

TEST_F(FileTest, EveryTruncationIsRefusedWithoutReadingPastTheEnd)
{
    // Two albums and a picture section, so every kind of record is cut.
    std::vector<Row> vecRows{kHarrowdene, {"/a/Music/Quill/01.mp3", "", "Quill Road", 1, "OGG", 20, 96}};
    UseHost(vecRows);
    ASSERT_TRUE(Build(vecRows));
    // The build saved a file without pictures. Setting the header flag, the album's artwork fields
    // and the picture count by hand makes the second save add a picture section.
    g_dwDatabaseFlags = SL2_HEADER_PICTURES;
    const std::string strPicture = m_strDir + "/cover.jpg";
    WriteBytes(strPicture, "not really a picture");
    FindAlbum(1)->m_dwFlags |= AF_ARTWORK;
    FindAlbum(1)->m_strImagePath = strPicture;
    g_lPictureCount = 1;
    ASSERT_TRUE(SaveDatabase(0, m_strDb));
    const std::string strFull = ReadBytes(m_strDb);
    ASSERT_GT(strFull.size(), 200u);
    ASSERT_TRUE(Load());
    const std::string strBytes = "not really a picture";
    // The picture's bytes come back exactly as they were in the file, so the text need not be a
    // real image.
    EXPECT_EQ(FindAlbum(1)->m_hGlobalThumbnail, std::vector<unsigned char>(strBytes.begin(), strBytes.end()));
    EXPECT_EQ(FindAlbum(1)->m_dwImageSize, strBytes.size());

    // Runs through every proper prefix, from the empty file to one byte short; the full length is
    // left out because it loads.
    for (std::size_t n = 0; n < strFull.size(); ++n) {
        const std::string strCut = strFull.substr(0, n);
        m_vecMessages.clear();
        // Reading past the cut in a std::string could go unnoticed; here it stops the test at
        // once.
        GuardedBuffer buffer(strCut);
        std::string strJson;
        EXPECT_FALSE(DumpDatabaseBuffer(buffer.Data(), static_cast<std::uint32_t>(n), m_strDb, strJson)) << n;
        ASSERT_EQ(m_vecMessages.size(), 1u) << n;
        EXPECT_NE(m_vecMessages[0].strText.find("(DWORD)lLength <= m_dwFileRemaining"), std::string::npos) << n;

        // The same cut again through the file and the real load, which must fail at the same
        // length check.
        WriteBytes(m_strDb, strCut);
        m_vecMessages.clear();
        EXPECT_FALSE(Load()) << n;
        ASSERT_EQ(m_vecMessages.size(), 1u) << n;
        EXPECT_NE(m_vecMessages[0].strText.find("(DWORD)lLength <= m_dwFileRemaining"), std::string::npos) << n;
    }
}

TEST_F(FileTest, HugeCountsAreRefusedBeforeAllocating)
{
    const std::string strFull = WorkedExample();
    struct Case {
        const char* szWhat;
        std::size_t nOffset;
    };
    // Offsets in WorkedExample: 16 is the fifth header number, 40 and 82 are text lengths, 147 and
    // 212 are the counts in front of id lists.
    const Case cases[] = {
        {"track count", 16},
        {"path length", 40},
        {"album name length", 82},
        {"track id count", 147},
        {"album id count", 212},
    };
    UseHost({kHarrowdene});
    for (const Case& c : cases) {
        std::string s = strFull;
        // As an unsigned number this is 4294967295. At offset 82, for instance, only 220 - 86 =
        // 134 bytes follow, so the length check has to refuse it before memory is reserved.
        s.replace(c.nOffset, 4, "\xFF\xFF\xFF\xFF");
        m_vecMessages.clear();
        GuardedBuffer buffer(s);
        std::string strJson;
        EXPECT_FALSE(DumpDatabaseBuffer(buffer.Data(), static_cast<std::uint32_t>(s.size()), m_strDb, strJson))
            << c.szWhat;
        ASSERT_EQ(m_vecMessages.size(), 1u) << c.szWhat;
        EXPECT_NE(m_vecMessages[0].strText.find("(DWORD)lLength <= m_dwFileRemaining"), std::string::npos)
            << c.szWhat;
        WriteBytes(m_strDb, s);
        EXPECT_FALSE(Load()) << c.szWhat;
    }
}

TEST_F(FileTest, DamagedLinksFailTheLoad)
{
    struct Case {
        const char* szWhat;
        std::size_t nOffset;
        std::uint32_t nValue;
        const char* szReport;
    };
    // 151 is the album's only track id and 216 the artist's only album id. Id 0 is refused by
    // itself, while 9 is a possible id that no record has. The last column is the part of the
    // failed condition expected in the message.
    const Case cases[] = {
        {"track id 0 in an album", 151, 0, "*plId"},
        {"unknown track id", 151, 9, "pTrack"},
        {"unknown album id in an artist", 216, 9, "pAlbum"},
    };
    UseHost({kHarrowdene});
    for (const Case& c : cases) {
        std::string s = WorkedExample();
        std::string strValue;
        Num(strValue, c.nValue);
        s.replace(c.nOffset, 4, strValue);
        WriteBytes(m_strDb, s);
        m_vecMessages.clear();
        EXPECT_FALSE(Load()) << c.szWhat;
        ASSERT_EQ(m_vecMessages.size(), 1u) << c.szWhat;
        EXPECT_NE(m_vecMessages[0].strText.find(c.szReport), std::string::npos) << m_vecMessages[0].strText;
    }
}

TEST_F(FileTest, RecordsClaimedTwiceFailTheLoad)
{
    const std::vector<Row> vecRows{{"/m/x/1.mp3", "Tobin Marrowby", "X", 1}, {"/m/y/1.mp3", "The Quillers", "Y", 1}};
    UseHost(vecRows);
    ASSERT_TRUE(Build(vecRows));
    // Build fills the tables from the listing; the load is needed for the second album's offset in
    // the file.
    ASSERT_TRUE(Load());
    const std::uint32_t dwSecondAlbum = FindAlbum(2)->m_dwFileOffset;
    const std::string strFull = ReadBytes(m_strDb);

    struct Case {
        const char* szWhat;
        std::size_t nOffset;
        const char* szReport;
    };
    // The id lies 4 bytes into an album record, after the flags. The file's last 4 bytes are the
    // last artist's only album id, as at 216 of the 220 bytes in WorkedExample.
    const Case cases[] = {
        {"second album record with the first one's id", dwSecondAlbum + 4, "FindAlbum(lId) == 0"},
        {"second artist listing the first artist's album", strFull.size() - 4, "pAlbum->m_pArtist == 0"},
    };
    for (const Case& c : cases) {
        std::string s = strFull;
        // The length is given because the literal holds zero bytes; taken as a plain C string it
        // would end after the first byte and shorten the file.
        s.replace(c.nOffset, 4, std::string("\x01\x00\x00\x00", 4));
        WriteBytes(m_strDb, s);
        m_vecMessages.clear();
        EXPECT_FALSE(Load()) << c.szWhat;
        ASSERT_EQ(m_vecMessages.size(), 1u) << c.szWhat;
        EXPECT_NE(m_vecMessages[0].strText.find(c.szReport), std::string::npos) << m_vecMessages[0].strText;
        ClearDatabase(true);  // what was read so far goes without touching freed records
    }
}

TEST_F(FileTest, PathsThatAreNotUtf8BuildAndLoad)
{
    // Paths are bytes to the file system, so this one must come through unchanged although E9
    // followed by a slash is not valid UTF-8. The album tag below spells the same letter correctly
    // as C3 A9.
    const std::string strPath = "/a/Music/Caf\xE9/01.mp3";  // Latin-1 byte
    UseHost({{strPath, "Tobin Marrowby", "Caf\xC3\xA9", 1, "MP3", 10, 128}});
    ASSERT_TRUE(DatabaseWorker(DBW_BUILD)) << ::testing::PrintToString(Messages());
    ASSERT_NE(FindTrack(1), nullptr);
    EXPECT_EQ(FindTrack(1)->m_strFilename, strPath);
    EXPECT_EQ(FindAlbum(1)->m_strAlbumPath, "/a/Music/Caf\xE9");
    std::string strJson;
    ASSERT_TRUE(DumpDatabase(m_strDb, strJson));
    // Such a path is dumped as hex digits under a key of its own; "436166e9" is "Caf" and the E9
    // byte.
    EXPECT_NE(strJson.find("\"path_hex\": \"2f612f4d757369632f436166e92f30312e6d7033\""), std::string::npos)
        << strJson;
}

TEST_F(FileTest, DumpShowsRecordsWithOffsets)
{
    UseHost({kHarrowdene});
    ASSERT_TRUE(DatabaseWorker(DBW_BUILD));
    std::string strJson;
    ASSERT_TRUE(DumpDatabase(m_strDb, strJson));
    // Pieces of the dump, each searched for on its own, so the layout between them is free. The
    // values are those of WorkedExample: 0x0001600D is 90125, and the records start at 32, 74 and
    // 182. Both names appear although the file stores only one, because flag 1 says they are
    // equal.
    const char* szExpected[] = {
        "\"header\": {\"magic1\": 90125, \"magic2\": 696969, \"version\": 2, \"flags\": 0, \"tracks\": 1, "
        "\"albums\": 1, \"artists\": 1, \"pictures\": 0}",
        "{\"offset\": 32, \"flags\": 0, \"id\": 1, \"path\": \"/a/Music/Harrowdene/01.mp3\", \"album\": 1}",
        "{\"offset\": 74, \"flags\": 1, \"id\": 1, \"raw_name\": \"Harrowdene\", \"name\": \"Harrowdene\", "
        "\"type\": \"MP3\", \"artist\": 1, \"genre\": \"(Unassigned)\", \"duration\": 300, \"min_bitrate\": 192, "
        "\"max_bitrate\": 192, \"year\": 0, \"rank\": 0, \"new_date\": 0, \"tracks\": [1], "
        "\"album_path\": \"/a/Music/Harrowdene\", \"image_path\": \"\"}",
        "{\"offset\": 182, \"flags\": 1, \"id\": 1, \"raw_name\": \"Tobin Marrowby\", \"name\": \"Tobin Marrowby\", "
        "\"complete\": 0, \"albums\": [1]}",
        "\"trailing_bytes\": 0",
    };
    for (const char* sz : szExpected)
        EXPECT_NE(strJson.find(sz), std::string::npos) << sz << "\n" << strJson;
}

} // namespace
