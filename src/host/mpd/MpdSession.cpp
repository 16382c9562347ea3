/*
 * Keeps connections to one MPD and turns what goes wrong on them into readable errors. A call
 * takes an idle connection or opens one, arms the watchdog on its socket, runs the command,
 * disarms, and then gives the connection back or frees it. The pool has one mutex, the watchdog
 * another that it shares with its background thread. Disarm must come before a connection is
 * freed, because the watchdog knows only the descriptor number, which the system may hand out
 * again.
 */
#include "host/mpd/MpdSession.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

namespace {

// One cover chunk per round trip for most covers; MPD 0.22.4 and later.
constexpr unsigned kBinaryLimit = 1024 * 1024;
// Idle connections kept for later calls (GUI thread, worker, loader).
constexpr std::size_t kMaxIdle = 4;

// Copies the error state, so it must run before the error is cleared or the connection freed: the
// message text belongs to the connection.
MpdFailure FailureOf(mpd_connection* pConn)
{
    MpdFailure failure;
    mpd_error error = mpd_connection_get_error(pConn);
    failure.bServer = error == MPD_ERROR_SERVER;
    if (failure.bServer)
        failure.nAck = mpd_connection_get_server_error(pConn);
    failure.bMalformed = error == MPD_ERROR_MALFORMED;
    failure.bTimeout = error == MPD_ERROR_TIMEOUT;
    const char* psz = mpd_connection_get_error_message(pConn);
    failure.strMessage = psz && *psz ? psz : "unknown error";
    return failure;
}

} // namespace

unsigned MpdDeadlineMs(const MpdAddress& address)
{
    if (address.nTimeoutMs > 0)
        return address.nTimeoutMs;
    const char* psz = std::getenv("MPD_TIMEOUT");
    if (psz && *psz) {
        char* pszEnd = nullptr;
        const double f = std::strtod(psz, &pszEnd);
        // "2.5" gives 2500. "0.0005" gives 0.5, cut to 0 and raised to 1, since a deadline of 0 ms
        // would pass at once. "abc", "0" and "-3" fall through to 30000.
        if (pszEnd != psz && f > 0 && f < 86400)
            return std::max(1u, static_cast<unsigned>(f * 1000));
    }
    return 30000;
}

// The flag is set under the mutex so that Run cannot miss it between its test and its wait. No
// thread exists until Arm has been called, hence the joinable test.
CMpdWatchdog::~CMpdWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

std::uint64_t CMpdWatchdog::Arm(int fd, unsigned nMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
    const std::uint64_t nTicket = m_nNext++;
    m_mapEntries.emplace(nTicket, Entry{fd, std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs)});
    // Run may be asleep without a limit or until a later deadline, so it must look again.
    m_cv.notify_all();
    return nTicket;
}

// Erases the entry, so the answer can be had once: a second call with the same ticket returns
// false even if the first returned true.
bool CMpdWatchdog::Disarm(std::uint64_t nTicket)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapEntries.find(nTicket);
    if (it == m_mapEntries.end())
        return false;
    const bool bFired = it->second.bFired;
    m_mapEntries.erase(it);
    return bFired;
}

void CMpdWatchdog::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop) {
        auto tNext = std::chrono::steady_clock::time_point::max();
        const auto tNow = std::chrono::steady_clock::now();
        const bool bCutShort = HostCallsCutShort();
        for (auto& [nTicket, entry] : m_mapEntries) {
            // A fired entry stays until its owner disarms it, but no longer counts towards the
            // next wake-up.
            if (entry.bFired)
                continue;
            // Shutting down, unlike closing, ends a blocked read while the connection still owns
            // the descriptor.
            if (entry.tDeadline <= tNow || bCutShort) {
                // Under the lock: the fd stays open until Disarm returns.
                ::shutdown(entry.fd, SHUT_RDWR);
                entry.bFired = true;
            } else {
                tNext = std::min(tNext, entry.tDeadline);
            }
        }
        // While a call waits, the ending of the program is looked for in
        // slices.
        if (tNext == std::chrono::steady_clock::time_point::max())
            m_cv.wait(lock);
        else
            m_cv.wait_until(lock, std::min(tNext, tNow + std::chrono::milliseconds(100)));
    }
}

void MpdCheck(mpd_connection* pConn)
{
    if (mpd_connection_get_error(pConn) != MPD_ERROR_SUCCESS)
        throw FailureOf(pConn);
}

