// The artwork service's queue and threads.

#include "artwork/ArtworkService.h"
#include "artwork/ArtworkState.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Runs picture jobs on detached threads fed by two queues, one for requests and one for
// read-ahead. The public calls stamp a Job with the current epoch and queue it under m_cs; a
// worker takes it, serves it without that lock, then clears its in-flight records. A requested
// list is announced only while its album and list are still in m_setLive, so cancelling or
// dropping needs no word with the worker. Queue changes and the in-flight records share m_cs,
// which the idle checks rely on.
unsigned Bit(ArtworkList list)
{
    return 1u << static_cast<unsigned>(list);
}

constexpr ArtworkList kLists[] = {ArtworkList::Large, ArtworkList::Medium, ArtworkList::Small, ArtworkList::Balloon};

} // namespace

ArtworkService& ArtworkService::Instance()
{
    // Never destroyed: its threads may still serve while the process exits.
    static ArtworkService* s_p = new ArtworkService;
    return *s_p;
}

ArtworkService::ArtworkService()
{
    // The first caller may be on another thread, and the queued arrivals run on the thread this
    // object belongs to.
    if (QCoreApplication* pApp = QCoreApplication::instance(); pApp && thread() != pApp->thread())
        moveToThread(pApp->thread());
}

void ArtworkService::StartWorkers()
{
    // Under m_cs. Grows to the loader's thread count; a worker beyond a
    // later, smaller count waits.
    const int nWanted = LoaderThreads();
    // m_nWorkers only grows, so this is not repeated once a thread exists.
    if (m_nWorkers == 0)
        StopAtExit();
    while (m_nWorkers < nWanted) {
        // Numbers start at 0 and are compared with the thread count: after a drop from 4 to 3,
        // worker 3 waits, as 3 < 3 is false.
        const int nWorker = m_nWorkers++;
        std::thread([this, nWorker] { Worker(nWorker); }).detach();
    }
    // Waking a single worker could pick one beyond the count, and the job would lie there.
    m_cv.notify_all();
}

void ArtworkService::Enqueue(Job job)
{
    // Under m_cs. One job per album: a request joins one queued for it.
    if (job.m_lAlbumId >= 0 || !job.m_bAhead) {
        for (std::deque<Job>* pdq : {&m_dqNow, &m_dqAhead}) {
            // An index job matches only another index job. A read-back of index 7 thus finds a
            // read-ahead of index 7 and takes it into m_dqNow.
            auto it = std::find_if(pdq->begin(), pdq->end(), [&](const Job& j) {
                return job.m_lAlbumId >= 0 ? j.m_lAlbumId == job.m_lAlbumId
                                           : j.m_lAlbumId < 0 && j.m_nIndex == job.m_nIndex;
            });
            if (it == pdq->end())
                continue;
            // Copied first, as the erase ends the iterator. List masks 1 and 4 join to 5, and the
            // newer epoch wins, because a job of an ended epoch reaches no album.
            Job merged = *it;
            merged.m_nLists |= job.m_nLists;
            merged.m_nCompose |= job.m_nCompose;
            merged.m_nRun = std::max(merged.m_nRun, job.m_nRun);
            merged.m_nEpoch = job.m_nEpoch;
            pdq->erase(it);
            if (job.m_bAhead && pdq == &m_dqAhead) {
                m_dqAhead.push_back(merged);
            } else {
                merged.m_bAhead = false;
                m_dqNow.push_back(merged);
            }
            StartWorkers();
            return;
        }
    }
    (job.m_bAhead ? m_dqAhead : m_dqNow).push_back(job);
    StartWorkers();
}

void ArtworkService::Request(std::int32_t lAlbumId, ArtworkList sizeClass)
{
    if (RequestsRefused())
        return;
    Job job;
    job.m_lAlbumId = lAlbumId;
    job.m_nLists = Bit(sizeClass);
    job.m_nEpoch = CurrentEpoch();
    std::lock_guard<std::mutex> lock(m_cs);
    // Asked again while it is being served: it arrives anyway.
    if (!m_setLive.insert({lAlbumId, static_cast<int>(sizeClass)}).second && m_setInFlight.count(lAlbumId))
        return;
    Enqueue(job);
}

