/*
 * Keeps a copy of MPD's player and queue that callers read without touching the network. Two
 * detached threads share one State: Watch owns a connection, sits in MPD's idle and lets Refresh
 * read status and queue after an event, while Work runs posted commands one at a time. A posted
 * change shows in the copy at once and stands until the commands are done; the worker then wakes
 * the watch, whose next reading replaces it with what MPD reports. The mutex guards copy and
 * command list and is released around network calls and change callbacks. Stop is final.
 */
#include "host/mpd/MpdLive.h"

#include "host/mpd/MpdSession.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// An answer this late makes the server "not answering".
constexpr auto kLate = std::chrono::seconds(2);
// With no event for this long the watch checks that MPD still answers.
constexpr int kHeartbeatMs = 5000;
// Songs are read in ranges whose end is exclusive: a queue of 2500 takes 0-1000, 1000-2000 and
// 2000-3000.
constexpr unsigned kQueueWindow = 1000;
constexpr unsigned kIdleMask = MPD_IDLE_PLAYER | MPD_IDLE_QUEUE | MPD_IDLE_MIXER | MPD_IDLE_OPTIONS;

// Raw clock ticks, not milliseconds, so Trouble converts its limit to the same unit. In the wait
// fields 0 means that nobody is waiting.
std::int64_t Now()
{
    return Clock::now().time_since_epoch().count();
}

// Marks a wait for the server while it lasts.
class CWaiting {
public:
    explicit CWaiting(std::atomic<std::int64_t>& tSince) : m_tSince(tSince) { m_tSince = Now(); }
    ~CWaiting() { m_tSince = 0; }

private:
    std::atomic<std::int64_t>& m_tSince;
};

} // namespace

// The owner and both threads hold this by shared_ptr, so it outlives a CMpdLive whose threads are
// still blocked in a call.
struct CMpdLive::State {
    explicit State(Links l) : links(std::move(l)) {}

    Links links;
    std::mutex mutex;
    std::condition_variable cv;
    MpdMirror mirror;
    bool bReady = false;
    std::deque<std::function<void()>> dqCommands;
    std::uint64_t nLocal = 0;  // local changes so far; a copy read meanwhile is stale
    bool bQueueDirty = false;  // changed here: read MPD's queue again
    std::uint64_t nDone = 0;   // commands the worker has finished
    bool bStop = false;
    int nThreads = 0;
    std::string strLastError;
    std::atomic<bool> bDown{false};            // no connection could be made
    std::atomic<std::int64_t> tWatchWait{0};   // the watch waits for an answer since
    std::atomic<std::int64_t> tWorkWait{0};    // the worker waits for an answer since
    int fdWake = -1;                           // wakes the watch: stop, or read anew

    void Wake()
    {
        const std::uint64_t n = 1;
        if (fdWake >= 0)
            (void)!::write(fdWake, &n, sizeof n);
    }
    // Runs on the watch or the worker thread and needs the mutex released: the callback may call
    // Mirror or LastError, which lock it and would otherwise deadlock.
    void Changed()
    {
        if (links.fnChanged)
            links.fnChanged();
    }
};

CMpdLive::CMpdLive(Links links) : m_pState(std::make_shared<State>(std::move(links)))
{
    // The counter keeps a wake sent while the watch is busy, so its next poll returns at once, and
    // one read clears several wakes. Being non-blocking, it can also be read after a mere timeout.
    m_pState->fdWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CMpdLive::~CMpdLive()
{
    Stop();
}

void CMpdLive::Start()
{
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    if (m_pState->nThreads > 0 || m_pState->bStop)
        return;
    // Set before the threads exist, so a Stop right after Start waits for both; each thread takes
    // itself off when it ends.
    m_pState->nThreads = 2;
    std::thread(Watch, m_pState).detach();
    std::thread(Work, m_pState).detach();
}

void CMpdLive::Stop()
{
    std::unique_lock<std::mutex> lock(m_pState->mutex);
    m_pState->bStop = true;
    // Commands not yet begun are dropped; one already running is left to finish.
    m_pState->dqCommands.clear();
    m_pState->cv.notify_all();
    m_pState->Wake();
    // The threads own what they use; waiting briefly only keeps a quick exit tidy.
    m_pState->cv.wait_for(lock, std::chrono::seconds(2), [&] { return m_pState->nThreads == 0; });
}

MpdMirror CMpdLive::Mirror()
{
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    MpdMirror mirror = m_pState->mirror;
    // While playing, the time since the reading is added: 60000 ms read 1500 ms ago gives 61500,
    // or 61000 if the song lasts just that long. Only the returned copy changes, so repeated calls
    // don't add up.
    if (mirror.status.nState == 2 && mirror.status.nElapsedMs >= 0) {
        const auto nMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mirror.tRead).count();
        mirror.status.nElapsedMs += nMs;
        if (mirror.status.nDurationMs > 0)
            mirror.status.nElapsedMs = std::min(mirror.status.nElapsedMs, mirror.status.nDurationMs);
    }
    return mirror;
}

