// sleevery-bench-mpd-network: the MPD host over a slow network. Starts mpd
// with a generated 20,000-song library (covers as cover.jpg, folder.jpg,
// *front* files and embedded), puts a proxy in front that delays each
// direction by 10 ms, and times `sleevery-db build --mpd` direct and through
// the proxy: a first build (empty cover cache) and a rebuild (MPD's
// database unchanged). With --before DB-TOOL the same runs of another
// sleevery-db (an older build) come first. Then it measures the longest
// gap of the GUI thread of the shell window while every MPD answer is
// delayed 5 s, against a window that asks MPD on the GUI thread.
//
// It also times the covers alone through the proxy, fetched on a pool of
// connections, pipelined on one, and both.
//
//   sleevery-bench-mpd-network [--library DIR] [--before PATH] [--skip-gui]

#include "MpdServer.h"

#include "app/shell/ShellWindow.h"
#include "host/mpd/MpdHost.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Forwards every connection to a port, holding each chunk of each direction
// for a fixed time before passing it on (a delay line, not a throttle).
class CDelayProxy {
public:
    // The two directions have separate delays. 10 and 10 add 20 ms to a question and its answer,
    // while 0 and 5000 hold back the answers alone.
    CDelayProxy(unsigned nTarget, int nToServerMs, int nToClientMs)
        : m_nTarget(nTarget), m_nToServerMs(nToServerMs), m_nToClientMs(nToClientMs)
    {
        m_fdListen = ListenOnLoopback(m_nPort);
        if (m_fdListen < 0) {
            std::perror("proxy");
            std::exit(1);
        }
        m_thread = std::thread([this] { Accept(); });
    }
    ~CDelayProxy()
    {
        // Joining the accept thread first means that no descriptor or pump is added while the rest
        // is taken down.
        m_bStop = true;
        ::shutdown(m_fdListen, SHUT_RDWR);
        ::close(m_fdListen);
        m_thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        // Shutting the sockets down wakes the readers, which queue an end mark for their writers.
        // A writer still waits until that mark is due, so the destructor can take as long as the
        // longer delay.
        for (int fd : m_vecFds)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : m_vecPumps)
            t.join();
        // The descriptors are closed after the joins. Closed earlier, their numbers could be given
        // to new sockets while a pump still used them.
        for (int fd : m_vecFds)
            ::close(fd);
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_nPort); }

