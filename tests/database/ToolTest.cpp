// sleevery-db run as a program.

#include "support/ClosedPort.h"
#include "DatabaseFixture.h"

#include "database/Records.h"
#include "support/BombPictures.h"


#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Fixture that starts the built sleevery-db as its own process and checks exit code, standard
// output and standard error, as a user's shell would see them.
class ToolTest : public DatabaseTest {
protected:
    struct Result {
        // Stays -1 unless the program ends normally, so a crash never equals an expected exit
        // code.
        int nExit = -1;
        std::string strOut;
        std::string strErr;
    };
    // strShell: commands for the shell before the tool starts.
    Result Run(const std::string& strArgs, const std::string& strShell = "")
    {
        const char* szBin = std::getenv("SLEEVERY_TEST_BIN");
        // The directory of the program comes from the environment. Without the variable the
        // current directory is used.
        const std::string strBin = std::string(szBin ? szBin : ".") + "/sleevery-db";
        const std::string strOut = m_strDir + "/out.txt", strErr = m_strDir + "/err.txt";
        // The paths added here are quoted, but strArgs goes into the shell command as it is, so
        // callers have to quote their own paths. strShell goes directly in front and must end with
        // its own separator, such as "; ".
        const std::string strCommand =
            strShell + "'" + strBin + "' " + strArgs + " >'" + strOut + "' 2>'" + strErr + "'";
        const int n = std::system(strCommand.c_str());
        Result r;
        // std::system returns a wait status, not an exit code, so the code has to be extracted,
        // and only after a normal exit.
        r.nExit = WIFEXITED(n) ? WEXITSTATUS(n) : -1;
        // The next Run overwrites both output files, so their contents are copied into the result
        // here.
        r.strOut = ReadBytes(strOut);
        r.strErr = ReadBytes(strErr);
        return r;
    }
    std::string Listing(const std::vector<Row>& vecRows)
    {
        // The file name is the same for each call in a test, so a later listing replaces an
        // earlier one. Run a command before writing the listing for the next.
        const std::string strPath = m_strDir + "/listing.tsv";
        WriteBytes(strPath, MakeListing(vecRows));
        return strPath;
    }
};

TEST_F(ToolTest, BuildDumpSetExport)
{
    const std::string strListing = Listing({{"/a/Music/Harrowdene/01.mp3", "Tobin Marrowby", "Harrowdene", 1, "MP3", 300, 192},
                                            {"/a/Music/Saltings/01.mp3", "The Quillers", "Saltings", 1, "OGG", 60, 96}});
    // Excluding OGG drops Saltings, which gives the "1 out of 2" in the log. Harrowdene is then
    // the only album and has id 1, which the set command below relies on.
    Result r = Run("build --listing '" + strListing + "' --out '" + m_strDb + "' --excluded-types OGG");
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    EXPECT_NE(r.strOut.find("\t \tCreating Database\n"), std::string::npos) << r.strOut;
    EXPECT_NE(r.strOut.find("\t100%\t    Linking tracks to the library\n"), std::string::npos) << r.strOut;
    EXPECT_NE(r.strOut.find("\t \t    Albums excluded - 1 out of 2\n"), std::string::npos) << r.strOut;

    r = Run("dump '" + m_strDb + "'");
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    EXPECT_NE(r.strOut.find("\"albums\": 1"), std::string::npos) << r.strOut;

    r = Run("set '" + m_strDb + "' --listing '" + strListing + "' --album 1 --rank 3 --favourite yes --new 20261218");
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    EXPECT_EQ(r.strOut, "album 1 \"Harrowdene\": rank 3, favourite yes, new yes (20261218)\n");
    // Only album 1 exists. An unknown id is a failure of the run with exit code 1, not a usage
    // error with 2.
    r = Run("set '" + m_strDb + "' --listing '" + strListing + "' --album 7 --rank 1");
    EXPECT_EQ(r.nExit, 1);
    EXPECT_NE(r.strErr.find("no album with id 7"), std::string::npos) << r.strErr;

    const std::string strExport = m_strDir + "/albums.txt";
    r = Run("export '" + m_strDb + "' --listing '" + strListing + "' --out '" + strExport + "'");
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    const std::string strLine = ReadBytes(strExport);
    // Checks the start of the line only. The 300 seconds from the listing appear as 00:05:00, and
    // the missing genre and year as "(Unassigned)" and "No Year".
    EXPECT_EQ(strLine.rfind("Harrowdene\tTobin Marrowby\t1\t00:05:00\t192\t192\t\t(Unassigned)\tNo Year\tMP3\t3\tYes\t", 0), 0u)
        << strLine;
    // The last 21 characters are a tab, the 19 characters of the folder path and the newline.
    EXPECT_EQ(strLine.substr(strLine.size() - 21), "\t/a/Music/Harrowdene\n");
    // The summary goes to standard error. It is matched only up to "written in ", so what follows
    // is left open.
    EXPECT_NE(r.strErr.find("Finished writing to " + strExport + "\n\n1 records written in "), std::string::npos)
        << r.strErr;
}

