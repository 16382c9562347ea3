/*
 * Formats log lines and progress percentages and hands them to whichever sink is installed. Log
 * builds one text of time, a blank progress piece and the indented description, which a recorder
 * cuts back into columns with SplitLogLine. LogProgress then overwrites the progress column of the
 * newest row. Sink, start time, indent and last percentage are separate atomics, while the
 * replaceable clock has a mutex.
 */
#include "database/ActivityLog.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::atomic<ILogSink*> g_pSink{nullptr};
std::atomic<std::int64_t> g_nStartTime{0};
std::atomic<std::int32_t> g_nIndent{0};
std::atomic<std::int32_t> g_nLastPercent{0};

std::mutex g_mutexClock;
std::function<std::int64_t()> g_fnClock;

std::int64_t Now()
{
    {
        std::lock_guard lock(g_mutexClock);
        // The clock runs with the mutex held, so it must not call SetLogClock or Log itself.
        if (g_fnClock)
            return g_fnClock();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

ILogSink* SetLogSink(ILogSink* pSink)
{
    // Only the pointer is swapped; the sink stays the caller's to keep alive while it is
    // installed.
    return g_pSink.exchange(pSink);
}

void SetLogClock(std::function<std::int64_t()> fnClock)
{
    std::lock_guard lock(g_mutexClock);
    g_fnClock = std::move(fnClock);
}

void LogStart()
{
    g_nStartTime = Now();
}

void LogIndent()
{
    ++g_nIndent;
}

void LogOutdent()
{
    std::int32_t n = g_nIndent.load();
    // A failed exchange reloads n, so the test against 0 is repeated on the current level.
    while (n > 0 && !g_nIndent.compare_exchange_weak(n, n - 1)) {
    }
}

std::int32_t LogIndentLevel()
{
    return g_nIndent.load();
}

void Log(const char* szFormat, ...)
{
    std::string strDescription;
    va_list args;
    va_start(args, szFormat);
    va_list copy;
    // The measuring pass uses up its argument list, so the second pass needs its own.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, szFormat, copy);
    va_end(copy);
    if (n > 0) {
        strDescription.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(strDescription.data(), strDescription.size(), szFormat, args);
        strDescription.resize(static_cast<std::size_t>(n));
    }
    va_end(args);

    // Minutes wrap after an hour: 3725042 ms leaves 125042, shown as 02:05.042.
    const std::int64_t nElapsed = (Now() - g_nStartTime.load()) % 3600000;
    const int nMs = static_cast<int>(nElapsed < 0 ? 0 : nElapsed);
    char szTime[32];
    std::snprintf(szTime, sizeof szTime, "%02d:%02d.%03d", nMs / 60000, (nMs / 1000) % 60, nMs % 1000);

    std::string strLine = szTime;
    // The blank between the TABs keeps column 1 occupied; an empty piece would be skipped and the
    // description would land there.
    strLine += "\t \t";
    strLine.append(static_cast<std::size_t>(g_nIndent.load()) * 4, ' ');
    strLine += strDescription;

    g_nLastPercent = 0;
    if (ILogSink* pSink = g_pSink.load())
        pSink->AddLine(strLine);
}

void LogProgress(std::int64_t nDone, std::int64_t nTotal)
{
    if (nTotal <= 0)
        return;
    // Truncated, so 2 of 3 gives 66 and 100 appears only once nDone reaches nTotal.
    const auto nPercent = static_cast<std::int32_t>(static_cast<double>(nDone) / static_cast<double>(nTotal) * 100.0);
    // Most calls repeat the percentage: a plain read sees that without
    // the cost of an exchange.
    if (g_nLastPercent.load(std::memory_order_relaxed) == nPercent ||
        g_nLastPercent.exchange(nPercent) == nPercent)
        return;
    char sz[32];
    std::snprintf(sz, sizeof sz, "%d%%", nPercent);
    if (ILogSink* pSink = g_pSink.load())
        pSink->SetProgressText(sz);
}

std::array<std::string, 3> SplitLogLine(const std::string& strLine)
{
    std::array<std::string, 3> aColumns;
    std::size_t nColumn = 0;
    std::size_t nPos = 0;
    while (nPos <= strLine.size() && nColumn < aColumns.size()) {
        std::size_t nTab = strLine.find('\t', nPos);
        if (nTab == std::string::npos)
            nTab = strLine.size();
        if (nTab > nPos)
            aColumns[nColumn++] = strLine.substr(nPos, nTab - nPos);
        nPos = nTab + 1;
    }
    return aColumns;
}

void CLogRecorder::AddLine(const std::string& strLine)
{
    m_vecRows.push_back(SplitLogLine(strLine));
}

void CLogRecorder::SetProgressText(const std::string& strText)
{
    m_vecProgressWrites.push_back(strText);
    // Progress arriving before the first row is kept only in the list of writes.
    if (!m_vecRows.empty())
        m_vecRows.back()[1] = strText;
}

std::vector<std::string> CLogRecorder::Descriptions() const
{
    std::vector<std::string> vec;
    vec.reserve(m_vecRows.size());
    for (const auto& row : m_vecRows)
        vec.push_back(row[2]);
    return vec;
}
