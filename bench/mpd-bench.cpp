// sleevery-bench-mpd: builds a database from a large library through MPD on
// loopback and prints seconds and bytes. MPD runs behind a counting proxy so
// the bytes are counted on our side of the socket.
//
//   sleevery-bench-mpd [--library DIR] [--albums N] [--tracks-per-album M]
#include "MpdServer.h"

#include "database/ActivityLog.h"
#include "database/Database.h"
#include "database/Records.h"
#include "host/mpd/MpdHost.h"
#include "platform/MessageBox.h"
#include "core/SleeveryCore.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// steady_clock doesn't follow changes of the system time, so the durations can't jump.
double Since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Forwards every connection to MPD and counts the bytes of each direction.
class CCountingProxy {
public:
    explicit CCountingProxy(unsigned nTarget) : m_nTarget(nTarget)
    {
        // ListenOnLoopback fills in m_nPort, which Port() later hands out. The accept thread
        // starts last, when the socket and the port are ready for it.
        m_fdListen = ListenOnLoopback(m_nPort);
        if (m_fdListen < 0) {
            std::perror("proxy");
            std::exit(1);
        }
        m_thread = std::thread([this] { Accept(); });
    }
    ~CCountingProxy()
    {
        // The order matters. The flag goes up first, then the shutdown wakes the blocked accept,
        // and the accept thread is joined before m_vecPumps is walked, because that thread is the
        // one adding to it.
        m_bStop = true;
        ::shutdown(m_fdListen, SHUT_RDWR);
        ::close(m_fdListen);
        m_thread.join();
        for (std::thread& t : m_vecPumps)
            t.join();
    }
    unsigned Port() const { return m_nPort; }
    std::uint64_t Received() const { return m_nFromServer.load(); }
    std::uint64_t Sent() const { return m_nToServer.load(); }
    // Called between measurements, so the printed bytes belong to one search or one build rather
    // than to the whole run.
    void Reset()
    {
        m_nFromServer = 0;
        m_nToServer = 0;
    }

private:
    void Accept()
    {
        while (!m_bStop) {
            int fdClient = ::accept(m_fdListen, nullptr, nullptr);
            if (fdClient < 0)
                return;
            const int fdServer = ConnectToLoopback(m_nTarget);
            // A failed connection to MPD costs this client its socket, but the proxy goes on
            // accepting others.
            if (fdServer < 0) {
                ::close(fdClient);
                continue;
            }
            // Forward at once, as a direct connection would.
            int nOn = 1;
            ::setsockopt(fdClient, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof nOn);
            // From here the pump thread owns both descriptors and closes them when it ends. They
            // are captured by value because the locals are gone by the next turn of the loop.
            m_vecPumps.emplace_back([this, fdClient, fdServer] { Pump(fdClient, fdServer); });
        }
    }
    void Pump(int fdClient, int fdServer)
    {
        std::vector<char> buf(256 * 1024);
        // Index 0 is the client and index 1 the server. The same index later picks the byte
        // counter and the side to write to.
        pollfd fds[2] = {{fdClient, POLLIN, 0}, {fdServer, POLLIN, 0}};
        for (;;) {
            // The timeout lets an idle connection notice m_bStop within about 200 ms; without it
            // the destructor could wait forever in join.
            if (::poll(fds, 2, 200) < 0 || m_bStop)
                break;
            bool bEnd = false;
            for (int i = 0; i < 2 && !bEnd; ++i) {
                // Hang-ups and errors also go on to read, which reports them as 0 or a negative
                // count and so ends the pump.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t n = ::read(fds[i].fd, buf.data(), buf.size());
                if (n <= 0) {
                    bEnd = true;
                    break;
                }
                (i == 0 ? m_nToServer : m_nFromServer) += static_cast<std::uint64_t>(n);
                int fdOut = i == 0 ? fdServer : fdClient;
                // send may take part of the data: if it accepts 600 of 1000 bytes, the next turn
                // sends the other 400. MSG_NOSIGNAL turns a closed peer into an error return
                // instead of a SIGPIPE that would end the process.
                for (ssize_t nDone = 0; nDone < n;) {
                    ssize_t w = ::send(fdOut, buf.data() + nDone, static_cast<std::size_t>(n - nDone), MSG_NOSIGNAL);
                    if (w <= 0) {
                        bEnd = true;
                        break;
                    }
                    nDone += w;
                }
            }
            if (bEnd)
                break;
        }
        ::close(fdClient);
        ::close(fdServer);
    }

