#pragma once
// The activity log's writing side: one process-wide log of long operations
// (build, load, save, filters, artwork, picture loading). Callable from any
// thread; at most one long operation writes at a time. Lines go to a sink:
// the log pane in the program, a printer in the tools, a recorder in tests.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ILogSink {
public:
    virtual ~ILogSink() = default;
    // A new row from the line text "time\tprogress\tdescription" (split at
    // TABs, empty pieces skipped, piece i into column i).
    virtual void AddLine(const std::string& strLine) = 0;
    // Column 1 of the row most recently added.
    virtual void SetProgressText(const std::string& strText) = 0;
};

// The sink in use (null: lines are dropped). Returns the previous one.
ILogSink* SetLogSink(ILogSink* pSink);

// Restarts the clock of the time column.
void LogStart();
void LogIndent();
// Never below 0.
void LogOutdent();
// One line: printf-style description, indented 4 blanks per level.
void Log(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
// Progress of the latest line as a truncated percentage; written only when
// it changes (never 0, the value after a new line). A total of 0 or less
// writes nothing.
void LogProgress(std::int64_t nDone, std::int64_t nTotal);

std::int32_t LogIndentLevel();

// The columns of a line text: split at TABs, empty pieces skipped, pieces
// past the third dropped.
std::array<std::string, 3> SplitLogLine(const std::string& strLine);

// Replaces the millisecond clock (tests); null restores the steady clock.
void SetLogClock(std::function<std::int64_t()> fnClock);

// A sink that keeps the rows as columns (tests, the tools).
class CLogRecorder : public ILogSink {
public:
    void AddLine(const std::string& strLine) override;
    void SetProgressText(const std::string& strText) override;

    std::vector<std::array<std::string, 3>> m_vecRows;
    std::vector<std::string> m_vecProgressWrites;  // every progress write, in order
    // Descriptions only, with their indent.
    std::vector<std::string> Descriptions() const;
};
