#pragma once
// A real mpd for tests: 127.0.0.1 on a free port, a null audio output, its
// own config, database and state in a temporary folder.

#include <mpd/client.h>

#include <string>
#include <vector>

// The test library made by sleevery-mklibrary, shared by the cases of the
// binary (made once, then reused). Empty with *pstrError set on failure.
struct TestLibrary {
    std::string strDir;
    int nAlbums = 0, nTracksPerAlbum = 0;
    unsigned nSeed = 0;
};
bool MakeTestLibrary(TestLibrary& library, std::string& strError);

// Starts a program (argv[0] a path) with stdout and stderr into strLog;
// returns its pid. WaitProgram gives its exit code, -1 when it did not exit.
int StartProgram(const std::vector<std::string>& vecArgs, const std::string& strLog);
int WaitProgram(int pid);
int RunProgram(const std::vector<std::string>& vecArgs, const std::string& strLog);

// The whole file; "" when it cannot be read.
std::string ReadFile(const std::string& strPath);

// A socket listening on 127.0.0.1 at a port the system picks; -1 (and port
// 0) on failure.
int ListenOnLoopback(unsigned& nPort);
// A socket connected to 127.0.0.1:nPort that sends each write at once
// (TCP_NODELAY), as a proxy's two ends must; -1 on failure.
int ConnectToLoopback(unsigned nPort);

class CMpdServer {
public:
    struct Options {
        std::string strMusicDir;
        std::string strPassword;      // "": none, everyone may do everything
        bool bStickers = true;
    };

    CMpdServer() = default;
    ~CMpdServer();
    CMpdServer(const CMpdServer&) = delete;
    CMpdServer& operator=(const CMpdServer&) = delete;

    // Starts mpd and waits until its database update has finished.
    // False with a message when mpd is missing or does not come up.
    bool Start(const Options& options, std::string& strError);
    // Starts it again on the same port with the same database.
    bool Restart(std::string& strError);
    void Kill();   // SIGKILL and reap
    void Stop();   // SIGTERM and reap: mpd keeps its queue and place for Restart
    void Freeze(); // SIGSTOP
    bool Running() const { return m_pid > 0; }

    unsigned Port() const { return m_nPort; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_nPort); }
    std::string Log() const;

    // A connection of the test's own (with the password), for checks and
    // for setting up state; null on failure.
    mpd_connection* Admin();

private:
    bool Launch(std::string& strError);
    bool WaitReady(std::string& strError);
    void End(int nSignal);  // the signal, then reap

    Options m_options;
    std::string m_strDir;
    unsigned m_nPort = 0;
    int m_pid = -1;
    mpd_connection* m_pAdmin = nullptr;
};
