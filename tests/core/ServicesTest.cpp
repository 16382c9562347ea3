/*
 * Checks the general helpers: duration texts, formatted message boxes, assertion reports and the
 * list of artist first names. Message boxes never wait for a user here, because a recorder object
 * takes the requests while it lives and returns a preset answer. A test creates the recorder
 * first, calls the helper and then inspects text, caption and type. The first-names tests also
 * write their input into a temporary configuration folder.
 */
#include "platform/FileSystem.h"
#include "core/Services.h"
#include "support/MessageRecorder.h"
#include "support/TempConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

TEST(Services, FormatDuration)
{
    struct Row {
        unsigned long nSeconds;
        int nStyle;
        const char* szText;
    };
    // Style 1 leaves out units that are zero and ends each unit with a space, so 3605 gives "1h 5s
    // " and 0 gives nothing. Styles 0 and 2 give padded clock text whose hours may outgrow two
    // digits: 4000000000 is 1111111 hours and 400 seconds, hence 06:40. That value exceeds a
    // signed 32-bit integer.
    const Row rows[] = {
        {0, 1, ""},
        {59, 1, "59s "},
        {60, 1, "1m "},
        {3600, 1, "1h "},
        {3725, 1, "1h 2m 5s "},
        {3605, 1, "1h 5s "},
        {360000, 1, "100h "},
        {0, 0, "00:00:00"},
        {59, 0, "00:00:59"},
        {3725, 2, "01:02:05"},
        {360000, 0, "100:00:00"},
        {86399, 0, "23:59:59"},
        {4000000000ul, 0, "1111111:06:40"},
    };
    for (const Row& row : rows) {
        // The old content shows that the output is replaced, not appended to; the row expecting an
        // empty text depends on this.
        std::string str = "junk";
        FormatDuration(row.nSeconds, str, row.nStyle);
        EXPECT_EQ(str, row.szText) << row.nSeconds << " style " << row.nStyle;
    }
}

TEST(Services, ShowMessageFormatsAndStaysBelow512Bytes)
{
    // IDNO is the recorder's answer, and ShowMessage has to hand it back unchanged.
    CMessageRecorder recorder(MessageBox::IDNO);
    EXPECT_EQ(ShowMessage(MessageBox::MB_YESNO | MessageBox::MB_ICONEXCLAMATION, "Delete %d albums of '%s'?", 3,
                          "Abba"),
              MessageBox::IDNO);
    ASSERT_EQ(recorder.Count(), 1u);
    MessageBox::Request r = recorder.Requests()[0];
    EXPECT_EQ(r.strCaption, "Sleevery 2.0");
    EXPECT_EQ(r.strText, "Delete 3 albums of 'Abba'?");
    EXPECT_EQ(r.nType, MessageBox::MB_YESNO | MessageBox::MB_ICONEXCLAMATION);

    const std::string strLong(600, 'x');
    ShowMessage(MessageBox::MB_OK, "%s", strLong.c_str());
    EXPECT_EQ(recorder.LastText(), std::string(511, 'x'));

    // A cut never leaves half a character behind: 255 two-byte letters and
    // a third of another make 511 bytes.
    std::string strWide;
    for (int i = 0; i < 300; ++i)
        strWide += "ä";
    ShowMessage(MessageBox::MB_OK, "x%s", strWide.c_str());
    EXPECT_EQ(recorder.LastText().size(), 511u);
    // Without the leading x, byte 511 would be the first half of the 256th letter. That half is
    // dropped, leaving 255 letters or 510 bytes.
    ShowMessage(MessageBox::MB_OK, "%s", strWide.c_str());
    EXPECT_EQ(recorder.LastText().size(), 510u);
    EXPECT_EQ(recorder.LastText().substr(0, 4), "ää");
}