private:
    // The queue between the reader and the writer of one direction. The time is when the chunk may
    // leave; as the delay is fixed, chunks fall due in the order they came.
    struct Line {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<std::pair<Clock::time_point, std::string>> dq;  // "" = the end
    };

    void Accept()
    {
        for (;;) {
            const int fdClient = ::accept(m_fdListen, nullptr, nullptr);
            if (fdClient < 0 || m_bStop)
                return;
            const int fdServer = ConnectToLoopback(m_nTarget);
            if (fdServer < 0) {
                ::close(fdClient);
                continue;
            }
            int nOn = 1;
            ::setsockopt(fdClient, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof nOn);
            // The destructor takes the same mutex before it walks the descriptors and the pumps.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_vecFds.push_back(fdClient);
            m_vecFds.push_back(fdServer);
            // One turn per direction and two threads per turn, so a connection has four pumps.
            for (auto [fdFrom, fdTo, nMs] : {std::tuple{fdClient, fdServer, m_nToServerMs},
                                             std::tuple{fdServer, fdClient, m_nToClientMs}}) {
                // Both lambdas copy the shared pointer, so the queue lives until the later of the
                // two threads has ended.
                auto pLine = std::make_shared<Line>();
                m_vecPumps.emplace_back([=] { Read(fdFrom, nMs, *pLine); });
                m_vecPumps.emplace_back([=] { Write(fdTo, *pLine); });
            }
        }
    }
    static void Read(int fd, int nMs, Line& line)
    {
        std::vector<char> buf(256 * 1024);
        for (;;) {
            // The read happens before the lock is taken, so the writer can empty the queue while
            // this thread waits for data.
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            std::lock_guard<std::mutex> lock(line.mutex);
            // The clock starts when a chunk arrives, and reading goes on meanwhile. With 10 ms,
            // chunks arriving at 0 and 3 ms leave at 10 and 13 ms, so commands sent ahead share
            // the delay instead of adding it up. An empty string can serve as the end mark because
            // a real chunk has at least one byte.
            line.dq.emplace_back(Clock::now() + std::chrono::milliseconds(nMs),
                                 n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string());
            line.cv.notify_all();
            if (n <= 0)
                return;
        }
    }
    static void Write(int fd, Line& line)
    {
        for (;;) {
            std::pair<Clock::time_point, std::string> item;
            {
                // The lock covers the queue alone. Holding it through the sleep and the send would
                // stop the reader from stamping new chunks on time.
                std::unique_lock<std::mutex> lock(line.mutex);
                line.cv.wait(lock, [&] { return !line.dq.empty(); });
                item = std::move(line.dq.front());
                line.dq.pop_front();
            }
            std::this_thread::sleep_until(item.first);
            // The end closes just the sending half, so the opposite direction can still deliver
            // what it holds.
            if (item.second.empty()) {
                ::shutdown(fd, SHUT_WR);
                return;
            }
            for (std::size_t nDone = 0; nDone < item.second.size();) {
                const ssize_t w = ::send(fd, item.second.data() + nDone, item.second.size() - nDone, MSG_NOSIGNAL);
                // After a failed send both halves are shut, which also wakes the reader waiting on
                // this socket.
                if (w <= 0) {
                    ::shutdown(fd, SHUT_RDWR);
                    return;
                }
                nDone += static_cast<std::size_t>(w);
            }
        }
    }

    unsigned m_nTarget;
    int m_nToServerMs, m_nToClientMs;
    int m_fdListen = -1;
    unsigned m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::thread> m_vecPumps;
    // Both ends of the accepted connections stay open here until the destructor, even after their
    // pumps have ended.
    std::vector<int> m_vecFds;
};

// Renames folder.jpg to cover.jpg in every other album that has one, so the
// library holds every kind of cover MPD and the artwork patterns meet.
void MixCovers(const std::string& strLibrary)
{
    std::ifstream manifest(strLibrary + "/.sleevery-manifest.tsv");
    std::string strLine;
    int nFolder = 0;
    while (std::getline(manifest, strLine)) {
        std::vector<std::string> vec;
        std::stringstream ss(strLine);
        for (std::string s; std::getline(ss, s, '\t');)
            vec.push_back(s);
        // The counter is tested last, so it moves only for albums with a folder.jpg: the first,
        // third and fifth of those are renamed, whatever lies between them. The size check has to
        // come first because vec[8] is read after it.
        if (vec.size() < 9 || vec[0] != "album" || vec[8] != "folder.jpg" || nFolder++ % 2 != 0)
            continue;
        // The error code overload keeps a failed rename from throwing; that album then keeps its
        // folder.jpg.
        std::error_code ec;
        fs::rename(strLibrary + "/" + vec[1] + "/folder.jpg", strLibrary + "/" + vec[1] + "/cover.jpg", ec);
    }
}

struct BuildResult {
    double dSeconds = 0;
    bool bOk = false;
    // Stays at -1 when the log holds no count, which tells a missing line from a count of 0.
    int nArtwork = -1;  // albums with artwork, from the build's log
};

// One `sleevery-db build` with the cover cache in strCache.
BuildResult Build(const std::string& strTool, const std::vector<std::string>& vecHost, const std::string& strCache,
                  const std::string& strOut)
{
    // The build runs as a separate program, so its time includes start-up and nothing is kept in
    // memory between a first build and a rebuild.
    std::vector<std::string> vecArgs{strTool, "build"};
    vecArgs.insert(vecArgs.end(), vecHost.begin(), vecHost.end());
    vecArgs.insert(vecArgs.end(), {"--out", strOut});
    ::setenv("XDG_CACHE_HOME", strCache.c_str(), 1);
    const std::string strLog = strOut + ".log";
    const auto t = Clock::now();
    BuildResult result;
    result.bOk = RunProgram(vecArgs, strLog) == 0;
    result.dSeconds = Since(t);
    // The artwork search's count: "Images - N".
    const std::string strText = ReadFile(strLog);
    const std::size_t n = strText.find("Images - ");
    // 9 is the length of "Images - ". atoi stops at the first character that isn't a digit, so
    // "Images - 1990" gives 1990.
    if (n != std::string::npos)
        result.nArtwork = std::atoi(strText.c_str() + n + 9);
    // The log is otherwise read just for the count; after a failure the whole text goes to stderr
    // to show the reason.
    if (!result.bOk)
        std::fprintf(stderr, "%s\n", strText.c_str());
    return result;
}