// --update keeps the marks of the file it replaces and marks albums added
// since as new; --mark-new alone is refused.
TEST_F(ToolTest, BuildUpdateKeepsMarksAndMarksAddedAlbumsNew)
{
    std::vector<Row> vecRows = {{"/a/Music/Harrowdene/01.mp3", "Tobin Marrowby", "Harrowdene", 1, "MP3", 300, 192}};
    Result r = Run("build --listing '" + Listing(vecRows) + "' --out '" + m_strDb + "'");
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    r = Run("set '" + m_strDb + "' --listing '" + Listing(vecRows) + "' --album 1 --rank 7 --favourite yes");
    ASSERT_EQ(r.nExit, 0) << r.strErr;

    // Aldermoor goes in front and also sorts before Harrowdene, so Harrowdene's id moves from 1 to
    // 2. Its marks must follow the album and not the id.
    vecRows.insert(vecRows.begin(), {"/a/Music/Aldermoor/01.mp3", "Ada Brill", "Aldermoor", 1, "MP3", 60, 128});
    // The refusal must leave the existing file alone, since the next run still has to find
    // Harrowdene's marks in it.
    r = Run("build --listing '" + Listing(vecRows) + "' --out '" + m_strDb + "' --mark-new");
    EXPECT_EQ(r.nExit, 2);
    EXPECT_NE(r.strErr.find("--mark-new goes with --preserve"), std::string::npos) << r.strErr;
    // --update preserves and marks new in one option: Harrowdene is the 1 kept, Aldermoor the 1
    // new.
    r = Run("build --listing '" + Listing(vecRows) + "' --out '" + m_strDb + "' --update");
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    EXPECT_NE(r.strOut.find("\t    Albums kept - 1, marked new - 1\n"), std::string::npos) << r.strOut;

    r = Run("dump '" + m_strDb + "'");
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    // Aldermoor sorts first now: id 1, new today; Harrowdene (id 2) keeps its marks.
    const std::string strToday = std::to_string(TodayNewDate());
    // Neighbouring keys are matched as one piece of text, which ties the flags to the id and name
    // of the same album. The check therefore depends on the order in which dump writes its keys.
    EXPECT_NE(r.strOut.find("\"flags\": 5, \"id\": 1, \"raw_name\": \"Aldermoor\""), std::string::npos) << r.strOut;
    EXPECT_NE(r.strOut.find("\"rank\": 0, \"new_date\": " + strToday), std::string::npos) << r.strOut;
    EXPECT_NE(r.strOut.find("\"flags\": 9, \"id\": 2, \"raw_name\": \"Harrowdene\""), std::string::npos) << r.strOut;
    EXPECT_NE(r.strOut.find("\"rank\": 7, \"new_date\": 0"), std::string::npos) << r.strOut;
}

