#pragma once
// A loopback port that refuses connections: bound while the object lives,
// never listening.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

class CClosedPort {
public:
    CClosedPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLen = sizeof addr;
        // Port 0 in addr asks bind for a free one, which getsockname reads back. If a call fails,
        // m_nPort stays 0.
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &nLen) == 0)
            m_nPort = ntohs(addr.sin_port);
    }
    ~CClosedPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the descriptor twice.
    CClosedPort(const CClosedPort&) = delete;
    CClosedPort& operator=(const CClosedPort&) = delete;

    std::string Address() const { return "127.0.0.1:" + std::to_string(m_nPort); }
    unsigned Port() const { return m_nPort; }

private:
    int m_fd = -1;
    unsigned m_nPort = 0;
};
