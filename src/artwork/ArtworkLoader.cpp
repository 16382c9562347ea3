// The first-screen loader, its start and stop, and the list rebuild.

#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkService.h"
#include "artwork/ArtworkState.h"

#include "database/ActivityLog.h"
#include "database/Database.h"
#include "database/Records.h"
#include "core/Services.h"
#include "core/SleeveryCore.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

// ---------------------------------------------------------------------------
// Background loader: the pictures of the first screen

namespace {

std::atomic<int> g_nLoaderThreads{0};

std::atomic<std::uint64_t> g_nScreenRun{0};  // the run that takes screens
std::atomic<std::uint64_t> g_nRunSerial{0};

std::shared_ptr<LoaderRun> CurrentRun()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_csThread);
    return st.m_pRun;
}

// Runs fn under the artwork lock unless the run was given up (or, with
// bUnlessStopped, stopped); true when it ran.
bool WhileLive(LoaderRun& run, bool bUnlessStopped, const std::function<void()>& fn)
{
    std::lock_guard<std::mutex> lock(Artwork().m_cs);
    if (run.m_bAbandoned || (bUnlessStopped && run.m_bStop))
        return false;
    fn();
    return true;
}

void EnableSelector(bool bEnable)
{
    RunOnGuiThread([bEnable] {
        ArtworkViewHooks hooks = ArtworkHooks();
        if (hooks.fnEnableImageSizeSelector)
            hooks.fnEnableImageSizeSelector(bEnable);
    });
}

// Asks the GUI thread whether more of the first screen is to come: a
// database worker still ends, or a shown album list has not painted for
// this run yet.
void AskViews(const std::shared_ptr<LoaderRun>& pRun)
{
    RunOnGuiThread([pRun] {
        const ArtworkLinks links = GetArtworkLinks();
        const bool bMore = (links.fnWorkerActive && links.fnWorkerActive())
            || (links.fnScreensToCome && links.fnScreensToCome());
        std::lock_guard<std::mutex> lock(pRun->m_cs);
        pRun->m_bMoreToCome = bMore;
        ++pRun->m_nChecks;
        pRun->m_cv.notify_all();
    });
}

void LoaderMain(std::shared_ptr<LoaderRun> pRun)
{
    ArtworkState& st = Artwork();
    LoaderRun& run = *pRun;
    WhileLive(run, false, [] {
        EnableSelector(false);
        LogStart();
        Log("Beginning background loading of images");
        LogIndent();
        Log("Loading");
    });
    g_nScreenRun = run.m_nSerial;
    const ArtworkLinks links = GetArtworkLinks();
    std::size_t nLogged = 0;
    std::uint64_t nAsked = 0;
    // The views are asked at most this often while the screen loads.
    constexpr auto kAskEvery = std::chrono::milliseconds(10);
    auto tAsked = std::chrono::steady_clock::now() - kAskEvery;
    for (;;) {
        std::vector<std::int32_t> vecNew;
        std::size_t nDone = 0, nTotal = 0;
        bool bEnd = false;
        {
            std::unique_lock<std::mutex> lock(run.m_cs);
            if (nAsked == run.m_nChecks && std::chrono::steady_clock::now() - tAsked >= kAskEvery) {
                // The previous question was answered: ask again.
                ++nAsked;
                tAsked = std::chrono::steady_clock::now();
                lock.unlock();
                AskViews(pRun);
                lock.lock();
            }
            const std::uint64_t nChecks = run.m_nChecks;
            run.m_cv.wait_for(lock, kAskEvery, [&] {
                return run.m_bStop || run.m_nQueued < run.m_vecScreen.size() || run.m_nDone != nLogged
                    || run.m_nChecks != nChecks;
            });
            if (run.m_bStop)
                break;
            vecNew.assign(run.m_vecScreen.begin() + static_cast<std::ptrdiff_t>(run.m_nQueued), run.m_vecScreen.end());
            run.m_nQueued = run.m_vecScreen.size();
            nDone = run.m_nDone;
            nTotal = run.m_vecScreen.size();
            // Done when the views' last answer was that no screen is to come
            // and every album handed over is served. An answer is never out
            // of date that way: a list hands its screen before it says it
            // has none to come, and one shown only later (a pane switched to
            // at the end of a load) is shown while the worker still counts.
            bEnd = run.m_nChecks > 0 && !run.m_bMoreToCome && vecNew.empty() && nDone == nTotal;
        }
        for (std::int32_t lId : vecNew)
            ArtworkService::Instance().Load(lId, run.m_nSerial);
        if (nDone != nLogged) {
            nLogged = nDone;
            WhileLive(run, true, [&] { LogProgress(static_cast<std::int64_t>(nDone), static_cast<std::int64_t>(nTotal)); });
        }
        if (bEnd)
            break;
    }
    g_nScreenRun.compare_exchange_strong(run.m_nSerial, 0);
    WhileLive(run, true, [&] {
        std::lock_guard<std::mutex> lock(run.m_cs);
        LogProgress(static_cast<std::int64_t>(run.m_vecScreen.size()), static_cast<std::int64_t>(run.m_vecScreen.size()));
        if (links.fnPictureArrived)
            links.fnPictureArrived(nullptr);
    });
    WhileLive(run, false, [] {
        if (!Core().m_bShuttingDown) {
            LogOutdent();
            Log("Finished");
            EnableSelector(true);
        }
    });
    std::lock_guard<std::mutex> lock(st.m_csThread);
    run.m_bEnded = true;
    st.m_cvEnded.notify_all();
}

} // namespace

