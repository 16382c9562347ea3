// The MPD host against a scripted server that misbehaves: every loop ends
// by progress, every command by its deadline, and each fault gives one clear
// message (or, for a picture, no picture and one log line).
#include "FakeMpd.h"

#include "host/mpd/MpdHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Measures on the steady clock, so a change of the system time cannot upset the time limits the
// tests check.
double Seconds(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A failed parse is recorded as a test failure but does not stop the function. Errors from
// OpenMpdHost go on to the caller as exceptions, which the greeting test relies on. A timeout of
// 1000 is what shows up in the expected messages as "within 1 s".
MJHostPtr OpenFake(const CFakeMpd& fake, unsigned nTimeoutMs = 2000)
{
    MpdAddress address;
    std::string strError;
    EXPECT_TRUE(ParseMpdAddress(fake.Address(), address, strError)) << strError;
    address.nTimeoutMs = nTimeoutMs;
    return OpenMpdHost(address);
}

// The window "START:END" of a search command line.
bool WindowOf(const std::string& strCommand, unsigned& nStart, unsigned& nEnd)
{
    // " window " is 8 characters long, so n + 8 is the first digit: "window 2:4" gives nStart 2
    // and nEnd 4. A command without a window, or with only one number, returns false.
    const std::size_t n = strCommand.find(" window ");
    return n != std::string::npos && std::sscanf(strCommand.c_str() + n + 8, "%u:%u", &nStart, &nEnd) == 2;
}

// A search that lists songs 0..nSongs-1 as MPD would.
bool AnswerSearch(CFakeMpd::CClient& client, const std::string& strCommand, unsigned nSongs = 3)
{
    unsigned nStart = 0, nEnd = 0;
    if (strCommand.compare(0, 7, "search ") != 0 || !WindowOf(strCommand, nStart, nEnd))
        return false;
    // With 3 songs, window 2:4 is cut to 2:3 and sends one song. A window that starts past the
    // end, such as 4:6, becomes 4:3; the comparison below then sends no song, where the unsigned
    // subtraction would wrap to a huge count.
    nEnd = std::min(nEnd, nSongs);
    client.Send(CFakeMpd::Songs(nStart, nStart < nEnd ? nEnd - nStart : 0) + "OK\n");
    return true;
}

// Counts the commands that begin with strPrefix. Callers pass the space after the command name
// too, so that a longer name with the same beginning is not counted.
int Count(const std::vector<std::string>& vecCommands, const std::string& strPrefix)
{
    int n = 0;
    for (const std::string& s : vecCommands)
        n += s.compare(0, strPrefix.size(), strPrefix) == 0 ? 1 : 0;
    return n;
}

// Collects the host's log lines for as long as it lives. The callback holds this object's address,
// so the destructor has to put an empty one in its place before the members go. The mutex allows
// for lines that arrive on another thread than the test's.
class CLogLines {
public:
    CLogLines()
    {
        MpdSetLog([this](const std::string& s) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_vecLines.push_back(s);
        });
    }
    ~CLogLines() { MpdSetLog({}); }
    // Returns a copy made under the lock, so the caller can look through it while more lines come
    // in.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecLines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_vecLines;
};

