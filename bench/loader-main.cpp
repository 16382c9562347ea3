// Picture loader benchmark.
//
// 1. Fill: the artwork service fills the image lists for N covers of
//    500x500 (JPEG files), all asked for at once, with 1, 2 and the default
//    number of decoding threads; prints the time, the pictures per second
//    and the cost of one picture on one core.
// 2. Responsiveness: a database of N albums (one cover each) is loaded by the
//    worker thread while the covers asked for load; a 5 ms timer on
//    the GUI thread measures the longest gap between its ticks, while a
//    simulated view asks for the pictures of 30 visible albums every tick.
// 3. Scrolling into albums not yet loaded: the database is loaded again and
//    at once the overview (icons of 100x100 in 1280x800) jumps to its last
//    page and pages up, then jumps to pages here and there, each page
//    painted right after its scroll with 100 ms to look at it. Twice: with
//    an empty thumbnail cache (every picture decoded) and with the cache the
//    first pass filled. Prints the paint time of a page (target 16 ms on
//    average), the pages that still showed an album without its picture
//    (a flat thumbnail: the placeholder or nothing) 100 ms after their
//    scroll (target none), and the longest gap between the ticks of a 5 ms
//    timer on the GUI thread while it scrolls (target 50 ms).
//
//    --loader-threads N sets the loader's decoding threads for this part
//    (as on a machine with fewer cores); 0, the default, leaves the default.
//
// Usage: sleevery-bench-loader [--albums N] [--data DIR] [--no-fill] [--no-view] [--scroll-only]
//                              [--loader-threads N]

#include "database/ActivityLog.h"
#include "database/Database.h"
#include "database/Records.h"
#include "host/listing/ListingHost.h"
#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkService.h"
#include "plugin/DatabaseGui.h"
#include "plugin/SleeveryMain.h"
#include "artwork/ThumbnailCache.h"
#include "platform/MessageBox.h"
#include "tokens/TokenParser.h"
#include "views/AlbumListCtrl.h"
#include "views/PaneLog.h"
#include "views/PaneOverview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

// Everything drawn depends on n alone, so album n gets the same picture in every run. MakeCovers
// relies on that when it keeps files from an earlier run.
QImage Cover(int n)
{
    // Gradients and shapes that differ per album, so every file is a real
    // photo-sized JPEG to decode.
    QImage image(500, 500, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient grad(0, 0, 500, 500);
    // The modulo keeps hues within the 0 to 359 that fromHsv accepts. For n = 10 the gradient runs
    // from 370 % 360 = 10 at the top left to 1030 % 360 = 310 at the bottom right.
    grad.setColorAt(0, QColor::fromHsv((n * 37) % 360, 200, 230));
    grad.setColorAt(1, QColor::fromHsv((n * 91 + 120) % 360, 180, 80));
    p.fillRect(image.rect(), grad);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromHsv((n * 13 + i * 29) % 360, 160, 200, 160));
        p.setPen(Qt::NoPen);
        // Positions stay below 450 and sizes between 40 and 159, so a shape can reach past the 500
        // pixel edge, where the painter clips it.
        int x = (n * 7 + i * 53) % 450, y = (n * 11 + i * 97) % 450;
        p.drawEllipse(QRect(x, y, 40 + (i * 17) % 120, 40 + (i * 23) % 120));
    }
    return image;
}

// MakeCovers writes to this path and MakeAlbumsFromCovers reads from it. ListingText puts the
// tracks in the same folder, which is how the pattern "<AlbumPath>/folder.jpg" in main finds the
// covers.
std::string CoverPath(const std::string& strData, int n)
{
    return strData + "/albums/" + std::to_string(n) + "/folder.jpg";
}

