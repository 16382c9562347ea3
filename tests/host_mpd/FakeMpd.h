#pragma once
// A scripted stand-in for MPD on 127.0.0.1: greets as MPD 0.23 does, answers
// the commands a test scripts, and the rest as an empty MPD would, so a test
// can make it misbehave in one place (ignore windows, trickle, stall, drop the
// connection, send lines without a colon).

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CFakeMpd {
public:
    // One client connection as the script sees it.
    class CClient {
    public:
        explicit CClient(int fd) : m_fd(fd) {}
        // False once the client has gone.
        bool Send(const std::string& strData);
        void Close();  // drops the connection at once
        bool Gone();   // the client closed its end
        int m_nCommands = 0;  // commands of this connection so far

    private:
        int m_fd;
    };

    // Answers one command line (without the line break); false leaves it to
    // the defaults. The script runs on the connection's own thread.
    using Script = std::function<bool(CClient& client, const std::string& strCommand)>;

    explicit CFakeMpd(Script script);
    ~CFakeMpd();
    CFakeMpd(const CFakeMpd&) = delete;
    CFakeMpd& operator=(const CFakeMpd&) = delete;

    std::string Address() const { return "127.0.0.1:" + std::to_string(m_nPort); }
    // Command lines received on every connection, in order.
    std::vector<std::string> Commands();
    int Connections() const { return m_nConnections.load(); }

    // An MPD answer for a search listing of songs "Folder N/Track M.flac".
    static std::string Songs(unsigned nFirst, unsigned nCount);

private:
    void Accept();
    void Serve(int fd);

    Script m_script;
    int m_fdListen = -1;
    unsigned m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nConnections{0};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::thread> m_vecThreads;
    std::vector<int> m_vecClients;
    std::vector<std::string> m_vecCommands;
};