// Waits until the test ends the connection (a server that stops answering).
void Stall(CFakeMpd::CClient& client)
{
    // At most 100 waits of 100 ms, about 10 s. The tests that use this set limits below 10 s, so
    // they pass only if the host gives up first, not because the stall ran out.
    for (int i = 0; i < 100 && !client.Gone(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

} // namespace

// In the first case the server sends 5 songs for window 0:2, more than were asked for. In the
// second, window 0:2 is answered properly, but 2:4 brings songs 0 and 1 again. A host that only
// waited for an empty answer would ask for ever in both.
TEST(MpdHostileTest, SearchWindowsEndByProgress)
{
    struct Case {
        const char* pszName;
        // The songs the server sends for the window asked.
        std::function<std::string(unsigned nStart, unsigned nEnd)> fnSongs;
        const char* pszMessage;
    };
    const Case cases[] = {
        {"ignores the window", [](unsigned, unsigned) { return CFakeMpd::Songs(0, 5); },
         "ignored the search window 0:2"},
        {"sends the first window again", [](unsigned nStart, unsigned nEnd) { return CFakeMpd::Songs(0, nEnd - nStart); },
         "sent no new song in the search window 2:4"},
    };
    // With windows of two songs the second one, 2:4, is reached after a single answer. The setting
    // takes no host argument and outlasts this test's hosts, so it is set again at the end for the
    // tests that follow.
    MpdSetSearchWindow(2, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CFakeMpd fake([&](CFakeMpd::CClient& client, const std::string& strCommand) {
            unsigned nStart = 0, nEnd = 0;
            if (strCommand.compare(0, 7, "search ") != 0 || !WindowOf(strCommand, nStart, nEnd))
                return false;
            client.Send(c.fnSongs(nStart, nEnd) + "OK\n");
            return true;
        });
        MJHostPtr pHost = OpenFake(fake);
        try {
            HostSearch(pHost, "");
            ADD_FAILURE() << "the search ended without an error";
        } catch (const HostError& e) {
            EXPECT_NE(std::string(e.what()).find("MPD at " + fake.Address() + " " + c.pszMessage), std::string::npos)
                << e.what();
        }
        // The repeated window needs two searches to show itself, 0:2 and 2:4, and the ignored one
        // shows at the first. A third search would mean the host went on after the problem was
        // plain.
        EXPECT_LE(Count(fake.Commands(), "search "), 2);
    }
    MpdSetSearchWindow(1000, true);
}

// Each case gives the same answer whatever offset the host asks for, and each has to stop for its
// own reason, named in pszLog. Followed to the end, the first would take 100000 answers, and the
// last 156250 answers of 64 bytes at 20 ms each, over 50 minutes.
TEST(MpdHostileTest, PictureAnswersAreBounded)
{
    struct Case {
        const char* pszName;
        std::size_t nSize;    // announced
        std::size_t nChunk;   // bytes sent per answer
        int nDelayMs;         // before each answer
        const char* pszLog;
    };
    const Case cases[] = {
        {"one byte per answer", 100000, 1, 0, "sent 1 bytes at offset 0, fewer than MPD sends"},
        {"no bytes", 1000, 0, 0, "the answer at offset 0 added no bytes"},
        {"more than announced", 100, 200, 0, "sent more bytes than the size it announced (100)"},
        {"over the cap", 40u * 1024 * 1024, 64, 0, "the picture is over 32 MiB"},
        {"slow small chunks", 10000000, 64, 20, "did not send the whole picture within 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CFakeMpd fake([&](CFakeMpd::CClient& client, const std::string& strCommand) {
            if (AnswerSearch(client, strCommand))
                return true;
            if (strCommand.compare(0, 9, "albumart ") != 0)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(c.nDelayMs));
            // The shape of an MPD binary answer: the full size, the length of this chunk, the raw
            // bytes, a newline and OK. The newline after the bytes is not counted in the chunk
            // length.
            client.Send("size: " + std::to_string(c.nSize) + "\nbinary: " + std::to_string(c.nChunk) + "\n" +
                        std::string(c.nChunk, 'x') + "\nOK\n");
            return true;
        });
        // Declared before the host and file handles, so those are released first and the log
        // callback is still in place while they go.
        CLogLines log;
        MJHostPtr pHost = OpenFake(fake, 1000);
        MJFilePtr pFile = HostGetFileByName(pHost, "Folder 0/Track 1.flac");
        ASSERT_TRUE(pFile);
        const auto t0 = Clock::now();
        EXPECT_EQ(FileGetImageFile(pFile, 1), "");
        EXPECT_LT(Seconds(t0), 3.0);
        // The slow case sets this limit: one answer per 20 ms makes at most about 50 within the 1
        // s deadline, and 60 leaves some room.
        EXPECT_LE(Count(fake.Commands(), "albumart "), 60);
        const std::vector<std::string> vecLines = log.Lines();
        // ASSERT rather than EXPECT, because the next lines read vecLines[0], which does not exist
        // if nothing was logged.
        ASSERT_EQ(vecLines.size(), 1u);
        EXPECT_NE(vecLines[0].find("Folder 0/Track 1.flac"), std::string::npos) << vecLines[0];
        EXPECT_NE(vecLines[0].find(c.pszLog), std::string::npos) << vecLines[0];
        // Asked once: the failure holds until the next listing.
        EXPECT_EQ(FileGetImageFile(pFile, 1), "");
        EXPECT_EQ(log.Lines().size(), 1u);
    }
}