void MakeCovers(const std::string& strData, int nAlbums)
{
    // The threads share this counter. fetch_add hands a number to one thread only, so no two write
    // the same file, and a thread ends once it draws a number at or past nAlbums.
    std::atomic<int> nNext{0};
    auto work = [&] {
        for (int n; (n = nNext.fetch_add(1)) < nAlbums;) {
            std::string strPath = CoverPath(strData, n);
            // Covers from an earlier run are kept on the strength of their name. After a change to
            // Cover the data folder has to be emptied, or the old pictures stay in use.
            if (QFile::exists(QString::fromStdString(strPath)))
                continue;
            QDir().mkpath(QString::fromStdString(strData + "/albums/" + std::to_string(n)));
            Cover(n).save(QString::fromStdString(strPath), "JPEG", 85);
        }
    };
    std::vector<std::thread> vec;
    // hardware_concurrency may return 0 when the count is unknown; the max then still starts one
    // thread.
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
        vec.emplace_back(work);
    for (auto& t : vec)
        t.join();
}

std::string ListingText(const std::string& strData, int nAlbums)
{
    std::string s = "path\tartist\talbum\tname\tduration\tgenre\tyear\tbitrate\ttrack\ttype\n";
    for (int n = 0; n < nAlbums; ++n) {
        std::string strDir = strData + "/albums/" + std::to_string(n);
        // Three tracks per album, with fields in the order of the header line. Artists repeat
        // after 997 albums: n = 1000 gives "Artist 3" and "Album 1000".
        for (int t = 1; t <= 3; ++t)
            s += strDir + "/" + std::to_string(t) + ".mp3\tArtist " + std::to_string(n % 997) + "\tAlbum " +
                 std::to_string(n) + "\tSong\t200\tRock\t1999\t192\t" + std::to_string(t) + "\tMP3\n";
    }
    return s;
}

void MakeAlbumsFromCovers(const std::string& strData, int nAlbums)
{
    // The map owns its records, so clearing it destroys those of the previous run. The new ones
    // carry no image index from that run, which would otherwise count as already loaded.
    g_mapAlbums.clear();
    for (int n = 0; n < nAlbums; ++n) {
        auto pAlbum = std::make_unique<CAlbum>();
        // Ids start at 1, so cover 0 belongs to album 1; the map key has to match m_lId.
        pAlbum->m_lId = n + 1;
        pAlbum->m_strImagePath = CoverPath(strData, n);
        pAlbum->m_dwFlags = AF_ARTWORK;
        g_mapAlbums[n + 1] = std::move(pAlbum);
    }
}

void FillBenchmark(const std::string& strData, int nAlbums, int nThreads)
{
    MakeAlbumsFromCovers(strData, nAlbums);
    SetLoaderThreads(nThreads);
    ApplyArtworkOptions();  // fresh lists
    WaitBackgroundLoading(600000);  // no list shows a first screen here
    QElapsedTimer timer;
    timer.start();
    // Every album asked for at once, as a view would ask for those it shows.
    for (auto& [lId, pAlbum] : g_mapAlbums)
        ArtworkService::Instance().Load(lId);
    ArtworkService::Instance().WaitIdle(600000);
    double dSeconds = timer.nsecsElapsed() / 1e9;
    int nLoaded = 0;
    for (auto& [lId, pAlbum] : g_mapAlbums)
        nLoaded += pAlbum->m_nImageIndex > GetDefaultImageIndex();
    std::printf("fill  threads=%2d  pictures=%d  loaded=%d  time=%.2f s  %.0f pictures/s  "
                "cost per picture on one core=%.2f ms\n",
                LoaderThreads(), nAlbums, nLoaded, dSeconds, nAlbums / dSeconds,
                dSeconds * 1000.0 * LoaderThreads() / nAlbums);
    std::fflush(stdout);
    QCoreApplication::processEvents();
}

// Whether an icon item shows no picture of its own: its thumbnail area is
// one flat tone (the placeholder, or nothing drawn). The covers here are
// gradients with shapes, never flat.
bool ThumbnailIsFlat(const QImage& shot, const QRect& rcThumb)
{
    const QRect rc = rcThumb.adjusted(rcThumb.width() / 5, rcThumb.height() / 5, -rcThumb.width() / 5,
                                      -rcThumb.height() / 5)
                         .intersected(shot.rect());
    if (rc.isEmpty())
        return false;
    const QRgb first = shot.pixel(rc.topLeft());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            if (shot.pixel(rc.left() + rc.width() * x / 5, rc.top() + rc.height() * y / 5) != first)
                return false;
    return true;
}

