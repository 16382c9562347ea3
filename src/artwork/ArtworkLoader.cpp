// Picture-index requests, the background loader and the list rebuild.

#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkState.h"

#include "database/ActivityLog.h"
#include "database/Database.h"
#include "database/Records.h"
#include "core/Services.h"
#include "core/SleeveryCore.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sched.h>

namespace {

std::atomic<int> g_nLoaderThreads{0};

std::int32_t LoadIndex(const CAlbum& album)
{
    return std::atomic_ref<const std::int32_t>(album.m_nImageIndex).load(std::memory_order_acquire);
}

void StoreIndex(CAlbum& album, std::int32_t nIndex)
{
    std::atomic_ref<std::int32_t>(album.m_nImageIndex).store(nIndex, std::memory_order_release);
}

// Requests are refused while the loader is stopped with background loading on.
bool Refused(const ArtworkState& st)
{
    return ArtworkSettings().m_bBackgroundLoading && st.m_bStop.load();
}

QByteArray BlockBytes(const CAlbum& album)
{
    std::size_t nSize = album.m_hGlobalThumbnail.size();
    if (album.m_dwImageSize > 0)
        nSize = std::min<std::size_t>(nSize, album.m_dwImageSize);
    return QByteArray(reinterpret_cast<const char*>(album.m_hGlobalThumbnail.data()),
                      static_cast<qsizetype>(nSize));
}

// The thumbnails of the internal picture of the album's lowest-id track:
// from the cache by the audio file alone when it has them, else from the
// picture's bytes the host hands over. Not ok when there is none or the
// host fails.
ShrunkPicture InternalThumbnails(const MJFilePtr& pFile, const std::string& strAudioFile, const ListGeometry& geo)
{
    const std::string strKey = CThumbnailCache::KeyForEmbedded(strAudioFile);
    ShrunkPicture shrunk = ThumbnailsFromCache(strKey, geo);
    if (shrunk.m_bOk || !pFile)
        return shrunk;
    std::string strData;
    try {
        if (!FileGetImageData(pFile, strData))
            return shrunk;
    } catch (const HostError&) {
        return shrunk;
    }
    return ThumbnailsFromBytes(QByteArray::fromRawData(strData.data(), static_cast<qsizetype>(strData.size())), geo,
                               strKey);
}

} // namespace

// The pictures of a database file with a picture section come from the
// albums' memory blocks; others from m_strImagePath.
static bool UsesPictureSection(const CAlbum&)
{
    return (g_dwDatabaseFlags & 0x01) != 0;
}

int GetAlbumImageIndex(CAlbum* pAlbum)
{
    if (!pAlbum)
        return -1;
    std::int32_t nIndex = LoadIndex(*pAlbum);
    if (nIndex >= 0)
        return nIndex;

    ArtworkState& st = Artwork();
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    if (Refused(st) || !st.m_pimlArtworkLarge)
        return -1;
    if (st.m_vecEntries.empty())
        MakeArtworkLists();
    if (Refused(st))
        return -1;
    // Another thread may have loaded it while we waited for the lock.
    nIndex = LoadIndex(*pAlbum);
    if (nIndex >= 0)
        return nIndex;

    CAlbum& album = *pAlbum;
    nIndex = -1;
    if (UsesPictureSection(album)) {
        // The bytes stay with the album, so a later rebuild of the lists
        // (another size) still has them.
        if (!album.m_hGlobalThumbnail.empty())
            nIndex = AddPictureFromMemory(BlockBytes(album));
    } else if (album.m_dwFlags & AF_INTERNALIMAGE) {
        if (const CTrack* pTrack = GetFirstTrack(album))
            nIndex = CommitShrunk(InternalThumbnails(pTrack->m_pMJFile, pTrack->m_strFilename, CurrentGeometry()));
    } else if (!album.m_strImagePath.empty()) {
        nIndex = AddPictureFromFile(album.m_strImagePath);
    }
    if (nIndex < 0)
        nIndex = st.m_nDefaultIndex;
    StoreIndex(album, nIndex);
    return nIndex;
}

// ---------------------------------------------------------------------------
// Background loader