// A build whose database cannot be written (here: a file size limit, as a
// full disk would) exits 1 with the system's reason, and the log does not
// end in "Finished", even though the previous file is still there to load.
TEST_F(ToolTest, BuildThatCannotSaveExitsOne)
{
    std::vector<Row> vecRows;
    // Enough tracks to make the file large. The numbers 1 to 300 divided by 10 give Album 0 to
    // Album 30, and the remainder plus 1 gives track numbers from 1 to 10.
    for (int i = 1; i <= 300; ++i)
        vecRows.push_back({"/a/Music/Album " + std::to_string(i / 10) + "/" + std::to_string(i) + ".mp3", "Tobin Marrowby",
                           "Album " + std::to_string(i / 10), i % 10 + 1, "MP3", 300, 192});
    const std::string strListing = Listing(vecRows);
    Result r = Run("build --listing '" + strListing + "' --out '" + m_strDb + "'");
    ASSERT_EQ(r.nExit, 0) << r.strErr;
    const std::string strOld = ReadBytes(m_strDb);
    // The limit set below is 16 * 512 = 8192 bytes. A first file of more than twice that makes
    // sure the second build cannot fit within it.
    ASSERT_GT(strOld.size(), 16384u);

    // 16 blocks of 512 bytes: room for the log, not for the database.
    r = Run("build --listing '" + strListing + "' --out '" + m_strDb + "'", "trap '' XFSZ; ulimit -f 16; ");
    // Exceeding the limit would normally kill the process with SIGXFSZ. The shell ignores that
    // signal and the program inherits this, so the write fails with an error that the program can
    // report, and it exits by itself.
    EXPECT_EQ(r.nExit, 1) << r.strOut;
    EXPECT_NE(r.strErr.find("Could not write the database '" + m_strDb + "': File too large."), std::string::npos)
        << r.strErr;
    EXPECT_EQ(r.strOut.find("Finished"), std::string::npos) << r.strOut;
    EXPECT_EQ(r.strOut.find("Loading Database"), std::string::npos) << r.strOut;
    // The failed build must leave the previous database unchanged to the last byte.
    EXPECT_EQ(ReadBytes(m_strDb), strOld);
}

