#pragma once
// Connections to one MPD: a small pool, so the GUI thread and the worker
// each get a connection of their own, with reconnection and error texts.

#include "host/mpd/MpdHost.h"

#include <mpd/client.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <string>
#include <type_traits>
#include <vector>

// A failure the connection reports; turned into HostError by Run.
struct MpdFailure {
    bool bServer = false;         // MPD answered ACK; the connection stays usable
    mpd_server_error nAck = MPD_SERVER_ERROR_UNK;
    std::string strMessage;
    bool bMalformed = false;      // the answer breaks the protocol
    bool bTimeout = false;        // libmpdclient waited its timeout, which is the deadline
};

// A call MPD did not answer: no connection could be made, or the
// connection was lost or the command ran past its deadline. Sent() says
// whether the command may have reached MPD; one that cannot have is safe to
// send again. A refusal or a broken answer is a plain HostError.
class MpdNoAnswer : public HostError {
public:
    MpdNoAnswer(bool bSent, const std::string& strMessage) : HostError(E_FAIL, strMessage), m_bSent(bSent) {}
    bool Sent() const noexcept { return m_bSent; }

private:
    bool m_bSent;
};

// The whole-command deadline: MpdAddress::nTimeoutMs, else $MPD_TIMEOUT
// seconds, else 30 s.
unsigned MpdDeadlineMs(const MpdAddress& address);

// Shuts a socket down when a command on it runs past its deadline, so a
// server that trickles its answer cannot hold a call for ever (a timeout
// per read would restart with every byte).
class CMpdWatchdog {
public:
    CMpdWatchdog() = default;
    ~CMpdWatchdog();
    CMpdWatchdog(const CMpdWatchdog&) = delete;
    CMpdWatchdog& operator=(const CMpdWatchdog&) = delete;

    // Watches fd until Disarm; returns the ticket to disarm with.
    std::uint64_t Arm(int fd, unsigned nMs);
    // True when the deadline passed and the socket was shut down.
    bool Disarm(std::uint64_t nTicket);

private:
    void Run();

    struct Entry {
        int fd;
        std::chrono::steady_clock::time_point tDeadline;
        bool bFired = false;
    };
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<std::uint64_t, Entry> m_mapEntries;
    std::uint64_t m_nNext = 1;
    bool m_bStop = false;
    std::thread m_thread;
};

// Throws MpdFailure when the connection holds an error.
void MpdCheck(mpd_connection* pConn);
// True, and the error cleared, when the connection holds MPD's ACK nAck.
bool MpdTakeAck(mpd_connection* pConn, mpd_server_error nAck);

// Blocks SIGPIPE on this thread while a socket is written, and drops the
// signal a write to a closed socket raised, so a vanished MPD never ends the
// process.
class CSigpipeGuard {
public:
    CSigpipeGuard();
    ~CSigpipeGuard();
    CSigpipeGuard(const CSigpipeGuard&) = delete;
    CSigpipeGuard& operator=(const CSigpipeGuard&) = delete;

private:
    sigset_t m_setOld;
    bool m_bWasPending = false;
};

class CMpdSession {
public:
    explicit CMpdSession(const MpdAddress& address);
    ~CMpdSession();
    CMpdSession(const CMpdSession&) = delete;
    CMpdSession& operator=(const CMpdSession&) = delete;

    const MpdAddress& Address() const { return m_address; }
    std::string Display() const { return m_strDisplay; }

    // Opens a connection now and keeps it for later calls.
    void Probe();

    // Runs fn(connection) on a connection no other thread uses meanwhile.
    // fn sends and receives with libmpdclient; errors it leaves on the
    // connection become HostError: an ACK "MPD at X refused WHAT: message",
    // a broken connection "Lost the connection to MPD at X: message" (the
    // connection is dropped and the next call connects anew). A read-only
    // call (bReadOnly) that finds a reused connection broken is tried once
    // more on a fresh one. A command that runs past the deadline gives
    // "MPD at X did not answer WHAT within N s", an answer that breaks the
    // protocol "MPD at X sent an answer to WHAT that breaks the protocol:
    // message"; neither is tried again.
    template <class Fn>
    auto Run(const char* pszWhat, bool bReadOnly, Fn&& fn) -> decltype(fn(static_cast<mpd_connection*>(nullptr)));