// fnLocal runs under the mutex, so it must be quick and must not call back into this object. Even
// without it the change count rises, which makes Refresh discard a reading already under way.
void CMpdLive::Post(const std::function<void(MpdMirror&)>& fnLocal, std::function<void()> fnCommand)
{
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        if (m_pState->bStop)
            return;
        if (fnLocal) {
            // The elapsed time so far becomes the copy's own.
            MpdMirror& mirror = m_pState->mirror;
            // Without this a pause would jump back: 10000 ms read 3 s ago has to become 13000
            // before fnLocal stops the clock.
            if (mirror.status.nState == 2 && mirror.status.nElapsedMs >= 0)
                mirror.status.nElapsedMs += std::chrono::duration_cast<std::chrono::milliseconds>(
                                                Clock::now() - mirror.tRead)
                                                .count();
            mirror.tRead = Clock::now();
            fnLocal(mirror);
        }
        ++m_pState->nLocal;
        m_pState->bQueueDirty = true;
        m_pState->dqCommands.push_back(std::move(fnCommand));
    }
    m_pState->cv.notify_all();
}

std::string CMpdLive::Trouble()
{
    const std::int64_t tNow = Now();
    const std::int64_t nLate = std::chrono::duration_cast<Clock::duration>(kLate).count();
    auto late = [&](std::int64_t tSince) { return tSince != 0 && tNow - tSince > nLate; };
    if (m_pState->bDown || late(m_pState->tWatchWait) || late(m_pState->tWorkWait))
        return "MPD at " + m_pState->links.strDisplay + " is not answering";
    return {};
}

std::string CMpdLive::LastError()
{
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    return m_pState->strLastError;
}

bool CMpdLive::Ready()
{
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    return m_pState->bReady;
}

// False means the connection failed or MPD refused a request, and the watch then reconnects. True
// also covers a reading that was skipped or thrown away because of local commands; the copy then
// stays as it was and no change is announced.
bool CMpdLive::Refresh(State& state, mpd_connection* pConn)
{
    std::uint64_t nLocal, nDone;
    unsigned nVersion;
    bool bHaveQueue;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // While commands wait or go, MPD's answer may precede them: the
        // worker asks for a reading once it is done.
        if (!state.dqCommands.empty() || state.tWorkWait != 0)
            return true;
        // Noted before the network is used, since the mutex is free during the reading and a Post
        // may come in between; the same values are compared again before the copy is replaced.
        nLocal = state.nLocal;
        nDone = state.nDone;
        nVersion = state.mirror.nQueueVersion;
        bHaveQueue = state.bReady && !state.bQueueDirty;
    }
    CWaiting waiting(state.tWatchWait);
    mpd_status* pStatus = mpd_run_status(pConn);
    if (!pStatus)
        return false;
    MpdMirror mirror;
    const mpd_state nState = mpd_status_get_state(pStatus);
    mirror.status.nState = nState == MPD_STATE_PLAY ? 2 : nState == MPD_STATE_PAUSE ? 1 : 0;
    mirror.status.nSongPos = mpd_status_get_song_pos(pStatus);
    if (mirror.status.nState != 0) {
        mirror.status.nElapsedMs = mpd_status_get_elapsed_ms(pStatus);
        mirror.status.nDurationMs = std::int64_t(mpd_status_get_total_time(pStatus)) * 1000;
    }
    mirror.status.nVolume = mpd_status_get_volume(pStatus);
    mirror.nQueueVersion = mpd_status_get_queue_version(pStatus);
    const unsigned nLength = mpd_status_get_queue_length(pStatus);
    if (state.links.fnPending)
        mirror.pending = state.links.fnPending(pStatus);
    mpd_status_free(pStatus);
    mirror.tRead = Clock::now();

    // An unchanged queue version saves the transfer when only volume or position moved. A local
    // command forces a reading even then. An empty queue skips the loop and publishes an empty
    // list, not a null one.
    const bool bReadQueue = !bHaveQueue || mirror.nQueueVersion != nVersion;
    auto pQueue = std::make_shared<std::vector<MJFilePtr>>();
    for (unsigned nStart = 0; bReadQueue && nStart < nLength; nStart += kQueueWindow) {
        if (!mpd_send_list_queue_range_meta(pConn, nStart, nStart + kQueueWindow))
            return false;
        while (mpd_song* pSong = mpd_recv_song(pConn)) {
            MJFilePtr pFile = state.links.fnFile ? state.links.fnFile(pSong) : nullptr;
            mpd_song_free(pSong);
            if (pFile)
                pQueue->push_back(std::move(pFile));
        }
        if (!mpd_response_finish(pConn))
            return false;
    }
    mirror.pQueue = std::move(pQueue);
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // Commands sent or waiting since: their own change stands until MPD
        // has done them and the next reading shows it.
        if (state.nLocal != nLocal || state.nDone != nDone || !state.dqCommands.empty() || state.tWorkWait != 0)
            return true;
        // The list built above is empty because nothing was read, so the copy's current one is
        // carried over.
        if (!bReadQueue)
            mirror.pQueue = state.mirror.pQueue;
        else
            state.bQueueDirty = false;
        state.mirror = std::move(mirror);
        state.bReady = true;
    }
    state.Changed();
    return true;
}