// The items of the overview's page now shown whose thumbnail is flat, and
// how many items the page shows.
std::pair<int, int> FlatItemsShown(CAlbumListCtrl& list)
{
    QAbstractItemView* pView = list.CurrentView();
    const QImage shot = pView->viewport()->grab().toImage();
    const QRect rcViewport = pView->viewport()->rect();
    const QSize sizeThumb = list.Geometry().sizeThumb;
    int nFlat = 0, nShown = 0;
    for (int nRow = 0; nRow < list.GetItemCount(); ++nRow) {
        const QModelIndex index = list.Model()->index(nRow, 0);
        const QRect rcItem = pView->visualRect(index);
        if (!rcViewport.contains(rcItem))
            continue;
        const QRect rcCell = CAlbumListDelegate::CellRect(rcItem, index);
        ++nShown;
        nFlat += ThumbnailIsFlat(shot, QRect(rcCell.topLeft() + QPoint(5, 5), sizeThumb));
    }
    return {nFlat, nShown};
}

// Loads the database while its covers load, and at once scrolls the
// overview into albums the loader has not reached; prints the figures.
void ScrollBenchmark(const char* szPass)
{
    ClearDatabase(false);
    ApplyArtworkOptions();
    StartDatabaseWorker(DBW_LOAD);
    WaitDatabaseWorker(3600000);
    QCoreApplication::processEvents();

    auto pPane = std::make_unique<CPaneOverview>(nullptr);
    pPane->m_strSearchCriteria.clear();
    pPane->resize(1280, 800);
    pPane->show();
    CAlbumListCtrl& list = *pPane->m_plvwDetails;
    list.SetView(LVV_ICON);
    pPane->Refilter();
    QCoreApplication::processEvents();
    QScrollBar* pBar = list.CurrentView()->verticalScrollBar();

    // The last page, pages up from there, then jumps here and there.
    std::vector<int> vecPositions = {pBar->maximum()};
    for (int i = 1; i <= 12; ++i)
        vecPositions.push_back(std::max(0, pBar->maximum() - i * pBar->pageStep()));
    std::mt19937 rng(7);
    for (int i = 0; i < 12; ++i)
        vecPositions.push_back(static_cast<int>(rng() % static_cast<unsigned>(pBar->maximum() + 1)));

    QElapsedTimer clock;
    clock.start();
    qint64 nLast = clock.nsecsElapsed(), nMaxGapNs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 nNow = clock.nsecsElapsed();
        nMaxGapNs = std::max(nMaxGapNs, nNow - nLast);
        nLast = nNow;
    });
    tick.start(5);
    double dPaintMs = 0, dMaxPaintMs = 0;
    int nBlankPages = 0, nFlatAtPaint = 0, nFlatLater = 0, nItems = 0;
    for (int nPosition : vecPositions) {
        QElapsedTimer paint;
        paint.start();
        pBar->setValue(nPosition);
        list.CurrentView()->viewport()->repaint();
        const double dMs = paint.nsecsElapsed() / 1e6;
        dPaintMs += dMs;
        dMaxPaintMs = std::max(dMaxPaintMs, dMs);
        // The check's own grab is not the program's work: the gap up to it
        // counts, its own time does not.
        auto check = [&] {
            nMaxGapNs = std::max(nMaxGapNs, clock.nsecsElapsed() - nLast);
            const std::pair<int, int> flat = FlatItemsShown(list);
            nLast = clock.nsecsElapsed();
            return flat;
        };
        nFlatAtPaint += check().first;
        QElapsedTimer look;
        look.start();
        while (look.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const auto [nFlat, nShown] = check();
        nFlatLater += nFlat;
        nItems += nShown;
        nBlankPages += nFlat > 0;
    }
    tick.stop();
    const double dMeanMs = dPaintMs / static_cast<double>(vecPositions.size());
    std::printf("scroll (%s)  %zu pages of %d items  page painted: mean %.2f ms, max %.2f ms [target 16 ms mean] %s\n",
                szPass, vecPositions.size(), nItems / static_cast<int>(vecPositions.size()), dMeanMs, dMaxPaintMs,
                dMeanMs <= 16.0 ? "met" : "MISSED");
    std::printf("scroll (%s)  items without their picture: %d right after the paint, %d after 100 ms on %d pages "
                "[target no page] %s\n",
                szPass, nFlatAtPaint, nFlatLater, nBlankPages, nBlankPages == 0 ? "met" : "MISSED");
    std::printf("scroll (%s)  GUI thread: longest gap %.1f ms [target <= 50 ms] %s\n", szPass, nMaxGapNs / 1e6,
                nMaxGapNs <= 50000000 ? "met" : "MISSED");
    std::fflush(stdout);
    pPane->Reset(0);
    pPane.reset();
    WaitBackgroundLoading(600000);
    QCoreApplication::processEvents();
}