    // A new connection of the caller's own (password and binarylimit sent),
    // outside the pool; the caller frees it. Throws HostError.
    mpd_connection* Connect() { return Open(); }

    // The text with the password replaced by "***".
    std::string Scrub(std::string strText) const;

    MpdTraffic Traffic() const { return {m_nConnects.load(), m_nCommands.load()}; }
    unsigned DeadlineMs() const { return m_nDeadlineMs; }

private:
    mpd_connection* Acquire(bool& bReused);
    void Release(mpd_connection* pConn);
    mpd_connection* Open();
    std::string LostText(const char* pszWhat, const MpdFailure& failure) const;
    std::string TimeoutText(const char* pszWhat) const;
    // Disposes of the connection after a failure; true: try again, else throws.
    bool Fail(mpd_connection* pConn, const char* pszWhat, const MpdFailure& failure, bool bMayRetry);

    MpdAddress m_address;
    std::string m_strDisplay;
    unsigned m_nDeadlineMs;
    CMpdWatchdog m_watchdog;
    std::mutex m_mutex;
    std::vector<mpd_connection*> m_vecIdle;
    std::atomic<std::uint64_t> m_nConnects{0};
    std::atomic<std::uint64_t> m_nCommands{0};
};

template <class Fn>
auto CMpdSession::Run(const char* pszWhat, bool bReadOnly, Fn&& fn)
    -> decltype(fn(static_cast<mpd_connection*>(nullptr)))
{
    using Result = decltype(fn(static_cast<mpd_connection*>(nullptr)));
    std::string strLost;  // why the first attempt failed, when it is tried again
    for (int nAttempt = 0;; ++nAttempt) {
        CSigpipeGuard guard;
        bool bReused = false;
        mpd_connection* pConn = nullptr;
        try {
            pConn = Acquire(bReused);
        } catch (const HostError& e) {
            if (strLost.empty())
                throw;
            throw HostError(e.Code(), strLost + ". " + e.what());
        }
        ++m_nCommands;
        const std::uint64_t nTicket = m_watchdog.Arm(mpd_connection_get_fd(pConn), m_nDeadlineMs);
        try {
            if constexpr (std::is_void_v<Result>) {
                fn(pConn);
                MpdCheck(pConn);
                if (m_watchdog.Disarm(nTicket))
                    throw MpdFailure{false, MPD_SERVER_ERROR_UNK, "deadline"};
                Release(pConn);
                return;
            } else {
                Result result = fn(pConn);
                MpdCheck(pConn);
                if (m_watchdog.Disarm(nTicket))
                    throw MpdFailure{false, MPD_SERVER_ERROR_UNK, "deadline"};
                Release(pConn);
                return result;
            }
        } catch (const MpdFailure& failure) {
            // libmpdclient's own timeout can end a read just before the
            // watchdog fires: the command is past its deadline all the same.
            if (m_watchdog.Disarm(nTicket) || failure.bTimeout) {
                mpd_connection_free(pConn);
                throw MpdNoAnswer(true, TimeoutText(pszWhat));
            }
            if (!Fail(pConn, pszWhat, failure, bReused && bReadOnly && nAttempt == 0 && !failure.bMalformed))
                throw HostError(E_FAIL, "unreachable");
            strLost = LostText(pszWhat, failure);
        } catch (...) {
            // The response was left half read: the connection is of no further use.
            const bool bLate = m_watchdog.Disarm(nTicket);
            mpd_connection_free(pConn);
            if (bLate)
                throw MpdNoAnswer(true, TimeoutText(pszWhat));
            throw;
        }
    }
}