TEST(MpdHostileTest, ServerThatStopsAnsweringMeetsTheDeadline)
{
    CFakeMpd fake([](CFakeMpd::CClient& client, const std::string& strCommand) {
        // Has to come before AnswerSearch, which would answer this search properly as well.
        if (strCommand.compare(0, 7, "search ") == 0 && strCommand.find("Nothing") != std::string::npos) {
            // Trickles song lines a byte at a time for ever: each read is quick.
            const std::string strSongs = CFakeMpd::Songs(0, 1000);
            // The index wraps round, so the song text starts again when it runs out. With a byte
            // every 100 ms no single read comes near 1 s; only a deadline for the whole command
            // can end this. The loop stops when the client has gone or a send fails.
            for (std::size_t i = 0; !client.Gone() && client.Send(strSongs.substr(i % strSongs.size(), 1)); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return true;
        }
        if (AnswerSearch(client, strCommand))
            return true;
        // Both ways of asking for a picture stall, so the host cannot get a cover by turning from
        // one to the other.
        if (strCommand.compare(0, 9, "albumart ") == 0 || strCommand.compare(0, 12, "readpicture ") == 0) {
            Stall(client);
            return true;
        }
        return false;
    });
    MJHostPtr pHost = OpenFake(fake, 1000);
    auto t0 = Clock::now();
    try {
        HostSearch(pHost, "(title == \"Nothing\")");
        ADD_FAILURE() << "the search ended without an error";
    } catch (const HostError& e) {
        EXPECT_EQ(std::string(e.what()), "MPD at " + fake.Address() + " did not answer search within 1 s");
    }
    EXPECT_LT(Seconds(t0), 4.0);

    // A cover that does not come is no cover, with one log line.
    CLogLines log;
    MJFilePtr pFile = HostGetFileByName(pHost, "Folder 0/Track 2.flac");
    ASSERT_TRUE(pFile);
    t0 = Clock::now();
    // Two files are prefetched and one is then asked for twice, all against the same silent
    // server. Together they may leave only one log line, so a failure already met must not be
    // reported again by the later calls.
    std::vector<MJFilePtr> vecFiles{pFile, HostGetFileByName(pHost, "Folder 0/Track 1.flac")};
    FilesPrefetchImages(vecFiles);
    EXPECT_EQ(FileGetImageFile(pFile, 1), "");
    EXPECT_EQ(FileGetImageFile(pFile, 2), "");
    EXPECT_LT(Seconds(t0), 8.0);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("no answer within 1 s"), std::string::npos) << log.Lines()[0];
}

// A server that greets and then answers nothing: the deadline ends the
// wait, and the message says so (not that the server closed the connection,
// which is the watchdog's doing).
TEST(MpdHostileTest, AGreetingWithoutAnswersSaysItDidNotAnswer)
{
    CFakeMpd fake([](CFakeMpd::CClient& client, const std::string&) {
        Stall(client);
        return true;
    });
    const auto t0 = Clock::now();
    try {
        OpenFake(fake, 1000);
        ADD_FAILURE() << "opened";
    } catch (const HostError& e) {
        // The whole text is compared, so binarylimit has to be the command the host is waiting on
        // when the deadline passes during opening.
        EXPECT_EQ(std::string(e.what()), "MPD at " + fake.Address() + " did not answer binarylimit within 1 s");
    }
    EXPECT_LT(Seconds(t0), 4.0);
}

