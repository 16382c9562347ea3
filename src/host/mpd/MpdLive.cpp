#include "host/mpd/MpdLive.h"

#include "host/mpd/MpdSession.h"

#include <algorithm>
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
constexpr unsigned kQueueWindow = 1000;
constexpr unsigned kIdleMask = MPD_IDLE_PLAYER | MPD_IDLE_QUEUE | MPD_IDLE_MIXER | MPD_IDLE_OPTIONS;
// A command that waits this long for MPD is dropped.
std::atomic<std::int64_t> g_nCommandLimitMs{30000};
// While MPD does not answer the worker looks again this often.
constexpr auto kHoldPoll = std::chrono::milliseconds(250);

// Raw clock ticks, not milliseconds, so Trouble converts its limit to the same unit. In the wait
// fields 0 means that nobody is waiting.
std::int64_t Now()
{
    return Clock::now().time_since_epoch().count();
}

Clock::time_point TimeOf(std::int64_t n)
{
    return Clock::time_point(Clock::duration(n));
}

// The elapsed time of the copy at tAt (playing: carried on from its reading).
std::int64_t ElapsedAt(const MpdMirror& mirror, Clock::time_point tAt)
{
    std::int64_t nMs = mirror.status.nElapsedMs;
    if (mirror.status.nState != 2 || nMs < 0 || tAt <= mirror.tRead)
        return nMs;
    nMs += std::chrono::duration_cast<std::chrono::milliseconds>(tAt - mirror.tRead).count();
    if (mirror.status.nDurationMs > 0)
        nMs = std::min(nMs, mirror.status.nDurationMs);
    return nMs;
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

struct CMpdLive::State {
    explicit State(Links l) : links(std::move(l)) {}

    Links links;
    std::mutex mutex;
    std::condition_variable cv;
    MpdMirror mirror;
    bool bReady = false;
    struct Command {
        std::function<void()> fn;
        MpdCommandKind nKind = MpdCommandKind::Ordered;
        Clock::time_point tPosted;
    };
    std::deque<Command> dqCommands;
    std::uint64_t nLocal = 0;  // local changes so far; a copy read meanwhile is stale
    bool bQueueDirty = false;  // changed here: read MPD's queue again
    std::uint64_t nDone = 0;   // commands the worker has finished
    bool bStop = false;
    int nThreads = 0;
    std::string strLastError;
    bool bErrorUnanswered = false;             // strLastError is for want of an answer
    std::atomic<bool> bDown{false};            // no connection could be made
    std::atomic<std::int64_t> tDown{0};        // since when
    std::atomic<std::int64_t> tWatchWait{0};   // the watch waits for an answer since
    std::atomic<std::int64_t> tWorkWait{0};    // the worker waits for an answer since
    int fdWake = -1;                           // wakes the watch: stop, or read anew

    void Wake()
    {
        const std::uint64_t n = 1;
        if (fdWake >= 0)
            (void)!::write(fdWake, &n, sizeof n);
    }
    void Changed()
    {
        if (links.fnChanged)
            links.fnChanged();
    }
    void SetDown(bool b)
    {
        if (b && !bDown)
            tDown = Now();
        if (bDown.exchange(b) != b)
            Changed();
    }
    // Since when MPD does not answer: no connection, or the watch's (with
    // bWorker, also the worker's) answer two seconds late; none while it does.
    std::optional<Clock::time_point> Unanswered(bool bWorker) const
    {
        const std::int64_t tNow = Now();
        const std::int64_t nLate = std::chrono::duration_cast<Clock::duration>(kLate).count();
        std::optional<std::int64_t> tSince;
        auto consider = [&](std::int64_t t) {
            if (!tSince || t < *tSince)
                tSince = t;
        };
        if (bDown)
            consider(tDown);
        for (std::int64_t tWait : {tWatchWait.load(), bWorker ? tWorkWait.load() : std::int64_t(0)})
            if (tWait != 0 && tNow - tWait > nLate)
                consider(tWait + nLate);
        if (!tSince)
            return std::nullopt;
        return TimeOf(*tSince);
    }
    // MPD answered the watch: a failure for want of an answer is over.
    void Answered()
    {
        bool bCleared = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (bErrorUnanswered) {
                strLastError.clear();
                bErrorUnanswered = false;
                bCleared = true;
            }
        }
        if (bCleared)
            Changed();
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

// The time the copy shows: on from its reading while MPD answers, else
// standing where the trouble began (or at the copy's own last change).
static Clock::time_point ShownTime(const MpdMirror& mirror, const std::optional<Clock::time_point>& tTrouble)
{
    const Clock::time_point tNow = Clock::now();
    if (!tTrouble)
        return tNow;
    return std::min(tNow, std::max(*tTrouble, mirror.tRead));
}

MpdMirror CMpdLive::Mirror()
{
    const std::optional<Clock::time_point> tTrouble = m_pState->Unanswered(true);
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    MpdMirror mirror = m_pState->mirror;
    mirror.status.nElapsedMs = ElapsedAt(mirror, ShownTime(mirror, tTrouble));
    mirror.status.bUnknown = tTrouble.has_value();
    return mirror;
}

void CMpdLive::SetCommandLimit(std::chrono::milliseconds limit)
{
    g_nCommandLimitMs = limit.count();
}

void CMpdLive::Post(const std::function<void(MpdMirror&)>& fnLocal, std::function<void()> fnCommand,
                    MpdCommandKind nKind)
{
    const std::optional<Clock::time_point> tTrouble = m_pState->Unanswered(true);
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        if (m_pState->bStop)
            return;
        if (fnLocal) {
            // The elapsed time so far becomes the copy's own.
            MpdMirror& mirror = m_pState->mirror;
            const Clock::time_point tShown = ShownTime(mirror, tTrouble);
            mirror.status.nElapsedMs = ElapsedAt(mirror, tShown);
            mirror.tRead = tShown;
            fnLocal(mirror);
        }
        ++m_pState->nLocal;
        m_pState->bQueueDirty = true;
        auto& dq = m_pState->dqCommands;
        // Only the last volume and the last seek are worth sending.
        if (nKind != MpdCommandKind::Ordered)
            dq.erase(std::remove_if(dq.begin(), dq.end(), [nKind](const State::Command& c) { return c.nKind == nKind; }),
                     dq.end());
        dq.push_back({std::move(fnCommand), nKind, Clock::now()});
    }
    m_pState->cv.notify_all();
}

std::string CMpdLive::Trouble()
{
    if (m_pState->Unanswered(true))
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
        nLocal = state.nLocal;
        nDone = state.nDone;
        nVersion = state.mirror.nQueueVersion;
        bHaveQueue = state.bReady && !state.bQueueDirty;
    }
    CWaiting waiting(state.tWatchWait);
    mpd_status* pStatus = mpd_run_status(pConn);
    if (!pStatus)
        return false;
    state.Answered();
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
            state.SetDown(true);
            pollfd pfd{state.fdWake, POLLIN, 0};
            ::poll(&pfd, 1, nBackoffMs);
            nBackoffMs = std::min(nBackoffMs * 2, 4000);
            continue;
        }
        nBackoffMs = 250;
        state.SetDown(false);
        CSigpipeGuard guard;
        bool bOk = Refresh(state, pConn);
        while (bOk && !stopping()) {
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
                mpd_send_noidle(pConn);
            }
            {
                CWaiting waiting(state.tWatchWait);
                mpd_recv_idle(pConn, false);
                if (mpd_connection_get_error(pConn) != MPD_ERROR_SUCCESS)
                    break;
            }
            state.Answered();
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
        // While MPD does not answer the commands wait for it, in order.
        if (state.Unanswered(false)) {
            state.cv.wait_for(lock, kHoldPoll);
            continue;
        }
        const auto tOldest = Clock::now() - std::chrono::milliseconds(g_nCommandLimitMs.load());
        std::size_t nDropped = 0;
        while (!state.dqCommands.empty() && state.dqCommands.front().tPosted < tOldest) {
            state.dqCommands.pop_front();
            ++nDropped;
        }
        if (nDropped > 0) {
            const std::int64_t nSeconds = (g_nCommandLimitMs.load() + 999) / 1000;
            state.strLastError = std::to_string(nDropped) + (nDropped == 1 ? " command" : " commands") +
                                 " given while MPD at " + state.links.strDisplay + " was not answering " +
                                 (nDropped == 1 ? "was" : "were") + " dropped after waiting " +
                                 std::to_string(nSeconds) + " s";
            state.bErrorUnanswered = false;
            ++state.nDone;
            if (state.dqCommands.empty())
                state.Wake();
            lock.unlock();
            state.Changed();
            lock.lock();
            continue;
        }
        State::Command command = std::move(state.dqCommands.front());
        state.dqCommands.pop_front();
        state.tWorkWait = Now();
        lock.unlock();
        std::string strError;
        bool bUnanswered = false;
        bool bAgain = false;
        try {
            if (command.fn)
                command.fn();
        } catch (const MpdNoAnswer& e) {
            // A command that never left waits for MPD like the rest.
            bAgain = !e.Sent();
            strError = e.what();
            bUnanswered = true;
        } catch (const HostError& e) {
            strError = e.what();
        }
        lock.lock();
        state.tWorkWait = 0;
        if (bAgain) {
            state.dqCommands.push_front(std::move(command));
            state.cv.wait_for(lock, kHoldPoll);
            continue;
        }
        ++state.nDone;
        state.strLastError = strError;
        state.bErrorUnanswered = bUnanswered;
        if (state.dqCommands.empty())
            state.Wake();  // read what the commands did
        if (!strError.empty()) {
            lock.unlock();
            state.Changed();
            lock.lock();
        }
    }
    --state.nThreads;
    state.cv.notify_all();
}
