/*
 * Gives the tests a real mpd process and a music library for it, with the small process and socket
 * helpers around them. MakeTestLibrary builds the library once in a shared folder, and later runs
 * reuse it. CMpdServer::Start makes a private folder and picks a port; Launch writes the config
 * there, forks mpd and waits through the admin connection until the database is ready. Kill and
 * Stop both end in End, which drops that connection and reaps the process. Restart launches again
 * on the same folder and port, so the database and stickers are kept.
 */
#include "MpdServer.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string FindInPath(const std::string& strName)
{
    const char* pszPath = std::getenv("PATH");
    std::stringstream ss(pszPath ? pszPath : "/usr/bin:/bin");
    std::string strDir;
    while (std::getline(ss, strDir, ':')) {
        // An empty entry in PATH stands for the current folder, hence the ".".
        std::string strCandidate = (strDir.empty() ? "." : strDir) + "/" + strName;
        if (::access(strCandidate.c_str(), X_OK) == 0)
            return strCandidate;
    }
    // A normal user's PATH may leave out the sbin folders, so the usual places are tried as well.
    // An empty result means the program was not found.
    for (const char* psz : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/"}) {
        std::string strCandidate = psz + strName;
        if (::access(strCandidate.c_str(), X_OK) == 0)
            return strCandidate;
    }
    return {};
}

// Lets the kernel choose a port and gives it back at once. Another process can take it before mpd
// binds it, so Start tries again with a new port when a launch fails. Returns 0 if no socket could
// be opened.
unsigned FreePort()
{
    unsigned nPort = 0;
    const int fd = ListenOnLoopback(nPort);
    if (fd >= 0)
        ::close(fd);
    return nPort;
}

} // namespace

// The port in addr stays 0, which makes the kernel pick a free one; getsockname then reads back
// which. The caller owns the returned descriptor. On failure the result is -1 and nPort is 0.
int ListenOnLoopback(unsigned& nPort)
{
    nPort = 0;
    // Close-on-exec keeps the socket out of the programs started from here; a child that inherited
    // it would hold the port open after the test had closed it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    nPort = ntohs(addr.sin_port);
    return fd;
}

// Returns a connected descriptor that the caller must close, or -1.
int ConnectToLoopback(unsigned nPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(nPort));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // Sends small writes at once instead of holding them back to be joined. The result is not
    // checked, since the connection works without it, only slower.
    int nOn = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof nOn);
    return fd;
}