// The first case sends complete lines, one of which is not in the "name: value" form. The second
// stops in the middle: the search ends inside a title, and the picture announces 1000 bytes but
// delivers 10.
TEST(MpdHostileTest, BrokenAnswersGiveOneClearMessage)
{
    struct Case {
        const char* pszName;
        const char* pszSearch;    // answer to a search for "Broken"
        const char* pszAlbumArt;  // answer to albumart, then the connection drops
        const char* pszError;
        const char* pszLog;
    };
    const Case cases[] = {
        {"a line without a colon", "file: a.flac\nthis line has no colon\nOK\n", "size: 10\nno colon here\n",
         "sent an answer to search that breaks the protocol", "sent an answer to albumart that breaks the protocol"},
        {"dropped mid-answer", "file: a.flac\nTitle: Bro", "size: 1000\nbinary: 1000\nxxxxxxxxxx",
         "Lost the connection to MPD at", "the server closed the connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CFakeMpd fake([&](CFakeMpd::CClient& client, const std::string& strCommand) {
            if (strCommand.compare(0, 7, "search ") == 0 && strCommand.find("Broken") != std::string::npos) {
                client.Send(c.pszSearch);
                // Closing at once lets the host see the end of the stream, so the dropped answer
                // is told apart from one that is merely late.
                client.Close();
                return true;
            }
            if (AnswerSearch(client, strCommand))
                return true;
            if (strCommand.compare(0, 9, "albumart ") == 0) {
                client.Send(c.pszAlbumArt);
                client.Close();
                return true;
            }
            return false;
        });
        MJHostPtr pHost = OpenFake(fake);
        try {
            HostSearch(pHost, "(title == \"Broken\")");
            ADD_FAILURE() << "the search ended without an error";
        } catch (const HostError& e) {
            EXPECT_NE(std::string(e.what()).find(c.pszError), std::string::npos) << e.what();
            // The message for a lost connection must also name the command that was under way.
            EXPECT_NE(std::string(e.what()).find("search"), std::string::npos) << e.what();
        }
        CLogLines log;
        // The server has closed the connection used for the failed search, so this lookup also
        // shows that the host can carry on over another one.
        MJFilePtr pFile = HostGetFileByName(pHost, "Folder 0/Track 0.flac");
        ASSERT_TRUE(pFile);
        EXPECT_EQ(FileGetImageFile(pFile, 1), "");
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].find(c.pszLog), std::string::npos) << log.Lines()[0];
        // Leaves room for one more try after the connection drops, but not for a retry loop.
        EXPECT_LE(Count(fake.Commands(), "albumart "), 2);
    }
}

TEST(MpdHostileTest, LiveTrackValuesNeverHoldTheCaller)
{
    CFakeMpd fake([](CFakeMpd::CClient& client, const std::string& strCommand) {
        if (AnswerSearch(client, strCommand))
            return true;
        // rfind with position 0 can match only at the start, so this is a plain "begins with"
        // test.
        const bool bComments = strCommand.rfind("readcomments ", 0) == 0;
        if (!bComments && strCommand.rfind("sticker \"list\" ", 0) != 0)
            return false;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        client.Send(bComments ? "COMMENT: played at the harbour\nOK\n" : "sticker: rating=8\nOK\n");
        return true;
    });
    MJHostPtr pHost = OpenFake(fake);
    MJFilePtr pFile = HostGetFileByName(pHost, "Folder 0/Track 1.flac");
    ASSERT_TRUE(pFile);
    MpdStartLive(pHost);
    // A moment's wait, then nothing yet; the answer is there on a later call.
    auto t0 = Clock::now();
    EXPECT_EQ(FileGetComment(pFile), "");
    EXPECT_EQ(FileGetRating(pFile), 0);
    // The server takes 1 s for either answer, so two calls that together stay under 0.8 s cannot
    // have waited for even one of them.
    EXPECT_LT(Seconds(t0), 0.8);
    t0 = Clock::now();
    std::string strComment;
    std::int32_t nRating = 0;
    // Asks until both values are there, for 5 s at most. If one does not come, the loop still ends
    // and the checks below report it.
    while (Seconds(t0) < 5 && (strComment.empty() || nRating == 0)) {
        strComment = FileGetComment(pFile);
        nRating = FileGetRating(pFile);
    }
    EXPECT_EQ(strComment, "played at the harbour");
    EXPECT_EQ(nRating, 4);  // ten steps on MPD's side, five stars here
    // Read once: later calls answer at once without asking again.
    const int nAsked = Count(fake.Commands(), "readcomments ");
    EXPECT_EQ(FileGetComment(pFile), "played at the harbour");
    EXPECT_EQ(Count(fake.Commands(), "readcomments "), nAsked);
}