// The longest gap between turns of the GUI thread's event loop while fnWork
// runs on its timers for nMs.
double LongestGapMs(int nMs, const std::function<void()>& fnEvery333, const std::function<void()>& fnEvery2s)
{
    QElapsedTimer clock;
    clock.start();
    qint64 nLast = 0, nGap = 0;
    QTimer tick, reader, presser;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 nNow = clock.elapsed();
        nGap = std::max(nGap, nNow - nLast);
        nLast = nNow;
    });
    QObject::connect(&reader, &QTimer::timeout, fnEvery333);
    QObject::connect(&presser, &QTimer::timeout, fnEvery2s);
    tick.start(1);
    reader.start(333);
    presser.start(2000);
    while (clock.elapsed() < nMs)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The time since the last tick counts as well, or a block that lasts to the end of the run
    // would be missed.
    const qint64 nNow = clock.elapsed();
    return static_cast<double>(std::max(nGap, nNow - nLast));
}

// What the details pane's playing list reads every 333 ms.
void ReadQueue(const MJHostPtr& pHost)
{
    // A read that fails is dropped, so that the measurement goes on to its full length.
    try {
        MJCurrentPlaylistPtr pList = HostGetCurrentPlaylist(pHost);
        const std::int32_t n = PlaylistGetCount(pList);
        PlaylistGetPosition(pList);
        // At most 50 entries are read, and none when the count is zero. The names are thrown away,
        // as just the time to ask for them matters here.
        for (std::int32_t i = 0; i < std::min(n, 50); ++i)
            FileGetName(PlaylistGetFile(pList, i));
    } catch (const HostError&) {
    }
}

void GuiGaps(unsigned nMpdPort)
{
    // This proxy goes straight to MPD's port, so the 10 ms of the other proxy isn't added.
    CDelayProxy slow(nMpdPort, 0, 5000);
    ShellOptions options;
    options.bMpd = true;
    options.strMpd = slow.Address();
    std::printf("gui\tevery answer delayed 5 s; each window runs 20 s, the queue read every 333 ms, a button "
                "every 2 s\n");
    // Flushed because the next line comes only after a window has run its 20 s.
    std::fflush(stdout);
    {
        // As the window was: the status and the queue asked on the GUI thread.
        MpdAddress address;
        std::string strError;
        ParseMpdAddress(slow.Address(), address, strError);
        MJHostPtr pHost = OpenMpdHost(address);
        // Both callbacks ask MPD directly from timer handlers, so the event loop stands still
        // until the answers are in.
        const double dGap = LongestGapMs(
            20000,
            [&] {
                ReadQueue(pHost);
                try {
                    MpdPlayState(pHost);
                } catch (const HostError&) {
                }
            },
            [&] {
                try {
                    MpdNext(pHost);
                } catch (const HostError&) {
                }
            });
        std::printf("gui\tasking MPD on the GUI thread (before): longest gap %.0f ms\n", dGap);
        std::fflush(stdout);
    }
    {
        CShellWindow window(CreateShellHost(options));
        window.show();
        // The button is found by its object name. If there is none, the press is left out and the
        // queue reads go on.
        QAction* pactNext = window.findChild<QAction*>(QStringLiteral("MediaNextTrack"));
        // The same ReadQueue goes through the window's own host, so the two printed gaps differ by
        // how the question is asked, not by what is asked.
        const MJHostPtr pHost = window.Host().Host();
        const double dGap = LongestGapMs(
            20000, [&] { ReadQueue(pHost); },
            [&] {
                if (pactNext)
                    pactNext->trigger();
            });
        std::printf("gui\tthe shell window with the live view (after): longest gap %.0f ms\n", dGap);
    }
}

