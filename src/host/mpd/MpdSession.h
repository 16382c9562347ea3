#pragma once
// Connections to one MPD: a small pool, so the GUI thread and the worker
// each get a connection of their own, with reconnection and error texts.

#include "host/mpd/MpdHost.h"

#include <mpd/client.h>

#include <atomic>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

// A failure the connection reports; turned into HostError by Run.
struct MpdFailure {
    bool bServer = false;         // MPD answered ACK; the connection stays usable
    mpd_server_error nAck = MPD_SERVER_ERROR_UNK;
    std::string strMessage;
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
    // more on a fresh one.
    template <class Fn>
    auto Run(const char* pszWhat, bool bReadOnly, Fn&& fn) -> decltype(fn(static_cast<mpd_connection*>(nullptr)));

    // The text with the password replaced by "***".
    std::string Scrub(std::string strText) const;

    MpdTraffic Traffic() const { return {m_nConnects.load(), m_nCommands.load()}; }

private:
    mpd_connection* Acquire(bool& bReused);
    void Release(mpd_connection* pConn);
    mpd_connection* Open();
    std::string LostText(const char* pszWhat, const MpdFailure& failure) const;
    // Disposes of the connection after a failure; true: try again, else throws.
    bool Fail(mpd_connection* pConn, const char* pszWhat, const MpdFailure& failure, bool bMayRetry);

    MpdAddress m_address;
    std::string m_strDisplay;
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
        try {
            if constexpr (std::is_void_v<Result>) {
                fn(pConn);
                MpdCheck(pConn);
                Release(pConn);
                return;
            } else {
                Result result = fn(pConn);
                MpdCheck(pConn);
                Release(pConn);
                return result;
            }
        } catch (const MpdFailure& failure) {
            if (!Fail(pConn, pszWhat, failure, bReused && bReadOnly && nAttempt == 0))
                throw HostError(E_FAIL, "unreachable");
            strLost = LostText(pszWhat, failure);
        } catch (...) {
            // The response was left half read: the connection is of no further use.
            mpd_connection_free(pConn);
            throw;
        }
    }
}