// Pictures that claim a huge size in a few bytes are refused from their
// header: the build says so, the album has no cover, and the build's peak
// memory stays within 16 MB of a build with an ordinary cover.
TEST_F(ToolTest, PicturesThatClaimAHugeSizeAreRefusedFromTheirHeader)
{
#ifdef SLEEVERY_SANITIZED
    // Shadow memory grows with what the program touches: only the refusals
    // are checked.
    constexpr bool bMeasure = false;
#else
    constexpr bool bMeasure = true;
#endif
    const char* szBin = std::getenv("SLEEVERY_TEST_BIN");
    const std::string strBin = std::string(szBin ? szBin : ".") + "/sleevery-db";
    // Runs a build of one album whose folder.jpg holds baCover; its exit
    // code, log and peak resident memory (kB).
    auto build = [&](const std::string& strName, const QByteArray& baCover, std::string& strLog) {
        // Album folder, listing, log and database are all named after strName, so the builds of
        // this test do not overwrite each other.
        const std::string strAlbum = m_strDir + "/" + strName;
        ::mkdir(strAlbum.c_str(), 0700);
        WriteBytes(strAlbum + "/folder.jpg", baCover.toStdString());
        const std::string strListing = m_strDir + "/" + strName + ".tsv";
        WriteBytes(strListing, MakeListing({{strAlbum + "/01.mp3", "Tobin Marrowby", strName, 1, "MP3", 300, 192}}));
        const std::string strOut = m_strDir + "/" + strName + ".log";
        // Forked directly instead of going through Run, because wait4 then reports the resource
        // use of just this one process, with no shell in between.
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = ::open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Both output streams go to one log, so the checks need not know which of them a
            // message was written to.
            dup2(fd, 1);
            dup2(fd, 2);
            const std::string strDb = m_strDir + "/" + strName + ".sl2";
            execl(strBin.c_str(), strBin.c_str(), "build", "--listing", strListing.c_str(), "--out", strDb.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit ends the child without running the test program's
            // exit handlers or flushing its copied buffers, and the code 127 makes the parent's
            // check fail.
            _exit(127);
        }
        int nStatus = 0;
        rusage usage{};
        // EXPECT and not ASSERT, since the lambda returns a value and ASSERT works only where the
        // return type is void.
        EXPECT_EQ(wait4(pid, &nStatus, 0, &usage), pid);
        strLog = ReadBytes(strOut);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << strName << "\n" << strLog;
        // ru_maxrss is the peak resident size, given in kilobytes on Linux. The limits below are
        // in the same unit.
        return usage.ru_maxrss;
    };
    std::string strLog;
    // The baseline: an ordinary cover is decoded and counted as an image. Its peak covers what any
    // build needs, so the comparisons below measure only the extra cost of a picture.
    const long nOrdinary = build("Ordinary", PlainJpeg(600, 600), strLog);
    EXPECT_EQ(strLog.find("cannot be decoded"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("Images - 1\n"), std::string::npos) << strLog;

    struct Bomb { const char* szName; QByteArray baBytes; const char* szClaim; };
    const Bomb aBombs[] = {
        {"Progressive", JpegClaiming(40000, 40000, true), "it claims 40000x40000 pixels"},
        {"Baseline", JpegClaiming(40000, 40000, false), "it claims 40000x40000 pixels"},
        // Decodable only at full size, 3.6 GB of pixels.
        {"Png", ZeroPng(30000, 30000), "it claims 30000x30000 pixels"},
        // Within the pixel limit, but its coefficients would take 183 MB.
        {"Scans", JpegClaiming(8000, 8000, true), "it claims 8000x8000 pixels in several scans, whose 183 MB of coefficients"},
    };
    for (const Bomb& b : aBombs) {
        // An empty result would mean that the picture could not be made, and its refusal would
        // then prove nothing about the header.
        ASSERT_FALSE(b.baBytes.isEmpty()) << b.szName;
        // Less than 4 MB in the file itself, so high memory use could only come from decoding.
        ASSERT_LT(b.baBytes.size(), 4 << 20) << b.szName;
        const long nPeak = build(b.szName, b.baBytes, strLog);
        std::printf("%s: peak %ld kB, ordinary cover %ld kB\n", b.szName, nPeak, nOrdinary);
        if (bMeasure) {
            // 16 * 1024 kB is 16 MB above the ordinary build, far less than decoding any of these
            // pictures would take.
            EXPECT_LT(nPeak, nOrdinary + 16 * 1024) << b.szName << ": peak " << nPeak << " kB, ordinary " << nOrdinary;
        }
        EXPECT_NE(strLog.find("Picture cannot be decoded - " + m_strDir + "/" + b.szName + "/folder.jpg: " + b.szClaim),
                  std::string::npos)
            << b.szName << "\n" << strLog;
    }
    // One its header allows costs what it claims, and no more than a
    // picture may (its data is missing, so it is no cover either).
    const long nPeak = build("Allowed", JpegClaiming(6000, 6000, true), strLog);
    // 6000x6000 is 36 million pixels, against 64 million for the refused "Scans" picture. This one
    // passes the header check and may use up to 256 MB more than the ordinary build.
    if (bMeasure) {
        EXPECT_LT(nPeak, nOrdinary + 256 * 1024);
    }
    // The header was accepted, so the log must not contain the refusal, even though no cover
    // results.
    EXPECT_EQ(strLog.find("cannot be decoded"), std::string::npos) << strLog;
}

TEST_F(ToolTest, WrongArgumentsAndRefusedFiles)
{
    struct Case {
        std::string strArgs;
        int nExit;
        std::string strErr;
    };
    // A file that exists but is no database, so dump gets as far as opening it and fails on its
    // contents.
    WriteBytes(m_strDb, "not a database at all, but long enough");
    // Exit code 2 stands for wrong arguments, 1 for a run that failed. Arguments are checked
    // before files are opened, so names such as l.tsv need not exist. 20261340 has the form of a
    // date, but month 13 and day 40.
    const Case cases[] = {
        {"", 2, "Usage: sleevery-db COMMAND"},
        {"frobnicate", 2, "unknown command 'frobnicate'"},
        {"build --out x.sl2", 2, "no host given"},
        {"build --listing", 2, "--listing needs a file"},
        {"build --listing l.tsv", 2, "--out DB.sl2 is required"},
        {"build --listing l.tsv --out x.sl2 --min-tracks many", 2, "--min-tracks needs a whole number"},
        {"build --listing l.tsv --out x.sl2 --bogus", 2, "unknown option --bogus"},
        {"set '" + m_strDb + "' --listing l.tsv --album 1 --rank 11", 2, "--rank needs a number from 0 to 10"},
        {"set '" + m_strDb + "' --listing l.tsv --album 1 --new 20261340", 2, "--new needs today"},
        {"dump", 2, "give exactly one database file"},
        {"dump '" + m_strDb + "'", 1, "Invalid database!"},
        {"dump '" + m_strDir + "/none.sl2'", 1, "Could not open the database"},
        {"build --listing '" + m_strDir + "/none.tsv' --out x.sl2", 1, ""},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.strArgs);
        EXPECT_EQ(r.nExit, c.nExit) << c.strArgs << "\n" << r.strErr;
        EXPECT_NE(r.strErr.find(c.strErr), std::string::npos) << c.strArgs << "\n" << r.strErr;
    }
    // Help that was asked for is a success: exit code 0, and the text goes to standard output, not
    // to standard error as with usage errors.
    for (const char* sz : {"build --help", "dump --help", "set --help", "export --help", "--help"}) {
        const Result r = Run(sz);
        EXPECT_EQ(r.nExit, 0) << sz;
        EXPECT_NE(r.strOut.find("sleevery-db"), std::string::npos) << sz;
    }
}