namespace {

// One album on a decoding thread: the picture is found, read and shrunk
// (or taken from the thumbnail cache) outside the lock, then added under it
// unless someone was faster or a stop came. The album is reached only under
// the lock with the run's stop flag clear.
void LoadOne(LoaderRun& run, CAlbum* pAlbum)
{
    ArtworkState& st = Artwork();
    QByteArray baData;
    std::string strPath, strAudioFile;
    MJFilePtr pInternal;
    bool bInternal = false;
    ListGeometry geo;
    {
        std::lock_guard<std::recursive_mutex> lock(st.m_cs);
        if (run.m_bStop || LoadIndex(*pAlbum) >= 0 || !st.m_pimlArtworkLarge)
            return;
        geo = CurrentGeometry();
        if (UsesPictureSection(*pAlbum)) {
            baData = BlockBytes(*pAlbum);
        } else if (pAlbum->m_dwFlags & AF_INTERNALIMAGE) {
            if (CTrack* pTrack = GetFirstTrack(*pAlbum)) {
                bInternal = true;
                pInternal = pTrack->m_pMJFile;
                strAudioFile = pTrack->m_strFilename;
            }
        } else {
            strPath = pAlbum->m_strImagePath;
        }
    }
    ShrunkPicture shrunk;
    if (bInternal)
        shrunk = InternalThumbnails(pInternal, strAudioFile, geo);
    else if (!strPath.empty())
        shrunk = ThumbnailsFromFile(strPath, geo);
    else if (!baData.isEmpty())
        shrunk = ThumbnailsFromBytes(baData, geo);
    std::lock_guard<std::recursive_mutex> lock(st.m_cs);
    if (run.m_bStop || LoadIndex(*pAlbum) >= 0)
        return;
    int nIndex = -1;
    if (shrunk.m_bOk) {
        nIndex = CommitShrunk(shrunk);
        if (nIndex < 0)
            return;  // the lists were rebuilt meanwhile
    } else {
        if (geo.m_nGeneration != st.m_nGeneration)
            return;
        nIndex = st.m_nDefaultIndex;
        if (!strPath.empty() || !baData.isEmpty())
            Log("Picture could not be read, the default is shown - %s",
                strPath.empty() ? pAlbum->m_strName.c_str() : strPath.c_str());
    }
    StoreIndex(*pAlbum, nIndex);
    // The lists repaint just the items drawn before their picture came.
    if (const ArtworkLinks links = GetArtworkLinks(); links.fnPictureArrived)
        links.fnPictureArrived(pAlbum);
}

// Runs fn under the artwork lock unless the run was given up (or, with
// bUnlessStopped, stopped); true when it ran.
bool WhileLive(LoaderRun& run, bool bUnlessStopped, const std::function<void()>& fn)
{
    std::lock_guard<std::recursive_mutex> lock(Artwork().m_cs);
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

    const std::int64_t nTotal = static_cast<std::int64_t>(run.m_vecAlbums.size());
    std::atomic<std::int64_t> nNext{0};
    std::atomic<std::int64_t> nDone{0};
    const ArtworkLinks links = GetArtworkLinks();
    auto work = [&](bool bLogs) {
        for (;;) {
            if (run.m_bStop)
                break;
            std::int64_t i = nNext.fetch_add(1);
            if (i >= nTotal)
                break;
            LoadOne(run, run.m_vecAlbums[static_cast<std::size_t>(i)]);
            std::int64_t nNow = nDone.fetch_add(1) + 1;
            if (bLogs)
                WhileLive(run, true, [&] { LogProgress(nNow, nTotal); });
            std::this_thread::yield();
        }
    };
    int nThreads = LoaderThreads();
    std::vector<std::thread> vecHelpers;
    for (int i = 1; i < nThreads && i < nTotal; ++i)
        vecHelpers.emplace_back(work, false);
    work(true);
    for (std::thread& t : vecHelpers)
        t.join();
    WhileLive(run, true, [&] {
        LogProgress(nTotal, nTotal);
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
    int nCores = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        nCores = CPU_COUNT(&set);
    return std::clamp(nCores - 1, 2, 8);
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
        std::lock_guard<std::recursive_mutex> lock(st.m_cs);
        st.m_bStop = true;
        pRun = st.m_pRun;
        if (pRun)
            pRun->m_bStop = true;
    }
    if (!pRun)
        return;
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
        std::lock_guard<std::recursive_mutex> lockArtwork(st.m_cs);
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

void StartBackgroundLoading()
{
    // A database was loaded: its pictures may trim the cache once more, to
    // the automatic limit for its albums.
    ApplyThumbnailCacheSize();
    ThumbnailCache().NewPass();
    if (!ArtworkSettings().m_bBackgroundLoading)
        return;
    static ExitStop s_exitStop;
    ArtworkState& st = Artwork();
    std::lock_guard<std::mutex> control(st.m_csControl);
    StopLocked(st);
    auto pRun = std::make_shared<LoaderRun>();
    pRun->m_vecAlbums.reserve(g_mapAlbums.size());
    for (auto& [lId, pAlbum] : g_mapAlbums)
        pRun->m_vecAlbums.push_back(pAlbum.get());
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
    {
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
    {
        ArtworkState& st = Artwork();
        std::lock_guard<std::recursive_mutex> lock(st.m_cs);
        MakeArtworkLists();
        if (!bWorker)
            for (auto& [lId, pAlbum] : g_mapAlbums)
                StoreIndex(*pAlbum, -1);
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
        std::lock_guard<std::recursive_mutex> lock(st.m_cs);
        if (!st.m_pimlArtworkLarge || WantedDevicePixelRatio() == st.m_dRatio)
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
