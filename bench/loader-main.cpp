// Picture loader benchmark.
//
// 1. Fill: the background loader fills the image lists for N covers of
//    500x500 (JPEG files) with 1, 2 and the default number of decoding
//    threads; prints the time, the pictures per second and the cost of one
//    picture on one core.
// 2. Responsiveness: a database of N albums (one cover each) is loaded by the
//    worker thread while its covers load in the background; a 5 ms timer on
//    the GUI thread measures the longest gap between its ticks, while a
//    simulated view asks for the pictures of 30 visible albums every tick.
//
// Usage: sleevery-bench-loader [--albums N] [--data DIR] [--no-fill] [--no-view]

#include "database/ActivityLog.h"
#include "database/Database.h"
#include "database/Records.h"
#include "host/listing/ListingHost.h"
#include "artwork/ArtworkLists.h"
#include "plugin/DatabaseGui.h"
#include "plugin/SleeveryMain.h"
#include "platform/MessageBox.h"
#include "views/PaneLog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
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
    // The thread count has to be in place before ApplyArtworkOptions, because that call starts the
    // loader.
    SetLoaderThreads(nThreads);
    ApplyArtworkOptions();  // fresh lists; starts the loader
    QElapsedTimer timer;
    timer.start();
    WaitBackgroundLoading(600000);
    double dSeconds = timer.nsecsElapsed() / 1e9;
    int nLoaded = 0;
    // An index above the default picture's counts as a loaded cover; the comparison adds 1 or 0.
    for (auto& [lId, pAlbum] : g_mapAlbums)
        nLoaded += pAlbum->m_nImageIndex > GetDefaultImageIndex();
    // The cost per picture multiplies the elapsed time by the threads. 10000 pictures in 5 s on 4
    // threads give 2000 pictures/s and 5 * 1000 * 4 / 10000 = 2.00 ms.
    std::printf("fill  threads=%2d  pictures=%d  loaded=%d  time=%.2f s  %.0f pictures/s  "
                "cost per picture on one core=%.2f ms\n",
                LoaderThreads(), nAlbums, nLoaded, dSeconds, nAlbums / dSeconds,
                dSeconds * 1000.0 * LoaderThreads() / nAlbums);
    std::fflush(stdout);
    QCoreApplication::processEvents();
}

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
    // Qt picks its platform plugin in the QApplication constructor, so this has to come first. A
    // value set by the caller is kept; otherwise the bench runs without a display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    int nAlbums = 10000;
    std::string strData = QDir::tempPath().toStdString() + "/sleevery-bench-loader";
    bool bFill = true, bView = true;
    // The switches without a value are tested first so that they also work as the last argument.
    // Text or 0 after --albums becomes 1, which keeps the divisions by nAlbums valid.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-fill")
            bFill = false;
        else if (std::string(argv[i]) == "--no-view")
            bView = false;
        else if (i + 1 >= argc)
            break;
        else if (std::string(argv[i]) == "--albums")
            nAlbums = std::max(1, std::atoi(argv[++i]));
        else if (std::string(argv[i]) == "--data")
            strData = argv[++i];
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
    if (bFill) {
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
    // The album count is part of the name, so runs with different N keep separate databases: 10000
    // gives bench-10000.sl2.
    db.m_strLastUsed = strData + "/bench-" + std::to_string(nAlbums) + ".sl2";
    db.m_strArtworkDirectories = "<AlbumPath>/folder.jpg";
    SetLoaderThreads(0);
    if (!QFile::exists(QString::fromStdString(db.m_strLastUsed))) {
        QElapsedTimer build;
        build.start();
        StartDatabaseWorker(DBW_BUILD);
        WaitDatabaseWorker(3600000);
        // The build can leave covers loading after the worker has ended. Waiting for them too
        // keeps that work out of the timed part.
        WaitBackgroundLoading(600000);
        std::printf("database of %zu albums built in %.1f s (not timed below)\n", g_mapAlbums.size(),
                    build.elapsed() / 1000.0);
    }
    ClearDatabase(false);
    ApplyArtworkOptions();
    QCoreApplication::processEvents();

    qint64 nMaxGapNs = 0, nTicks = 0, nViewNs = 0;
    std::vector<qint64> vecGaps;
    QElapsedTimer clock;
    clock.start();
    qint64 nLast = clock.nsecsElapsed();
    QTimer tick;
    // Qt's default coarse timer may shift its ticks, which would blur gaps of a few milliseconds.
    tick.setTimerType(Qt::PreciseTimer);
    std::vector<CAlbum*> vecVisible;
    // This runs on the GUI thread, so whatever blocks that thread, the drawing below included,
    // delays the next tick and shows up as a longer gap.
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
        // The 30 albums with the highest ids are picked once, walking back from the end and
        // stopping early in a smaller map. The raw pointers hold as long as the map keeps its
        // records, so the tick has to stop before ClearDatabase.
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
    // -1 means the database is still loading. The ended callback stores the load time, and the
    // poll below quits the loop once that is set and the background loader is idle.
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
    // With 1000 sorted gaps this takes index 990. The index stays below the size for any count
    // that isn't zero.
    qint64 nP99 = vecGaps.empty() ? 0 : vecGaps[vecGaps.size() * 99 / 100];
    int nLoaded = 0;
    for (auto& [lId, pAlbum] : g_mapAlbums)
        nLoaded += pAlbum->m_nImageIndex > GetDefaultImageIndex();
    std::printf("load  albums=%zu  database load=%.2f s  load+covers=%.2f s  covers loaded=%d  loader threads=%d\n",
                g_mapAlbums.size(), nLoadMs / 1000.0, nAllMs / 1000.0, nLoaded, LoaderThreads());
    std::printf("view  time spent drawing the 30 visible albums: %.1f ms in all\n", nViewNs / 1e6);
    std::printf("gui   ticks=%lld (5 ms timer)  longest gap=%.1f ms  99th percentile=%.1f ms  target <= 50 ms: %s\n",
                static_cast<long long>(nTicks), nMaxGapNs / 1e6, nP99 / 1e6, nMaxGapNs <= 50000000 ? "met" : "MISSED");
    SetLogSink(nullptr);
    Main().m_pMJHost.reset();
    ClearDatabase(false);
    FreeArtwork();
    return 0;
}