int Run(int argc, char** argv)
{
    std::string strLibrary = "/tmp/sleevery-bench-mpd-network-2000x10";
    std::string strBefore;
    bool bGui = true;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (strArg == "--library" && i + 1 < argc)
            strLibrary = argv[++i];
        else if (strArg == "--before" && i + 1 < argc)
            strBefore = argv[++i];
        else if (strArg == "--skip-gui")
            bGui = false;
        else {
            std::fprintf(stderr, "usage: sleevery-bench-mpd-network [--library DIR] [--before DB-TOOL] [--skip-gui]\n");
            return 2;
        }
    }
    // The generator and the current sleevery-db are expected in the folder of this program.
    const std::string strBin = fs::path(argv[0]).parent_path().string();
    if (!fs::exists(strLibrary + "/.sleevery-manifest.tsv")) {
        const auto t = Clock::now();
        if (RunProgram({strBin + "/sleevery-mklibrary", strLibrary, "--albums", "2000", "--tracks-per-album", "10",
                        "--clip-ms", "100", "--seed", "1"},
                       "/dev/null") != 0) {
            std::fprintf(stderr, "sleevery-mklibrary failed\n");
            return 1;
        }
        // Done just after the library is made. The manifest isn't rewritten, so it goes on naming
        // folder.jpg for the renamed covers.
        MixCovers(strLibrary);
        std::printf("library\t20000 songs made in %.1f s\n", Since(t));
    }
    CMpdServer server;
    CMpdServer::Options options;
    options.strMusicDir = strLibrary;
    std::string strError;
    if (!server.Start(options, strError)) {
        std::fprintf(stderr, "%s\n", strError.c_str());
        return 1;
    }
    // Declared after the server and so destroyed before it, which ends the forwarded connections
    // while MPD is still there.
    CDelayProxy proxy(server.Port(), 10, 10);
    char szWork[] = "/tmp/sleevery-bench-net-XXXXXX";
    if (!::mkdtemp(szWork))
        return 1;
    const std::string strWork = szWork;
    // Settings (the kept music folder) and the embedded host's catalogue of
    // this run alone.
    ::setenv("SLEEVERY_CONFIG_DIR", (strWork + "/config").c_str(), 1);
    ::setenv("SLEEVERY_DATA_DIR", (strWork + "/data").c_str(), 1);

    struct Tool {
        const char* pszName;
        std::string strPath;
    };
    std::vector<Tool> vecTools;
    if (!strBefore.empty())
        vecTools.push_back({"before", strBefore});
    vecTools.push_back({"after", strBin + "/sleevery-db"});
    for (const Tool& tool : vecTools) {
        // The direct way comes first in the list, so its first build sets the base before the
        // other ratios are printed: 2 s direct and 5 s through the proxy print as 2.50x. A tool
        // starts again from 0.
        double dDirect = 0;
        for (const auto& [pszWay, strAddress] :
             {std::pair<const char*, std::string>{"direct", server.Address()}, {"10 ms proxy", proxy.Address()}}) {
            // One cache per tool and way, such as cache-after-p. The first build finds it empty
            // and the rebuild finds what the first one stored.
            const std::string strCache = strWork + "/cache-" + tool.pszName + "-" + (pszWay[0] == 'd' ? "d" : "p");
            for (const char* pszRun : {"first build", "rebuild"}) {
                const BuildResult result =
                    Build(tool.strPath, {"--mpd", strAddress}, strCache, strWork + "/" + tool.pszName + ".sl2");
                // The labels are told apart by their first letters, "direct" from "10 ms proxy"
                // and "first build" from "rebuild", so a new wording has to keep them distinct.
                if (pszWay[0] == 'd' && pszRun[0] == 'f')
                    dDirect = result.dSeconds;
                std::printf("build\t%s\t%s\t%s\t%s in %.2f s (%.2fx the direct first build), %d albums with artwork\n",
                            tool.pszName, pszWay, pszRun, result.bOk ? "ok" : "FAILED", result.dSeconds,
                            dDirect > 0 ? result.dSeconds / dDirect : 0.0, result.nArtwork);
                std::fflush(stdout);
            }
        }
    }
    // The music folder: the albums with covers the embedded host finds there.
    {
        const std::string strCache = strWork + "/cache-folder";
        const BuildResult local =
            Build(strBin + "/sleevery-db", {"--library", strLibrary}, strCache, strWork + "/local.sl2");
        std::printf("folder\tembedded host (--library): %d albums with artwork\n", local.nArtwork);
        for (const Tool& tool : vecTools) {
            // The cache was filled by the build before, so it is emptied to make the tool look for
            // the covers again.
            fs::remove_all(strCache);
            const BuildResult mounted = Build(tool.strPath, {"--mpd", proxy.Address(), "--mpd-music-dir", strLibrary},
                                              strCache, strWork + "/" + tool.pszName + "-mounted.sl2");
            std::printf("folder\t%s\tMPD through the proxy with --mpd-music-dir: %d albums with artwork (%s, %.2f s)\n",
                        tool.pszName, mounted.nArtwork, mounted.bOk ? "ok" : "FAILED", mounted.dSeconds);
        }
        std::fflush(stdout);
    }
    // The covers alone through the proxy: a pool of connections with one
    // command each, one connection with commands sent ahead, and both.
    {
        MpdAddress address;
        ParseMpdAddress(proxy.Address(), address, strError);
        struct Way {
            const char* pszName;
            unsigned nConnections, nInFlight;
        };
        // The product of the two numbers is how many commands can be under way at once: 1, 8, 32
        // and 4 * 32 = 128. Each way also gets a cover cache of its own, so none profits from the
        // covers of another.
        for (const Way& way : {Way{"one connection, one command at a time", 1, 1},
                               Way{"a pool of 8 connections, one command each", 8, 1},
                               Way{"one connection, 32 commands ahead", 1, 32},
                               Way{"4 connections, 32 commands ahead each (the host's)", 4, 32}}) {
            ::setenv("XDG_CACHE_HOME", (strWork + "/cache-covers-" + std::to_string(way.nConnections) + "-" +
                                        std::to_string(way.nInFlight)).c_str(), 1);
            // Set before the host is opened, so that the host works with these numbers from its
            // start.
            MpdSetPictureFetch(way.nConnections, way.nInFlight);
            MJHostPtr pHost = OpenMpdHost(address);
            MJFileListPtr pList = HostSearch(pHost, "");
            std::vector<MJFilePtr> vecFiles;
            std::string strLastFolder;
            for (std::int32_t i = 0; i < FileListGetCount(pList); ++i) {
                MJFilePtr pFile = FileListGetFile(pList, i);
                const std::string strName = FileGetFilename(pFile);
                const std::string strFolder = strName.substr(0, strName.rfind('/'));
                // Takes one song per folder by comparing with the song before: a/1, a/2, b/1 gives
                // a/1 and b/1. This counts on the songs of a folder being next to each other in
                // the list.
                if (strFolder != strLastFolder)
                    vecFiles.push_back(pFile);
                strLastFolder = strFolder;
            }
            // Read after the search, so the printed difference holds the commands of the covers
            // alone.
            const MpdTraffic before = MpdHostTraffic(pHost);
            const auto t = Clock::now();
            FilesPrefetchImages(vecFiles);
            const MpdTraffic after = MpdHostTraffic(pHost);
            std::printf("covers\t%s: %zu folders in %.2f s, %llu commands\n", way.pszName, vecFiles.size(), Since(t),
                        static_cast<unsigned long long>(after.nCommands - before.nCommands));
            std::fflush(stdout);
        }
        // Puts back the host's own numbers, as the window in GuiGaps runs in this same process.
        MpdSetPictureFetch(4, 32);
    }
    if (bGui)
        GuiGaps(server.Port());
    std::error_code ec;
    // Removes the databases, logs, caches and settings of this run; the library lies elsewhere by
    // default and is kept for the next run.
    fs::remove_all(strWork, ec);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which chooses the platform plugin. A value from the
    // environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The empty function drops the MPD log lines, so they don't mix with the printed results.
    MpdSetLog([](const std::string&) {});
    return Run(argc, argv);
}