// Erasing the live mark also silences a job already being served, since the arrival looks for the
// mark last of all.
void ArtworkService::Cancel(std::int32_t lAlbumId, ArtworkList sizeClass)
{
    std::lock_guard<std::mutex> lock(m_cs);
    m_setLive.erase({lAlbumId, static_cast<int>(sizeClass)});
    for (std::deque<Job>* pdq : {&m_dqNow, &m_dqAhead}) {
        for (auto it = pdq->begin(); it != pdq->end(); ++it) {
            if (it->m_lAlbumId != lAlbumId)
                continue;
            it->m_nLists &= ~Bit(sizeClass);
            // A job still wanted for another list, for a loader run or as read-ahead stays queued.
            if (!it->m_nLists && !it->m_nRun && !it->m_bAhead)
                pdq->erase(it);
            // Enqueue keeps one job per album, so there is no second to find; after the erase the
            // iterator could not be advanced either.
            break;
        }
    }
}

// With no list set, Serve loads the album and ends before the arrival step.
void ArtworkService::Load(std::int32_t lAlbumId, std::uint64_t nRunSerial)
{
    if (RequestsRefused())
        return;
    Job job;
    job.m_lAlbumId = lAlbumId;
    job.m_nRun = nRunSerial;
    job.m_nEpoch = CurrentEpoch();
    std::lock_guard<std::mutex> lock(m_cs);
    Enqueue(job);
}

void ArtworkService::ReadAhead(const std::vector<std::int32_t>& vecAlbumIds, std::optional<ArtworkList> optCompose)
{
    if (RequestsRefused())
        return;
    const std::uint64_t nEpoch = CurrentEpoch();
    const bool bMayLoad = ArtworkSettings().m_bBackgroundLoading;
    std::lock_guard<std::mutex> lock(m_cs);
    // Read-ahead jobs that a request has joined are in m_dqNow by now and survive this.
    m_dqAhead.clear();
    for (std::int32_t lId : vecAlbumIds) {
        Job job;
        job.m_lAlbumId = lId;
        job.m_bMayLoad = bMayLoad;
        job.m_nCompose = optCompose ? Bit(*optCompose) : 0;
        job.m_nEpoch = nEpoch;
        job.m_bAhead = true;
        Enqueue(job);
    }
}

// Pushes directly, since Enqueue joins no read-ahead by index, and wakes the workers once for the
// whole batch.
void ArtworkService::ReadAheadIndexes(const std::vector<int>& vecIndexes, std::optional<ArtworkList> optCompose)
{
    const std::uint64_t nEpoch = CurrentEpoch();
    std::lock_guard<std::mutex> lock(m_cs);
    m_dqAhead.clear();
    for (int nIndex : vecIndexes) {
        Job job;
        job.m_nIndex = nIndex;
        job.m_nCompose = optCompose ? Bit(*optCompose) : 0;
        job.m_nEpoch = nEpoch;
        job.m_bAhead = true;
        m_dqAhead.push_back(job);
    }
    StartWorkers();
}

// m_bAhead stays false, so the job goes to m_dqNow and counts as a request in Serving.
void ArtworkService::ReadBack(int nIndex, ArtworkList list)
{
    Job job;
    job.m_nIndex = nIndex;
    job.m_nCompose = Bit(list);
    job.m_nEpoch = CurrentEpoch();
    std::lock_guard<std::mutex> lock(m_cs);
    Enqueue(job);
}

void ArtworkService::DropAll()
{
    std::lock_guard<std::mutex> lock(m_cs);
    m_dqNow.clear();
    m_dqAhead.clear();
    m_setLive.clear();
    // Emptying the queues can itself make the service idle, so waiters must look again.
    m_cvIdle.notify_all();
}

bool ArtworkService::IdleLocked()
{
    if (!m_dqNow.empty() || !m_dqAhead.empty())
        return false;
    // The set is sorted, so its last epoch is the newest. With jobs of epoch 3 in flight and 4
    // current the service is idle; one job of epoch 4 makes it busy.
    return m_msBusy.empty() || *m_msBusy.rbegin() < CurrentEpoch();
}