// 2. Responsiveness while the database and its covers load.
void LoadBenchmark(bool bView);

// Passes activity log lines to the pane without owning it. The pane has to outlive its use as a
// sink, so main detaches the sink before its locals are destroyed.
class CPaneSink : public ILogSink {
public:
    explicit CPaneSink(CPaneLog* pPane) : m_pPane(pPane) {}
    void AddLine(const std::string& strLine) override { m_pPane->AddLine(strLine); }
    void SetProgressText(const std::string& strText) override { m_pPane->SetProgressText(strText); }

private:
    CPaneLog* m_pPane;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    int nAlbums = 10000;
    std::string strData = QDir::tempPath().toStdString() + "/sleevery-bench-loader";
    bool bFill = true, bView = true, bScrollOnly = false;
    int nScrollThreads = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-fill")
            bFill = false;
        else if (std::string(argv[i]) == "--scroll-only")
            bScrollOnly = true;
        else if (std::string(argv[i]) == "--no-view")
            bView = false;
        else if (i + 1 >= argc)
            break;
        else if (std::string(argv[i]) == "--albums")
            nAlbums = std::max(1, std::atoi(argv[++i]));
        else if (std::string(argv[i]) == "--data")
            strData = argv[++i];
        else if (std::string(argv[i]) == "--loader-threads")
            nScrollThreads = std::max(0, std::atoi(argv[++i]));
    }
    MessageBox::SetHandler(MessageBox::StderrHandler);
    std::printf("machine: %u hardware threads\n", std::thread::hardware_concurrency());

    QElapsedTimer prep;
    prep.start();
    MakeCovers(strData, nAlbums);
    std::printf("covers ready: %d JPEG files of 500x500 in %s (%.1f s)\n", nAlbums, strData.c_str(),
                prep.elapsed() / 1000.0);

    ArtworkViewHooks hooks;
    hooks.fnTreeBackColor = [] { return QColor(Qt::white); };
    hooks.fnEnableImageSizeSelector = [](bool) {};
    hooks.fnRefreshImages = [] {};
    SetArtworkViewHooks(hooks);
    ArtworkSettings().m_nImageSizeIndex = 1;  // 100x100
    InitArtwork();

    // 1. Fill.
    if (bFill && !bScrollOnly) {
        FillBenchmark(strData, nAlbums, 1);
        FillBenchmark(strData, nAlbums, 2);
        FillBenchmark(strData, nAlbums, 0);
    }
    g_mapAlbums.clear();

    // 2. Responsiveness while the database loads and the covers load.
    auto pHost = CListingHost::FromText(ListingText(strData, nAlbums));
    Main().m_pMJHost = pHost;
    CPaneLog paneLog(nullptr);
    paneLog.resize(600, 400);
    paneLog.show();
    CPaneSink sink(&paneLog);
    SetLogSink(&sink);
    CDatabaseSettings& db = DatabaseSettings();
    db.SetDefaults();
    db.m_strLastUsed = strData + "/bench-" + std::to_string(nAlbums) + ".sl2";
    db.m_strArtworkDirectories = "<AlbumPath>/folder.jpg";
    SetLoaderThreads(0);
    if (!QFile::exists(QString::fromStdString(db.m_strLastUsed))) {
        QElapsedTimer build;
        build.start();
        StartDatabaseWorker(DBW_BUILD);
        WaitDatabaseWorker(3600000);
        WaitBackgroundLoading(600000);
        std::printf("database of %zu albums built in %.1f s (not timed below)\n", g_mapAlbums.size(),
                    build.elapsed() / 1000.0);
    }
    if (!bScrollOnly)
        LoadBenchmark(bView);

    // 3. Scrolling into albums not yet loaded, with the captions a user sees.
    Core().SetGeneralDefaults();
    Core().m_strIconViewTokens = DEFAULT_ICON_VIEW_TOKENS;
    Core().m_strTileViewTokens = DEFAULT_TILE_VIEW_TOKENS;
    const std::string strCache = strData + "/scroll-cache-" + std::to_string(getpid());
    SetThumbnailCacheFolder(strCache);
    SetLoaderThreads(nScrollThreads);
    std::printf("scroll: loader threads %d\n", LoaderThreads());
    ScrollBenchmark("empty thumbnail cache");
    ScrollBenchmark("thumbnails cached");
    SetThumbnailCacheFolder(std::string());
    QDir(QString::fromStdString(strCache)).removeRecursively();

    SetLogSink(nullptr);
    Main().m_pMJHost.reset();
    ClearDatabase(false);
    FreeArtwork();
    return 0;
}