    unsigned m_nTarget;
    int m_fdListen = -1;
    unsigned m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<std::uint64_t> m_nFromServer{0}, m_nToServer{0};
    std::thread m_thread;
    std::vector<std::thread> m_vecPumps;
};

// Holds the log in memory, so printing doesn't disturb the timing. Run writes the lines out after
// a failed build or when SLEEVERY_BENCH_LOG is set.
class CLogKeeper : public ILogSink {
public:
    void AddLine(const std::string& strLine) override { m_vecLines.push_back(strLine); }
    void SetProgressText(const std::string&) override {}
    std::vector<std::string> m_vecLines;
};

int Run(const std::vector<std::string>& vecArgs, const std::string& strSelf)
{
    int nAlbums = 2000, nTracks = 10;
    std::string strLibrary;
    // Options come as name and value pairs, hence the step of two and the check that a value
    // follows.
    for (std::size_t i = 0; i + 1 < vecArgs.size(); i += 2) {
        if (vecArgs[i] == "--library")
            strLibrary = vecArgs[i + 1];
        else if (vecArgs[i] == "--albums")
            nAlbums = std::atoi(vecArgs[i + 1].c_str());
        else if (vecArgs[i] == "--tracks-per-album")
            nTracks = std::atoi(vecArgs[i + 1].c_str());
        else {
            std::fprintf(stderr, "usage: sleevery-bench-mpd [--library DIR] [--albums N] [--tracks-per-album M]\n");
            return 2;
        }
    }
    // Both sizes are in the default name, such as 2000x10, so a run with other numbers gets its
    // own library and the same numbers reuse the old one.
    if (strLibrary.empty())
        strLibrary = "/tmp/sleevery-bench-mpd-" + std::to_string(nAlbums) + "x" + std::to_string(nTracks);

    // The manifest decides whether a library is there. If it is missing, the generator is run from
    // the folder that holds this program.
    if (!fs::exists(strLibrary + "/.sleevery-manifest.tsv")) {
        std::string strTool = fs::path(strSelf).parent_path().string() + "/sleevery-mklibrary";
        std::string strCommand = "'" + strTool + "' '" + strLibrary + "' --albums " + std::to_string(nAlbums) +
            " --tracks-per-album " + std::to_string(nTracks) + " --clip-ms 100 --seed 1 > /dev/null";
        auto t = std::chrono::steady_clock::now();
        if (std::system(strCommand.c_str()) != 0) {
            std::fprintf(stderr, "sleevery-mklibrary failed\n");
            return 1;
        }
        std::printf("library\t%d tracks made in %.1f s\n", nAlbums * nTracks, Since(t));
    }

    // A cover cache of this run alone: the build fetches every cover.
    char szCache[] = "/tmp/sleevery-bench-cache-XXXXXX";
    // mkdtemp writes the final name over the X characters, so szCache has to be a writable array
    // and is used only afterwards.
    if (!::mkdtemp(szCache))
        return 1;
    ::setenv("XDG_CACHE_HOME", szCache, 1);

    CMpdServer server;
    CMpdServer::Options options;
    options.strMusicDir = strLibrary;
    std::string strError;
    auto tScan = std::chrono::steady_clock::now();
    if (!server.Start(options, strError)) {
        std::fprintf(stderr, "%s\n", strError.c_str());
        return 1;
    }
    std::printf("mpd scan\t%.2f s (MPD's own database update, for comparison)\n", Since(tScan));

    // The address below names the proxy's port, not MPD's, so the hosts opened with it have their
    // traffic counted.
    CCountingProxy proxy(server.Port());
    MpdAddress address;
    ParseMpdAddress("127.0.0.1:" + std::to_string(proxy.Port()), address, strError);

    // The search alone, by window size (0: 1000 first, then sized from the answers).
    for (unsigned nWindow : {0u, 250u, 1000u, 4000u, 0u}) {
        // 0 becomes a first window of 1000 that may grow, while 250 stays fixed at 250. The
        // growing case runs twice, first and last.
        MpdSetSearchWindow(nWindow ? nWindow : 1000, nWindow == 0);
        MJHostPtr pHost = OpenMpdHost(address);
        // The reset follows the opening of the host, so bytes received before this point stay out
        // of the search's figure.
        proxy.Reset();
        auto t = std::chrono::steady_clock::now();
        MJFileListPtr pList = HostSearch(pHost, "");
        std::int32_t nCount = FileListGetCount(pList);
        std::string strWindow = nWindow ? std::to_string(nWindow) + " songs" : std::string("growing");
        std::printf("search\twindows %s: %d files in %.3f s, %.1f MB received, %llu commands\n", strWindow.c_str(),
                    nCount, Since(t), static_cast<double>(proxy.Received()) / 1e6,
                    static_cast<unsigned long long>(MpdHostTraffic(pHost).nCommands));
    }
    // The loop leaves its last setting behind; the build gets the growing window by an explicit
    // call, whatever the list above ends with.
    MpdSetSearchWindow(1000, true);

    // The whole build: search, link, sort, albums, artwork through MPD,
    // save, then the load that resolves every track through the host.
    MessageBox::SetHandler(MessageBox::StderrHandler);
    MJHostPtr pHost = OpenMpdHost(address);
    std::string strOut = std::string(szCache) + "/bench.sl2";
    CDatabaseSettings& settings = DatabaseSettings();
    settings.SetDefaults();
    settings.m_strLastUsed = strOut;
    Core().m_pMJHost = pHost;
    CLogKeeper log;
    ILogSink* pOld = SetLogSink(&log);
    for (const char* pszRun : {"cold covers", "warm covers"}) {
        proxy.Reset();
        // The host's command count runs on from its opening, so the build's share is the
        // difference between the count after it and this one.
        std::uint64_t nCommands = MpdHostTraffic(pHost).nCommands;
        auto t = std::chrono::steady_clock::now();
        // Called directly, not through a started worker, so the build has finished on return and
        // its result and time can be read at once.
        bool bOk = DatabaseWorker(DBW_BUILD);
        double dSeconds = Since(t);
        std::printf("build\t%s: %s in %.2f s, %zu albums, %.1f MB received, %.2f MB sent, %llu commands\n", pszRun,
                    bOk ? "ok" : "FAILED", dSeconds, g_mapAlbums.size(), static_cast<double>(proxy.Received()) / 1e6,
                    static_cast<double>(proxy.Sent()) / 1e6,
                    static_cast<unsigned long long>(MpdHostTraffic(pHost).nCommands - nCommands));
        if (!bOk || std::getenv("SLEEVERY_BENCH_LOG")) {
            for (const std::string& s : log.m_vecLines)
                std::fprintf(stderr, "%s\n", s.c_str());
        }
        log.m_vecLines.clear();
        if (!bOk)
            break;
        // The albums of the first pass have to go before the second, which would otherwise start
        // with a filled database.
        ClearDatabase(false);
        // A new host: only the cover cache on disk carries over.
        pHost = OpenMpdHost(address);
        Core().m_pMJHost = pHost;
    }
    // log is a local object, so the previous sink has to be back in place before Run returns.
    SetLogSink(pOld);
    Core().m_pMJHost.reset();
    std::error_code ec;
    // With an error code argument, a cache folder that can't be removed doesn't throw and the run
    // still succeeds.
    fs::remove_all(szCache, ec);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return Run(std::vector<std::string>(argv + 1, argv + argc), argv[0]);
}