// A file that cannot be opened gives an empty string, so Log can be called before mpd has written
// anything.
std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// vecArgs[0] must be there and must be a path, since execv does not search PATH. If the program
// cannot be run, the child leaves with 127 through _exit, which skips the exit handlers and
// buffers copied from the parent. Returns the child's pid, which WaitProgram must reap, or -1 if
// the fork failed.
int StartProgram(const std::vector<std::string>& vecArgs, const std::string& strLog)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(strLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        std::vector<char*> argv;
        for (const std::string& s : vecArgs)
            argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int WaitProgram(int pid)
{
    int nStatus = 0;
    // The check on pid matters: waitpid takes 0 and -1 to mean a whole group of children, so the
    // -1 of a failed fork would wait for some other child. A program ended by a signal also gives
    // -1.
    if (pid <= 0 || ::waitpid(pid, &nStatus, 0) < 0)
        return -1;
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

int RunProgram(const std::vector<std::string>& vecArgs, const std::string& strLog)
{
    return WaitProgram(StartProgram(vecArgs, strLog));
}

bool MakeTestLibrary(TestLibrary& library, std::string& strError)
{
    // Set before the early return, so callers get the numbers for a reused library too. An
    // existing library is taken as it is: after a change to these values or to the steps below,
    // the old folder must be deleted for the change to show.
    library.nAlbums = 10;
    library.nTracksPerAlbum = 3;
    library.nSeed = 7;
    const char* pszData = std::getenv("SLEEVERY_DATA_DIR");
    std::string strBase = pszData && *pszData ? pszData : "/tmp/sleevery-mpd-tests-" + std::to_string(::getuid());
    library.strDir = strBase + "/mpd-test-library";
    if (fs::exists(library.strDir + "/.sleevery-manifest.tsv"))
        return true;

    const char* pszBin = std::getenv("SLEEVERY_TEST_BIN");
    std::string strTool = pszBin && *pszBin ? std::string(pszBin) + "/sleevery-mklibrary" : std::string();
#ifdef SLEEVERY_MKLIBRARY_PATH
    if (strTool.empty() || ::access(strTool.c_str(), X_OK) != 0)
        strTool = SLEEVERY_MKLIBRARY_PATH;
#endif
    if (strTool.empty() || ::access(strTool.c_str(), X_OK) != 0) {
        strError = "sleevery-mklibrary not found (SLEEVERY_TEST_BIN: " + std::string(pszBin ? pszBin : "unset") + ")";
        return false;
    }
    std::error_code ec;
    fs::create_directories(strBase, ec);
    // Built beside its final place, so the rename below stays on one file system and the finished
    // library appears in one step. The process id keeps test processes that run side by side
    // apart; remove_all clears what an earlier process with the same id left.
    std::string strTemp = library.strDir + ".tmp." + std::to_string(::getpid());
    fs::remove_all(strTemp, ec);
    std::string strLog = strTemp + ".log";
    int nExit = RunProgram({strTool, strTemp, "--albums", std::to_string(library.nAlbums), "--tracks-per-album",
                            std::to_string(library.nTracksPerAlbum), "--seed", std::to_string(library.nSeed)},
                           strLog);
    if (nExit != 0) {
        strError = "sleevery-mklibrary failed (" + std::to_string(nExit) + "): " + ReadFile(strLog);
        return false;
    }
    fs::remove(strLog, ec);
    // MPD's own cover rule finds only cover.*: give one album a copy of its
    // folder.jpg and one coverless album a large cover of its own.
    std::ifstream manifest(strTemp + "/.sleevery-manifest.tsv");
    std::string strLine;
    bool bCopied = false, bLarge = false;
    while (std::getline(manifest, strLine)) {
        std::vector<std::string> vec;
        std::stringstream ss(strLine);
        for (std::string s; std::getline(ss, s, '\t');)
            vec.push_back(s);
        // The manifest is split at tabs, and only album rows are used: field 1 is the folder,
        // field 8 the kind of cover.
        if (vec.size() < 9 || vec[0] != "album")
            continue;
        std::string strFolder = strTemp + "/" + vec[1];
        if (!bCopied && vec[8] == "folder.jpg") {
            fs::copy_file(strFolder + "/folder.jpg", strFolder + "/cover.jpg", ec);
            // If the copy fails, the flag stays false and the next album with a folder.jpg is
            // tried.
            bCopied = !ec;
        } else if (!bLarge && vec[8] == "none") {
            std::string strData = "\xFF\xD8\xFF\xE0";
            // A fixed start value gives the same 300000 bytes on every run. The top byte of n is
            // used because the low bits of such a generator repeat after a few steps.
            std::uint32_t n = 12345;
            while (strData.size() < 300000) {
                n = n * 1103515245u + 12345u;
                strData += static_cast<char>(n >> 24);
            }
            std::ofstream(strFolder + "/cover.jpg", std::ios::binary) << strData;
            bLarge = true;
        }
    }
    // One uncompressed file: 22050 Hz, 16 bits, mono, one second of silence.
    {
        // Writes a number lowest byte first, as WAV wants it: 22050 is 0x5622, so 4 bytes come out
        // as 22 56 00 00.
        auto le = [](std::uint32_t n, int nBytes) {
            std::string s;
            for (int i = 0; i < nBytes; ++i)
                s += static_cast<char>((n >> (8 * i)) & 0xFF);
            return s;
        };
        // 22050 samples of 2 bytes make 44100 bytes. The RIFF size counts everything after its own
        // first 8 bytes, 36 of header plus the data, so 44136 in a file of 44144.
        const std::uint32_t nData = 22050 * 2;
        std::string strWav = "RIFF" + le(36 + nData, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
            le(22050, 4) + le(22050 * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(nData, 4) + std::string(nData, '\0');
        fs::create_directories(strTemp + "/Extra/PCM", ec);
        std::ofstream(strTemp + "/Extra/PCM/01 Silence.wav", std::ios::binary) << strWav;
    }
    // Checked before the rename, so a library without both covers is not put where later runs
    // would reuse it.
    if (!bCopied || !bLarge) {
        strError = "the test library has no album to give a cover.jpg";
        return false;
    }
    // Another test process may have made it meanwhile; either copy serves.
    fs::rename(strTemp, library.strDir, ec);
    // The rename fails when another process has already put a filled folder there; this copy is
    // then dropped, and the check below accepts the other one.
    if (ec)
        fs::remove_all(strTemp, ec);
    return fs::exists(library.strDir + "/.sleevery-manifest.tsv");
}

// mpd has to be gone before its folder is removed, or it could still write there. m_strDir is
// empty if Start never made a folder.
CMpdServer::~CMpdServer()
{
    Kill();
    if (!m_strDir.empty()) {
        std::error_code ec;
        fs::remove_all(m_strDir, ec);
    }
}

std::string CMpdServer::Log() const
{
    return ReadFile(m_strDir + "/log") + ReadFile(m_strDir + "/stderr");
}

bool CMpdServer::Start(const Options& options, std::string& strError)
{
    m_options = options;
    // mkdtemp writes the chosen name over the X's, so this must be an array that can be changed,
    // not a pointer to a literal.
    char szDir[] = "/tmp/sleevery-mpd-XXXXXX";
    if (!::mkdtemp(szDir)) {
        strError = "cannot make a temporary folder";
        return false;
    }
    m_strDir = szDir;
    for (int nTry = 0; nTry < 5; ++nTry) {
        m_nPort = FreePort();
        if (Launch(strError))
            return true;
    }
    return false;
}

bool CMpdServer::Restart(std::string& strError)
{
    Kill();
    return Launch(strError);
}

bool CMpdServer::Launch(std::string& strError)
{
    std::string strMpd = FindInPath("mpd");
    if (strMpd.empty()) {
        strError = "mpd is not installed (scripts/install-deps installs it); the MPD host tests need a real mpd";
        return false;
    }
    // No "user" line: the same config serves root (CI) and a normal user.
    std::ofstream conf(m_strDir + "/mpd.conf");
    conf << "music_directory \"" << m_options.strMusicDir << "\"\n"
         << "db_file \"" << m_strDir << "/database\"\n"
         << "log_file \"" << m_strDir << "/log\"\n"
         << "bind_to_address \"127.0.0.1\"\n"
         << "port \"" << m_nPort << "\"\n"
         << "state_file \"" << m_strDir << "/state\"\n"
         << "auto_update \"no\"\n"
         << "zeroconf_enabled \"no\"\n"
         << "audio_output {\n  type \"null\"\n  name \"null\"\n  mixer_type \"software\"\n}\n";
    if (m_options.bStickers)
        conf << "sticker_file \"" << m_strDir << "/sticker.sql\"\n";
    // The password carries all four permissions and the empty default leaves other clients with
    // none, so Admin has to send it before its commands work.
    if (!m_options.strPassword.empty())
        conf << "password \"" << m_options.strPassword << "@read,add,control,admin\"\n"
             << "default_permissions \"\"\n";
    // Closed before the fork, so the whole config is on disk when mpd reads it.
    conf.close();

    pid_t pid = ::fork();
    if (pid == 0) {
        // Appends, so the output of earlier tries and of the run before a Restart stays in what
        // Log returns.
        int fd = ::open((m_strDir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // With --no-daemon mpd stays in the forked process, so m_pid is the server itself and can
        // be signalled and waited for.
        std::string strConf = m_strDir + "/mpd.conf";
        ::execl(strMpd.c_str(), "mpd", "--no-daemon", strConf.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) {
        strError = "cannot start mpd";
        return false;
    }
    m_pid = pid;
    return WaitReady(strError);
}

bool CMpdServer::WaitReady(std::string& strError)
{
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < tEnd) {
        int nStatus = 0;
        // Looks without blocking whether mpd has already ended, for example because its port was
        // taken. That call also reaps it, so m_pid is cleared and End will not signal a process id
        // that may since belong to another program.
        if (::waitpid(m_pid, &nStatus, WNOHANG) == m_pid) {
            m_pid = -1;
            strError = "mpd exited while starting: " + Log();
            return false;
        }
        if (mpd_connection* pConn = Admin()) {
            mpd_status* pStatus = mpd_run_status(pConn);
            mpd_stats* pStats = pStatus ? mpd_run_stats(pConn) : nullptr;
            // Update id 0 alone is not enough, as it also holds before the first update has begun.
            // The update time becomes non-zero only once an update has finished.
            bool bReady = pStatus && pStats && mpd_status_get_update_id(pStatus) == 0 &&
                          mpd_stats_get_db_update_time(pStats) != 0;
            if (pStatus)
                mpd_status_free(pStatus);
            if (pStats)
                mpd_stats_free(pStats);
            if (bReady)
                return true;
            // pConn is m_pAdmin here. Dropping it makes the next round connect afresh.
            if (mpd_connection_get_error(pConn) != MPD_ERROR_SUCCESS) {
                mpd_connection_free(m_pAdmin);
                m_pAdmin = nullptr;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    strError = "mpd did not finish its database update within 60 s: " + Log();
    Kill();
    return false;
}

// Keeps one connection and hands it out again; it belongs to this object, so callers must not free
// it. An error that can be cleared leaves it in use, any other leads to a new connection. Returns
// null when mpd cannot be reached or refuses the password.
mpd_connection* CMpdServer::Admin()
{
    if (m_pAdmin && mpd_connection_get_error(m_pAdmin) != MPD_ERROR_SUCCESS &&
        !mpd_connection_clear_error(m_pAdmin)) {
        mpd_connection_free(m_pAdmin);
        m_pAdmin = nullptr;
    }
    if (!m_pAdmin) {
        mpd_connection* pConn = mpd_connection_new("127.0.0.1", m_nPort, 5000);
        // libmpdclient returns null only when memory runs out. Any other failure comes as an
        // object that holds the error, so both are checked and that object is freed.
        if (!pConn || mpd_connection_get_error(pConn) != MPD_ERROR_SUCCESS ||
            (!m_options.strPassword.empty() && !mpd_run_password(pConn, m_options.strPassword.c_str()))) {
            if (pConn)
                mpd_connection_free(pConn);
            return nullptr;
        }
        m_pAdmin = pConn;
    }
    return m_pAdmin;
}

// SIGKILL cannot be caught, so mpd saves nothing on its way out. It also ends a process that
// Freeze has stopped.
void CMpdServer::Kill()
{
    End(SIGKILL);
}

// SIGTERM lets mpd shut down in order and write its state file first.
void CMpdServer::Stop()
{
    End(SIGTERM);
}

// Can be called again without harm, since both members are reset. The test for a pid above 0 is
// needed because kill with -1 would signal every process the user may signal. Waiting for the exit
// means the port and files are released on return.
void CMpdServer::End(int nSignal)
{
    if (m_pAdmin) {
        mpd_connection_free(m_pAdmin);
        m_pAdmin = nullptr;
    }
    if (m_pid > 0) {
        ::kill(m_pid, nSignal);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

// A stopped mpd keeps its sockets open, and the kernel still completes new connections to it, but
// nothing is answered. To a client it looks like a server that hangs, not one that has gone.
void CMpdServer::Freeze()
{
    if (m_pid > 0)
        ::kill(m_pid, SIGSTOP);
}