namespace {

void LoadBenchmark(bool bView)
{
    ClearDatabase(false);
    ApplyArtworkOptions();
    QCoreApplication::processEvents();

    qint64 nMaxGapNs = 0, nTicks = 0, nViewNs = 0;
    std::vector<qint64> vecGaps;
    QElapsedTimer clock;
    clock.start();
    qint64 nLast = clock.nsecsElapsed();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    std::vector<CAlbum*> vecVisible;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        qint64 nNow = clock.nsecsElapsed();
        qint64 nGap = nNow - nLast;
        nLast = nNow;
        nMaxGapNs = std::max(nMaxGapNs, nGap);
        vecGaps.push_back(nGap);
        ++nTicks;
        // A view drawing 30 visible albums: indexes on demand, images copied.
        if (!bView || IsDatabaseWorkerActive() || g_mapAlbums.empty())
            return;
        if (vecVisible.empty()) {
            auto it = g_mapAlbums.end();
            for (int i = 0; i < 30 && it != g_mapAlbums.begin(); ++i)
                vecVisible.push_back((--it)->second.get());
        }
        QElapsedTimer work;
        work.start();
        for (CAlbum* pAlbum : vecVisible) {
            int nIndex = GetAlbumImageIndex(pAlbum);
            if (nIndex >= 0)
                GetArtworkImage(ArtworkList::Large, nIndex);
        }
        nViewNs += work.nsecsElapsed();
    });
    tick.start(5);
    QElapsedTimer total;
    total.start();
    qint64 nLoadMs = -1;
    SetDatabaseWorkerEndedCallback([&](bool) { nLoadMs = total.elapsed(); });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (nLoadMs >= 0 && !IsBackgroundLoading())
            loop.quit();
    });
    poll.start(10);
    StartDatabaseWorker(DBW_LOAD);
    loop.exec();
    WaitBackgroundLoading(600000);
    qint64 nAllMs = total.elapsed();
    SetDatabaseWorkerEndedCallback(nullptr);
    tick.stop();
    std::sort(vecGaps.begin(), vecGaps.end());
    qint64 nP99 = vecGaps.empty() ? 0 : vecGaps[vecGaps.size() * 99 / 100];
    int nLoaded = 0;
    for (auto& [lId, pAlbum] : g_mapAlbums)
        nLoaded += pAlbum->m_nImageIndex > GetDefaultImageIndex();
    std::printf("load  albums=%zu  database load=%.2f s  load+covers=%.2f s  covers loaded=%d  loader threads=%d\n",
                g_mapAlbums.size(), nLoadMs / 1000.0, nAllMs / 1000.0, nLoaded, LoaderThreads());
    std::printf("view  time spent drawing the 30 visible albums: %.1f ms in all\n", nViewNs / 1e6);
    std::printf("gui   ticks=%lld (5 ms timer)  longest gap=%.1f ms  99th percentile=%.1f ms  target <= 50 ms: %s\n",
                static_cast<long long>(nTicks), nMaxGapNs / 1e6, nP99 / 1e6, nMaxGapNs <= 50000000 ? "met" : "MISSED");
    std::fflush(stdout);
}

} // namespace