std::uint64_t ArtworkScreenRun()
{
    return g_nScreenRun.load();
}

void ArtworkScreenShown(std::uint64_t nRunSerial, const std::vector<std::int32_t>& vecAlbumIds)
{
    std::shared_ptr<LoaderRun> pRun = CurrentRun();
    if (!pRun || pRun->m_nSerial != nRunSerial)
        return;
    std::lock_guard<std::mutex> lock(pRun->m_cs);
    for (std::int32_t lId : vecAlbumIds)
        if (std::find(pRun->m_vecScreen.begin(), pRun->m_vecScreen.end(), lId) == pRun->m_vecScreen.end())
            pRun->m_vecScreen.push_back(lId);
    pRun->m_cv.notify_all();
}

void NoteScreenServed(std::uint64_t nRunSerial)
{
    std::shared_ptr<LoaderRun> pRun = CurrentRun();
    if (!pRun || pRun->m_nSerial != nRunSerial)
        return;
    std::lock_guard<std::mutex> lock(pRun->m_cs);
    ++pRun->m_nDone;
    pRun->m_cv.notify_all();
}

void SetLoaderThreads(int nThreads)
{
    g_nLoaderThreads = std::max(0, nThreads);
}

int LoaderThreads()
{
    int n = g_nLoaderThreads;
    if (n > 0)
        return n;
    // The cores this process may run on, one left to the GUI thread; two
    // decoders at least (the yield between albums keeps the GUI going), and
    // more than 8 gain little.
    return std::clamp(Process::UsableCores() - 1, 2, 8);
}

namespace {

bool RunEnded(const ArtworkState& st)
{
    return !st.m_pRun || st.m_pRun->m_bEnded;
}

// Stops the loader; the caller holds m_csControl.
void StopLocked(ArtworkState& st)
{
    std::shared_ptr<LoaderRun> pRun;
    {
        std::lock_guard<std::mutex> lock(st.m_cs);
        st.m_bStop = true;
        // No request made before now reaches an album.
        ++st.m_nEpoch;
        std::lock_guard<std::mutex> lockThread(st.m_csThread);
        pRun = st.m_pRun;
    }
    ArtworkService::Instance().DropAll();
    if (!pRun)
        return;
    {
        std::lock_guard<std::mutex> lock(pRun->m_cs);
        pRun->m_bStop = true;
        pRun->m_cv.notify_all();
    }
    g_nScreenRun.compare_exchange_strong(pRun->m_nSerial, 0);
    std::unique_lock<std::mutex> lock(st.m_csThread);
    const bool bEnded = st.m_cvEnded.wait_for(lock, std::chrono::milliseconds(st.m_nStopWaitMs),
                                              [&] { return pRun->m_bEnded; });
    st.m_pRun.reset();
    lock.unlock();
    if (bEnded) {
        if (st.m_thread.joinable())
            st.m_thread.join();
        return;
    }
    // The run still waits for a read; it touches no album after its stop
    // and now leaves the log and the views alone too.
    {
        std::lock_guard<std::mutex> lockArtwork(st.m_cs);
        pRun->m_bAbandoned = true;
    }
    if (st.m_thread.joinable())
        st.m_thread.detach();
}

// Stops a loader still running when the process exits, before the album
// table goes.
struct ExitStop {
    ~ExitStop()
    {
        ArtworkState& st = Artwork();
        std::lock_guard<std::mutex> control(st.m_csControl);
        StopLocked(st);
    }
};

} // namespace

void StopAtExit()
{
    static ExitStop s_exitStop;
}

void StartBackgroundLoading()
{
    // A database was loaded: its pictures may trim the cache once more, to
    // the automatic limit for its albums.
    ApplyThumbnailCacheSize();
    ThumbnailCache().NewPass();
    if (!ArtworkSettings().m_bBackgroundLoading)
        return;
    StopAtExit();
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> control(st.m_csControl);
    StopLocked(st);
    auto pRun = std::make_shared<LoaderRun>();
    pRun->m_nSerial = ++g_nRunSerial;
    {
        std::lock_guard<std::mutex> lock(st.m_csThread);
        st.m_pRun = pRun;
    }
    st.m_bStop = false;
    st.m_thread = std::thread(LoaderMain, std::move(pRun));
}