void CMpdLive::Watch(std::shared_ptr<State> pState)
{
    State& state = *pState;
    auto stopping = [&] {
        std::lock_guard<std::mutex> lock(state.mutex);
        return state.bStop;
    };
    int nBackoffMs = 250;
    while (!stopping()) {
        mpd_connection* pConn = nullptr;
        {
            CWaiting waiting(state.tWatchWait);
            try {
                pConn = state.links.fnConnect ? state.links.fnConnect() : nullptr;
            } catch (const HostError&) {
                pConn = nullptr;
            }
        }
        if (!pConn) {
            // Only the step from up to down is announced, not each failed attempt.
            if (!state.bDown.exchange(true))
                state.Changed();
            pollfd pfd{state.fdWake, POLLIN, 0};
            ::poll(&pfd, 1, nBackoffMs);
            // Waits of 250, 500, 1000 and 2000 ms, then 4000 each time, until a connection
            // succeeds.
            nBackoffMs = std::min(nBackoffMs * 2, 4000);
            continue;
        }
        nBackoffMs = 250;
        if (state.bDown.exchange(false))
            state.Changed();
        CSigpipeGuard guard;
        bool bOk = Refresh(state, pConn);
        while (bOk && !stopping()) {
            // MPD remembers changes made while the client was not idling and reports them at the
            // next idle, so nothing is lost during Refresh.
            if (!mpd_send_idle_mask(pConn, static_cast<mpd_idle>(kIdleMask)))
                break;
            pollfd pfds[2] = {{mpd_connection_get_fd(pConn), POLLIN, 0}, {state.fdWake, POLLIN, 0}};
            const int n = ::poll(pfds, 2, kHeartbeatMs);
            if (n < 0)
                continue;
            if (n == 0 || (pfds[1].revents & POLLIN)) {
                // Woken (stop, or commands done) or quiet for long: end the
                // idle and see that MPD answers.
                std::uint64_t nCount;
                (void)!::read(state.fdWake, &nCount, sizeof nCount);
                CWaiting waiting(state.tWatchWait);
                // An idling connection accepts no other command, so the idle must end before
                // Refresh can ask for the status. MPD answers this even when nothing has changed.
                mpd_send_noidle(pConn);
            }
            {
                CWaiting waiting(state.tWatchWait);
                // Passing false keeps the connection's timeout in force, so a server that has gone
                // silent ends in an error and a reconnect instead of blocking the watch for good.
                mpd_recv_idle(pConn, false);
                if (mpd_connection_get_error(pConn) != MPD_ERROR_SUCCESS)
                    break;
            }
            if (stopping())
                break;
            bOk = Refresh(state, pConn);
        }
        mpd_connection_free(pConn);
        // A server that breaks the connection at once is not asked in a loop.
        pollfd pfd{state.fdWake, POLLIN, 0};
        ::poll(&pfd, 1, 250);
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    --state.nThreads;
    state.cv.notify_all();
}

void CMpdLive::Work(std::shared_ptr<State> pState)
{
    State& state = *pState;
    std::unique_lock<std::mutex> lock(state.mutex);
    for (;;) {
        state.cv.wait(lock, [&] { return state.bStop || !state.dqCommands.empty(); });
        if (state.bStop)
            break;
        std::function<void()> fnCommand = std::move(state.dqCommands.front());
        state.dqCommands.pop_front();
        // Set under the mutex before it is released: besides timing the wait, it tells Refresh
        // that a command is running although the list may already be empty.
        state.tWorkWait = Now();
        lock.unlock();
        std::string strError;
        try {
            if (fnCommand)
                fnCommand();
        } catch (const HostError& e) {
            strError = e.what();
        }
        lock.lock();
        state.tWorkWait = 0;
        ++state.nDone;
        state.strLastError = strError;
        // With three commands queued only the last one wakes the watch. This happens after a
        // failure too, so a local change that MPD refused is replaced by the real state.
        if (state.dqCommands.empty())
            state.Wake();  // read what the commands did
        // Success needs no callback here, as the reading that follows announces it. Commands
        // posted while the mutex is free are found when the wait checks the list again.
        if (!strError.empty()) {
            lock.unlock();
            state.Changed();
            lock.lock();
        }
    }
    --state.nThreads;
    state.cv.notify_all();
}