// A host that is named right but cannot be opened is a failure of the run
// (exit 1 with the host's message), not a usage error.
TEST_F(ToolTest, UnreachableHostIsAFailureNotAUsageError)
{
    const CClosedPort port;
    ASSERT_NE(port.Port(), 0u);
    // The part before the @ is the password. The expected message names the address alone, without
    // it.
    const std::string strMpd = "--mpd 'secret@" + port.Address() + "'";
    const std::string strRefused = "Could not connect to MPD at " + port.Address() + ": ";
    // The file is no valid database, yet set and export are expected to report the refused
    // connection.
    WriteBytes(m_strDb, "not a database at all, but long enough");
    struct Case {
        std::string strArgs;
        int nExit;
        std::string strErr;
    };
    const Case cases[] = {
        {"build " + strMpd + " --out '" + m_strDir + "/x.sl2'", 1, strRefused},
        {"set '" + m_strDb + "' " + strMpd + " --album 1 --rank 3", 1, strRefused},
        {"export '" + m_strDb + "' " + strMpd, 1, strRefused},
        // Wrong host options stay usage errors.
        {"build --mpd 127.0.0.1:notaport --out x.sl2", 2, "--mpd: the MPD port after the host must be"},
        {"build --mpd 127.0.0.1 --listing l.tsv --out x.sl2", 2, "give only one host"},
        {"export '" + m_strDb + "'", 2, "no host given"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.strArgs);
        EXPECT_EQ(r.nExit, c.nExit) << c.strArgs << "\n" << r.strErr;
        EXPECT_NE(r.strErr.find(c.strErr), std::string::npos) << c.strArgs << "\n" << r.strErr;
        // Checked for every case, though it matters for those that pass strMpd: neither the
        // message nor an echo of the arguments may contain the password.
        EXPECT_EQ(r.strErr.find("secret"), std::string::npos) << "the password is never shown: " << r.strErr;
        // A hint to --help suits wrong arguments only. Here the arguments are right and the host
        // is not reachable, so the hint would mislead.
        if (c.nExit == 1) {
            EXPECT_EQ(r.strErr.find("--help"), std::string::npos) << "no usage hint: " << r.strErr;
        }
    }
}

} // namespace