void StopBackgroundLoading()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> control(st.m_csControl);
    StopLocked(st);
}

bool IsBackgroundLoading()
{
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> lock(st.m_csThread);
    return !RunEnded(st);
}

bool WaitBackgroundLoading(int nWaitMs)
{
    ArtworkState& st = Artwork();
    if (IsGuiThread()) {
        // The run asks the views through the GUI thread, so this thread
        // keeps handling events while it waits (as the database wait does).
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, nWaitMs));
        while (IsBackgroundLoading()) {
            if (std::chrono::steady_clock::now() >= tEnd)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::unique_lock<std::mutex> lock(st.m_csThread);
            st.m_cvEnded.wait_for(lock, std::chrono::milliseconds(2), [&] { return RunEnded(st); });
        }
    } else {
        std::unique_lock<std::mutex> lock(st.m_csThread);
        if (!st.m_cvEnded.wait_for(lock, std::chrono::milliseconds(std::max(0, nWaitMs)),
                                   [&] { return RunEnded(st); }))
            return false;
    }
    std::lock_guard<std::mutex> control(st.m_csControl);
    std::lock_guard<std::mutex> lock(st.m_csThread);
    if (RunEnded(st) && st.m_thread.joinable())
        st.m_thread.join();
    return true;
}

void ApplyArtworkOptions()
{
    StopBackgroundLoading();
    // While a database worker runs, the album table is its own: the load
    // makes its albums with -1 and starts the loader when it ends.
    const ArtworkLinks links = GetArtworkLinks();
    const bool bWorker = DatabaseWorkerRunning() || (links.fnWorkerActive && links.fnWorkerActive());
    MakeArtworkLists();
    {
        ArtworkState& st = Artwork();
        std::lock_guard<std::mutex> lock(st.m_cs);
        if (!bWorker)
            for (auto& [lId, pAlbum] : g_mapAlbums)
                SetAlbumImageIndex(*pAlbum, -1);
    }
    if (!bWorker)
        StartBackgroundLoading();
    RunOnGuiThread([] {
        ArtworkViewHooks hooks = ArtworkHooks();
        if (hooks.fnRefreshImages)
            hooks.fnRefreshImages();
    });
}

void ClearThumbnailCache()
{
    // The loader would store entries while the folder empties.
    StopBackgroundLoading();
    ThumbnailCache().Clear();
    // Thumbnails paged out of memory were only on disk; a rebuild makes
    // every picture again from its file, its tags or its database bytes.
    ApplyArtworkOptions();
}

bool CheckArtworkDevicePixelRatio()
{
    {
        ArtworkState& st = Artwork();
        std::lock_guard<std::mutex> lock(st.m_cs);
        if (!st.m_pimlArtworkLarge || WantedRatioOf(st) == st.m_dRatio)
            return false;
    }
    ApplyArtworkOptions();
    return true;
}

namespace {

// Receives the screen signals; deleted when the artwork is freed, so no
// connection of ours outlives the plug-in's code once the host unloads it.
QObject* s_pRatioWatch = nullptr;
QGuiApplication* s_pRatioApp = nullptr;

} // namespace

void WatchDevicePixelRatio()
{
    auto* pApp = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!pApp || QThread::currentThread() != pApp->thread())
        return;
    if (s_pRatioWatch && s_pRatioApp == pApp)
        return;
    UnwatchDevicePixelRatio();
    s_pRatioWatch = new QObject;
    s_pRatioApp = pApp;
    QObject* pContext = s_pRatioWatch;
    // Qt tells of a new ratio only through these; each check is cheap when
    // nothing changed. Queued, so a rebuild never runs inside Qt's own
    // screen handling.
    auto check = [pContext] {
        QMetaObject::invokeMethod(pContext, [] { CheckArtworkDevicePixelRatio(); }, Qt::QueuedConnection);
    };
    auto watch = [pContext, check](QScreen* pScreen) {
        if (!pScreen)
            return;
        QObject::connect(pScreen, &QScreen::logicalDotsPerInchChanged, pContext, check);
        QObject::connect(pScreen, &QScreen::physicalDotsPerInchChanged, pContext, check);
        QObject::connect(pScreen, &QScreen::geometryChanged, pContext, check);
    };
    watch(QGuiApplication::primaryScreen());
    QObject::connect(pApp, &QGuiApplication::primaryScreenChanged, pContext, [watch, check](QScreen* pScreen) {
        watch(pScreen);
        check();
    });
}

void UnwatchDevicePixelRatio()
{
    delete s_pRatioWatch;
    s_pRatioWatch = nullptr;
    s_pRatioApp = nullptr;
}