TEST(Services, AssertReportNoContinues)
{
    CMessageRecorder recorder(MessageBox::IDNO);
    AssertReport("PaneOverview.cpp", 123, "m_pfntCombo");
    ASSERT_EQ(recorder.Count(), 1u);
    const MessageBox::Request r = recorder.Requests()[0];
    char szExe[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
    ASSERT_GT(n, 0);
    const std::string strExe(szExe, static_cast<std::size_t>(n));
    EXPECT_EQ(r.strText, "Assertion Failed!\n\n\nm_pfntCombo\n\n\nProgram: " + strExe +
                             "\nFile: PaneOverview.cpp\nLine: 123\n\n\n"
                             "Press YES to abort the application or NO to continue");
    EXPECT_EQ(r.strCaption, "Sleevery 2.0");
    EXPECT_EQ(r.nType, MessageBox::MB_YESNO | MessageBox::MB_ICONSTOP);

    bool bReached = false;
    // The false condition brings up a second box with the expression's own source text. The
    // recorder answers NO, so control comes back to the next line.
    SLEEVERY_ASSERT(1 + 1 == 3);
    bReached = true;
    EXPECT_TRUE(bReached);
    EXPECT_EQ(recorder.Count(), 2u);
    EXPECT_NE(recorder.LastText().find("\n1 + 1 == 3\n"), std::string::npos);
}

TEST(ServicesDeathTest, AssertReportYesEndsTheProcessWithZero)
{
    // The threadsafe style runs the death test in a freshly started copy of the test program
    // instead of just forking this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The answer YES must end the process with code 0. Should AssertReport return instead, code 3
    // would make the test fail.
    EXPECT_EXIT(
        {
            CMessageRecorder recorder(MessageBox::IDYES);
            AssertReport("Module.cpp", 7, "pMJPlayback != 0");
            std::_Exit(3);  // not reached
        },
        ::testing::ExitedWithCode(0), "");
}

class FirstNamesTest : public ::testing::Test {
protected:
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a string.
    std::string Write(const std::string& strText)
    {
        const std::string strPath = m_config.Dir() + "/first names.txt";
        EXPECT_TRUE(FileSystem::WriteFileAtomic(strPath, strText));
        return strPath;
    }
    CTempConfig m_config;
    CMessageRecorder m_recorder;
};

TEST_F(FirstNamesTest, OneNamePerLineUpperCased)
{
    std::set<std::string> set{"OLD"};
    // The set is replaced, so OLD disappears. The comment and the blank line are skipped, and
    // "john" and "John  " fall together once trimmed and upper-cased.
    LoadArtistFirstNames(Write("john\n# a comment\n\nJohn  \n"), set);
    EXPECT_EQ(set, std::set<std::string>{"JOHN"});

    // Both ; and # start a comment, and CRLF endings are accepted. Trailing blanks and tabs go but
    // leading ones stay, as "  ELVIS" shows. The last line counts without a line break, and
    // upper-casing reaches beyond ASCII: ß becomes SS.
    LoadArtistFirstNames(Write("; list\r\nBjörk\r\n  Elvis\r\nmarc\t\r\n#x\nstraße"), set);
    EXPECT_EQ(set, (std::set<std::string>{"BJÖRK", "  ELVIS", "MARC", "STRASSE"}));
    EXPECT_EQ(m_recorder.Count(), 0u);
}

TEST_F(FirstNamesTest, EmptyPathAndMissingFile)
{
    std::set<std::string> set{"OLD"};
    // An empty path means no list is configured: the set is emptied and no message appears.
    LoadArtistFirstNames("", set);
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(m_recorder.Count(), 0u);

    set = {"OLD"};
    const std::string strMissing = m_config.Dir() + "/none.txt";
    // A path that cannot be opened empties the set too, but is reported with the system's error
    // text.
    LoadArtistFirstNames(strMissing, set);
    EXPECT_TRUE(set.empty());
    ASSERT_EQ(m_recorder.Count(), 1u);
    EXPECT_EQ(m_recorder.LastText(),
              "Could not open the artist first names file '" + strMissing + "'! (No such file or directory)");
    EXPECT_EQ(m_recorder.Requests()[0].nType, MessageBox::MB_ICONEXCLAMATION);

    LoadArtistFirstNames(m_config.Dir(), set);  // a folder is no file
    EXPECT_EQ(m_recorder.Count(), 2u);
}

} // namespace
