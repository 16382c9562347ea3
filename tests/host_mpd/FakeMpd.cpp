/*
 * Runs a small imitation of MPD on loopback, with one thread that accepts and one more per client.
 * A received line is recorded, offered to the script first and, when the script declines it,
 * answered with a fixed reply chosen by the command's first word. Recorded lines, client
 * descriptors and client threads are added under one mutex, since several threads reach them.
 * Ending works by waking blocked calls: a socket is shut down, its thread joined, and only then is
 * the descriptor closed.
 */
#include "FakeMpd.h"

#include "MpdServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed
// connection into a false result instead of a SIGPIPE that would end the test process.
bool CFakeMpd::CClient::Send(const std::string& strData)
{
    std::size_t nDone = 0;
    while (nDone < strData.size()) {
        const ssize_t n = ::send(m_fd, strData.data() + nDone, strData.size() - nDone, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        nDone += static_cast<std::size_t>(n);
    }
    return true;
}

bool CFakeMpd::CClient::Gone()
{
    // A zero timeout makes this a look without waiting, and MSG_PEEK leaves unread commands in
    // place for Serve.
    pollfd pfd{m_fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&pfd, 1, 0) <= 0)
        return false;
    char c;
    return (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) || ::recv(m_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void CFakeMpd::CClient::Close()
{
    ::shutdown(m_fd, SHUT_RDWR);
}

CFakeMpd::CFakeMpd(Script script) : m_script(std::move(script))
{
    m_fdListen = ListenOnLoopback(m_nPort);
    m_thread = std::thread([this] { Accept(); });
}

CFakeMpd::~CFakeMpd()
{
    // The flag comes before the shutdown that wakes accept4, and Accept is joined before the
    // vectors are walked, so no client can be added afterwards. The lock is dropped before the
    // client threads are joined because Serve takes it too.
    m_bStop = true;
    ::shutdown(m_fdListen, SHUT_RDWR);
    m_thread.join();
    ::close(m_fdListen);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int fd : m_vecClients)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : m_vecThreads)
        t.join();
    for (int fd : m_vecClients)
        ::close(fd);
}

std::vector<std::string> CFakeMpd::Commands()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vecCommands;
}

std::string CFakeMpd::Songs(unsigned nFirst, unsigned nCount)
{
    std::string s;
    // Ten songs share a folder: song 12 becomes "Folder 1/Track 2.flac" by "Artist 1".
    for (unsigned i = nFirst; i < nFirst + nCount; ++i) {
        const std::string strFolder = "Folder " + std::to_string(i / 10);
        s += "file: " + strFolder + "/Track " + std::to_string(i % 10) + ".flac\n"
            "Artist: Artist " + std::to_string(i / 10) + "\nAlbum: " + strFolder + "\nTitle: Song " +
            std::to_string(i) + "\nTime: 100\n";
    }
    return s;
}

void CFakeMpd::Accept()
{
    for (;;) {
        const int fd = ::accept4(m_fdListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 || m_bStop) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        ++m_nConnections;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecClients.push_back(fd);
        m_vecThreads.emplace_back([this, fd] { Serve(fd); });
    }
}

void CFakeMpd::Serve(int fd)
{
    CClient client(fd);
    std::string strIn;
    bool bOpen = client.Send("OK MPD 0.23.5\n");
    while (bOpen && !m_bStop) {
        std::size_t nEnd;
        // One recv may bring several commands or part of one; an unfinished line waits in strIn.
        while (bOpen && (nEnd = strIn.find('\n')) != std::string::npos) {
            const std::string strCommand = strIn.substr(0, nEnd);
            strIn.erase(0, nEnd + 1);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_vecCommands.push_back(strCommand);
            }
            ++client.m_nCommands;
            if (m_script && m_script(client, strCommand))
                continue;
            const std::string strName = strCommand.substr(0, strCommand.find(' '));
            if (strName == "idle")
                continue;  // answered by the noidle that ends it
            if (strName == "password" || strName == "binarylimit" || strName == "noidle")
                bOpen = client.Send("OK\n");
            else if (strName == "status")
                bOpen = client.Send("volume: 50\nstate: stop\nplaylist: 1\nplaylistlength: 0\nOK\n");
            else if (strName == "stats")
                bOpen = client.Send("songs: 0\ndb_update: 1700000000\nOK\n");
            else if (strName == "search" || strName == "playlistinfo" || strName == "readpicture")
                bOpen = client.Send("OK\n");
            else if (strName == "albumart")
                bOpen = client.Send("ACK [50@0] {albumart} No file exists\n");
            else
                bOpen = client.Send("ACK [5@0] {" + strName + "} unknown command \"" + strName + "\"\n");
        }
        pollfd pfd{fd, POLLIN, 0};
        // Wakes after 200 ms at the latest to look at m_bStop.
        if (::poll(&pfd, 1, 200) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        strIn.append(buf, static_cast<std::size_t>(n));
    }
    ::shutdown(fd, SHUT_RDWR);
}
