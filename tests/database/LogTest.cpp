/*
 * Tests the activity log with a clock set by hand: the time column, indentation, progress
 * percentages and the splitting of a line into three columns. Sink, clock and indent level are
 * global, so the fixture installs its own and restores the sink afterwards.
 */
#include "database/ActivityLog.h"

#include <gtest/gtest.h>

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pOld = SetLogSink(&m_log);
        SetLogClock([this] { return m_nNow; });
        // The level may be left over from other code. LogStart comes last because it takes its
        // start time from the clock installed above.
        while (LogIndentLevel() > 0)
            LogOutdent();
        LogStart();
    }
    void TearDown() override
    {
        // The clock function captures this fixture, so it must be removed before the object goes
        // away.
        SetLogClock(nullptr);
        SetLogSink(m_pOld);
    }

    std::int64_t m_nNow = 1000000;
    CLogRecorder m_log;
    ILogSink* m_pOld = nullptr;
};

TEST_F(LogTest, TimeColumnCountsFromLogStartAndDropsTheHour)
{
    struct Case {
        std::int64_t nElapsed;
        const char* szTime;
    };
    // Times are in milliseconds. 59 * 60000 + 59999 is one short of an hour; one more and the
    // column starts again at zero.
    const Case cases[] = {
        {0, "00:00.000"},
        {1250, "00:01.250"},
        {59 * 60000 + 59999, "59:59.999"},
        {61 * 60000, "01:00.000"},     // 61 minutes: the hour is dropped
        {3600000, "00:00.000"},
    };
    for (const Case& c : cases) {
        m_log.m_vecRows.clear();
        m_nNow = 1000000 + c.nElapsed;
        Log("x");
        ASSERT_EQ(m_log.m_vecRows.size(), 1u);
        EXPECT_EQ(m_log.m_vecRows[0][0], c.szTime) << c.nElapsed;
    }
}

TEST_F(LogTest, LineTextHasBlankProgressAndIndentedDescription)
{
    // CLogRecorder keeps lines already split, so a sink of its own is needed to see the raw text
    // with its tabs.
    struct Sink : ILogSink {
        std::vector<std::string> lines;
        void AddLine(const std::string& s) override { lines.push_back(s); }
        void SetProgressText(const std::string&) override {}
    } sink;
    SetLogSink(&sink);
    Log("Reading tracks - %d", 12);
    LogIndent();
    LogIndent();
    Log("Nested");
    LogOutdent();
    LogOutdent();
    LogOutdent();  // at 0 already
    EXPECT_EQ(LogIndentLevel(), 0);
    Log("Back");
    ASSERT_EQ(sink.lines.size(), 3u);
    EXPECT_EQ(sink.lines[0], "00:00.000\t \tReading tracks - 12");
    // Two levels at four spaces each give the eight spaces before the text.
    EXPECT_EQ(sink.lines[1], "00:00.000\t \t        Nested");
    EXPECT_EQ(sink.lines[2], "00:00.000\t \tBack");
}

TEST_F(LogTest, ProgressWritesOnlyChangedPercentages)
{
    Log("Working");
    LogProgress(0, 5);   // equals the reset value: nothing
    LogProgress(1, 3);
    LogProgress(2, 3);
    LogProgress(2, 3);   // unchanged: nothing
    LogProgress(5, 0);   // no total: nothing
    LogProgress(3, 3);
    // Percentages are cut, not rounded: 2 of 3 is 66.
    EXPECT_EQ(m_log.m_vecProgressWrites, (std::vector<std::string>{"33%", "66%", "100%"}));
    EXPECT_EQ(m_log.m_vecRows.back()[1], "100%");

    // A new line resets the remembered percentage.
    Log("Next");
    LogProgress(3, 3);
    EXPECT_EQ(m_log.m_vecRows.back()[1], "100%");
    // The fourth write repeats 100%, which only the reset by the new line allows.
    EXPECT_EQ(m_log.m_vecProgressWrites.size(), 4u);
}

TEST_F(LogTest, SplitSkipsEmptyPiecesAndKeepsThreeColumns)
{
    struct Case {
        const char* szLine;
        std::array<std::string, 3> columns;
    };
    // Because empty pieces are skipped, the progress column has to be a blank rather than nothing:
    // in the last case the text slides into its place.
    const Case cases[] = {
        {"00:01.250\t \tReading tracks - 12", {"00:01.250", " ", "Reading tracks - 12"}},
        {"00:00.000\t \t", {"00:00.000", " ", ""}},
        {"00:00.000\t \t\t\t", {"00:00.000", " ", ""}},                 // description of TABs only
        {"00:00.000\t \ta\tb", {"00:00.000", " ", "a"}},                // fourth piece dropped
        {"00:00.000\t\ta", {"00:00.000", "a", ""}},                     // empty piece skipped
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitLogLine(c.szLine), c.columns) << c.szLine;
}

TEST_F(LogTest, TabInDescriptionSpreadsOverColumns)
{
    // The leading tab makes an empty piece, which is skipped, so the text still lands in the third
    // column.
    Log("%s", "\tspread");
    ASSERT_EQ(m_log.m_vecRows.size(), 1u);
    EXPECT_EQ(m_log.m_vecRows[0][1], " ");
    EXPECT_EQ(m_log.m_vecRows[0][2], "spread");
}

} // namespace