// Unlike IdleLocked, this counts a request in flight whatever its epoch.
bool ArtworkService::Serving()
{
    std::lock_guard<std::mutex> lock(m_cs);
    return !m_dqNow.empty() || m_nRequestsInFlight > 0;
}

bool ArtworkService::IsIdle()
{
    std::lock_guard<std::mutex> lock(m_cs);
    return IdleLocked();
}

bool ArtworkService::WaitIdle(int nWaitMs)
{
    std::unique_lock<std::mutex> lock(m_cs);
    // A negative wait becomes 0, which tests the state once.
    return m_cvIdle.wait_for(lock, std::chrono::milliseconds(std::max(0, nWaitMs)), [this] { return IdleLocked(); });
}

bool ArtworkService::TakeJob(Job& job)
{
    // Under m_cs: the first job whose album no other worker serves, requests
    // before read-ahead.
    for (std::deque<Job>* pdq : {&m_dqNow, &m_dqAhead}) {
        // A held-back job keeps its place while later ones pass: with albums 7 and 9 queued and 7
        // in flight, 9 is taken.
        auto it = std::find_if(pdq->begin(), pdq->end(), [this](const Job& j) {
            return j.m_lAlbumId < 0 || !m_setInFlight.count(j.m_lAlbumId);
        });
        if (it == pdq->end())
            continue;
        job = *it;
        pdq->erase(it);
        return true;
    }
    return false;
}

void ArtworkService::Worker(int nWorker)
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_cs);
            // The count is tested first because TakeJob removes the job; the other way round a
            // surplus worker would lose it.
            m_cv.wait(lock, [&] { return nWorker < LoaderThreads() && TakeJob(job); });
            // Still under the lock of the take, so no idle check finds the job neither queued nor
            // busy.
            m_msBusy.insert(job.m_nEpoch);
            m_nRequestsInFlight += !job.m_bAhead;
            if (job.m_lAlbumId >= 0)
                m_setInFlight.insert(job.m_lAlbumId);
        }
        Serve(job);
        {
            std::lock_guard<std::mutex> lock(m_cs);
            // Erases one entry by iterator; by value, two jobs of epoch 4 would both vanish.
            m_msBusy.erase(m_msBusy.find(job.m_nEpoch));
            m_nRequestsInFlight -= !job.m_bAhead;
            m_setInFlight.erase(job.m_lAlbumId);
        }
        // A job held back for its album may go now.
        m_cv.notify_all();
        m_cvIdle.notify_all();
        // The GUI thread and the other decoders get their turn.
        std::this_thread::yield();
    }
}

void ArtworkService::Serve(const Job& job)
{
    int nIndex = job.m_nIndex;
    if (job.m_lAlbumId >= 0) {
        // Only a pure read-ahead with m_bMayLoad off skips loading and settles for an index the
        // album already has.
        const bool bLoad = !job.m_bAhead || job.m_nLists || job.m_nRun || job.m_bMayLoad;
        nIndex = LoadAlbumPicture(job.m_lAlbumId, job.m_nEpoch, bLoad);
    }
    if (nIndex >= 0 && PageInEntry(nIndex)) {
        for (ArtworkList list : kLists)
            if ((job.m_nLists | job.m_nCompose) & Bit(list))
                ComposeAhead(list, nIndex);
    }
    // Comes before the early return, so an album that got no index still counts for its run.
    if (job.m_nRun)
        NoteScreenServed(job.m_nRun);
    if (job.m_lAlbumId < 0 || !job.m_nLists || nIndex < 0)
        return;
    const std::int32_t lId = job.m_lAlbumId;
    const unsigned nLists = job.m_nLists;
    // Captures copies, because the job is the worker's own and may be gone when this runs.
    auto arrive = [this, lId, nLists] {
        for (ArtworkList list : kLists) {
            if (!(nLists & Bit(list)))
                continue;
            {
                // The lock ends before the emit, so a slot may call Request or Cancel without
                // deadlock.
                std::lock_guard<std::mutex> lock(m_cs);
                if (!m_setLive.erase({lId, static_cast<int>(list)}))
                    continue;  // cancelled
            }
            emit Arrived(lId, list);
        }
    };
    if (QCoreApplication::instance())
        QMetaObject::invokeMethod(this, arrive, Qt::QueuedConnection);
    else
        arrive();
}