bool MpdTakeAck(mpd_connection* pConn, mpd_server_error nAck)
{
    if (mpd_connection_get_error(pConn) != MPD_ERROR_SERVER || mpd_connection_get_server_error(pConn) != nAck)
        return false;
    return mpd_connection_clear_error(pConn);
}

// A SIGPIPE already pending was raised before this guard; it is remembered so that the destructor
// leaves it alone.
CSigpipeGuard::CSigpipeGuard()
{
    sigset_t setPipe, setPending;
    sigemptyset(&setPipe);
    sigaddset(&setPipe, SIGPIPE);
    sigemptyset(&setPending);
    sigpending(&setPending);
    m_bWasPending = sigismember(&setPending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &setPipe, &m_setOld);
}

CSigpipeGuard::~CSigpipeGuard()
{
    if (!m_bWasPending) {
        sigset_t setPipe, setPending;
        sigemptyset(&setPipe);
        sigaddset(&setPipe, SIGPIPE);
        sigemptyset(&setPending);
        sigpending(&setPending);
        // Takes the signal without waiting. This must precede restoring the mask, or the pending
        // SIGPIPE would be delivered then and, by default, end the process.
        if (sigismember(&setPending, SIGPIPE) == 1) {
            timespec ts{0, 0};
            sigtimedwait(&setPipe, nullptr, &ts);
        }
    }
    pthread_sigmask(SIG_SETMASK, &m_setOld, nullptr);
}

CMpdSession::CMpdSession(const MpdAddress& address)
    : m_address(address), m_strDisplay(address.Display()), m_nDeadlineMs(MpdDeadlineMs(address))
{
}

CMpdSession::~CMpdSession()
{
    for (mpd_connection* pConn : m_vecIdle)
        mpd_connection_free(pConn);
    // The password leaves memory with the session.
    std::fill(m_address.strPassword.begin(), m_address.strPassword.end(), '\0');
}

std::string CMpdSession::Scrub(std::string strText) const
{
    const std::string& strPassword = m_address.strPassword;
    if (strPassword.empty())
        return strText;
    // The search goes on behind the three asterisks just written; starting at n again would never
    // end with a password such as "*".
    for (std::size_t n = strText.find(strPassword); n != std::string::npos;
         n = strText.find(strPassword, n + 3))
        strText.replace(n, strPassword.size(), "***");
    return strText;
}

void CMpdSession::Probe()
{
    CSigpipeGuard guard;
    mpd_connection* pConn = Open();
    // A server that wants a password still lets us connect: ask for the
    // status so that a missing or weak password shows here, not later.
    const std::uint64_t nTicket = m_watchdog.Arm(mpd_connection_get_fd(pConn), m_nDeadlineMs);
    mpd_status* pStatus = mpd_run_status(pConn);
    // Disarm stands first so that it runs in every case before the connection is freed. A status
    // can arrive just as the watchdog fires; the socket is shut by then, so the connection is
    // given up even so.
    if (m_watchdog.Disarm(nTicket) || (!pStatus && mpd_connection_get_error(pConn) == MPD_ERROR_TIMEOUT)) {
        if (pStatus)
            mpd_status_free(pStatus);
        mpd_connection_free(pConn);
        throw HostError(E_FAIL, TimeoutText("status"));
    }
    if (pStatus) {
        mpd_status_free(pStatus);
        Release(pConn);
        return;
    }
    MpdFailure failure = FailureOf(pConn);
    mpd_connection_free(pConn);
    throw HostError(E_FAIL, Scrub("Could not connect to MPD at " + m_strDisplay + ": " + failure.strMessage));
}

// Takes the connection returned last and drops dead ones on the way. Opening happens after the
// lock is released, so a slow connect does not hold up other threads.
mpd_connection* CMpdSession::Acquire(bool& bReused)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        while (!m_vecIdle.empty()) {
            mpd_connection* pConn = m_vecIdle.back();
            m_vecIdle.pop_back();
            // An idle connection has nothing to read; anything there is the
            // end of the stream (MPD restarted or timed us out).
            pollfd pfd{mpd_connection_get_fd(pConn), POLLIN, 0};
            if (::poll(&pfd, 1, 0) == 0) {
                bReused = true;
                return pConn;
            }
            mpd_connection_free(pConn);
        }
    }
    bReused = false;
    return Open();
}

// The connection must have no answer left to read, or Acquire's poll would take it for dead.
void CMpdSession::Release(mpd_connection* pConn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_vecIdle.size() < kMaxIdle)
        m_vecIdle.push_back(pConn);
    else
        mpd_connection_free(pConn);
}

mpd_connection* CMpdSession::Open()
{
    std::string strFail = "Could not connect to MPD at " + m_strDisplay + ": ";
    mpd_connection* pConn = mpd_connection_new(m_address.strHost.c_str(), m_address.IsSocket() ? 0 : m_address.nPort,
                                               m_address.nTimeoutMs);
    if (!pConn)
        throw HostError(E_OUTOFMEMORY, strFail + "out of memory");
    // Tickets start at 1, so 0 tells fail that the watchdog is not armed yet.
    std::uint64_t nTicket = 0;
    // pszWhat: the command that failed, "" for the greeting.
    auto fail = [&](const char* pszWhat, const char* pszDefault) {
        // A server that greets and then says nothing has its socket shut by
        // the watchdog, which libmpdclient reports as a closed connection.
        const bool bLate = nTicket && m_watchdog.Disarm(nTicket);
        const mpd_error error = mpd_connection_get_error(pConn);
        const char* psz = mpd_connection_get_error_message(pConn);
        std::string strReason = psz && *psz ? psz : pszDefault;
        mpd_connection_free(pConn);
        // A refusal is an answer, hence a plain HostError. The other ways out report false for
        // sent, because the caller's own command has not gone out.
        if (error == MPD_ERROR_SERVER)
            throw HostError(E_FAIL, Scrub(strFail + strReason));
        if (*pszWhat && (bLate || error == MPD_ERROR_TIMEOUT))
            throw MpdNoAnswer(false, TimeoutText(pszWhat));
        throw MpdNoAnswer(false, Scrub(strFail + strReason));
    };
    if (mpd_connection_get_error(pConn) != MPD_ERROR_SUCCESS)
        fail("", "unknown error");
    nTicket = m_watchdog.Arm(mpd_connection_get_fd(pConn), m_nDeadlineMs);
    if (!m_address.strPassword.empty() && !mpd_run_password(pConn, m_address.strPassword.c_str()))
        fail("password", "the password was refused");
    if (mpd_connection_cmp_server_version(pConn, 0, 22, 4) >= 0 && !mpd_run_binarylimit(pConn, kBinaryLimit)) {
        // Covers then come in MPD's default chunks; only a broken link matters.
        if (!mpd_connection_clear_error(pConn))
            fail("binarylimit", "unknown error");
    }
    if (m_watchdog.Disarm(nTicket)) {
        mpd_connection_free(pConn);
        throw MpdNoAnswer(false, Scrub(strFail + "no answer within " + std::to_string((m_nDeadlineMs + 999) / 1000) + " s"));
    }
    ++m_nConnects;
    return pConn;
}

// Returns only to ask for another attempt and throws otherwise. Each path disposes of the
// connection, so the caller must not touch it afterwards.
bool CMpdSession::Fail(mpd_connection* pConn, const char* pszWhat, const MpdFailure& failure, bool bMayRetry)
{
    if (failure.bServer && mpd_connection_clear_error(pConn)) {
        Release(pConn);
        throw HostError(E_FAIL, Scrub("MPD at " + m_strDisplay + " refused " + pszWhat + ": " + failure.strMessage));
    }
    mpd_connection_free(pConn);
    if (bMayRetry)
        return true;
    if (failure.bMalformed)
        throw HostError(E_FAIL, LostText(pszWhat, failure));
    // Marked as sent: MPD may have carried out the command before the link broke, so repeating it
    // could do it twice.
    throw MpdNoAnswer(true, LostText(pszWhat, failure));
}

std::string CMpdSession::TimeoutText(const char* pszWhat) const
{
    if (HostCallsCutShort())
        return Scrub("MPD at " + m_strDisplay + " (" + pszWhat + "): " + HOST_CALLS_CUT_SHORT);
    // Rounds up to whole seconds: 1500 ms gives 2499 / 1000 = 2, and 1 ms gives 1.
    return Scrub("MPD at " + m_strDisplay + " did not answer " + pszWhat + " within " +
                 std::to_string((m_nDeadlineMs + 999) / 1000) + " s");
}

std::string CMpdSession::LostText(const char* pszWhat, const MpdFailure& failure) const
{
    if (failure.bMalformed)
        return Scrub("MPD at " + m_strDisplay + " sent an answer to " + pszWhat +
                     " that breaks the protocol: " + failure.strMessage);
    return Scrub("Lost the connection to MPD at " + m_strDisplay + " (" + pszWhat + "): " + failure.strMessage);
}
