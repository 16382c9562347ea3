// The instance server in this process, against clients on other threads:
// out of file descriptors, too many idle connections, a socket replaced.

#include "app/shell/SingleInstance.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

int ConnectIdle(const std::string& strPath)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, strPath.c_str(), sizeof addr.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

bool PumpUntil(const std::function<bool()>& fn, int nMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!fn() && clock.elapsed() < nMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return fn();
}

// A request handed over from another thread while this one serves.
Handover HandOver(const std::string& strOpen, std::string& strAnswer)
{
    InstanceRequest request;
    request.strOpen = strOpen;
    auto result = std::async(std::launch::async, [&] { return HandToRunningInstance(request, strAnswer, 2000); });
    PumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000);
    return result.get();
}

} // namespace

TEST(InstanceServer, OutOfDescriptorsItDropsAnIdleConnectionAndKeepsListening)
{
#ifdef SLEEVERY_SANITIZED
    // The sanitizers' runtime opens a pipe to check a call's object: with
    // no descriptor left it takes every object for a bad one.
    GTEST_SKIP() << "needs every descriptor taken, which a sanitizer's runtime cannot work with";
#endif
    std::vector<std::string> vecSeen;
    CInstanceServer server([&](const InstanceRequest& r) {
        vecSeen.push_back(r.strOpen);
        return std::string();
    });
    std::string strError;
    ASSERT_TRUE(server.Listen(strError)) << strError;
    const std::string strSocket = InstanceSocketPath();

    std::vector<int> vecIdle;
    for (int i = 0; i < 4; ++i)
        vecIdle.push_back(ConnectIdle(strSocket));
    ASSERT_TRUE(PumpUntil([&] { return server.Connections() == 4; }));
    // Two more wait in the queue while no descriptor is left to take them.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit saved = limit;
    vecIdle.push_back(ConnectIdle(strSocket));
    vecIdle.push_back(ConnectIdle(strSocket));
    // Every descriptor below the lowest free one is taken.
    const int fdFree = dup(0);
    close(fdFree);
    limit.rlim_cur = static_cast<rlim_t>(fdFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    PumpUntil([&] { return server.AcceptErrors() > 0; }, 3000);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_GT(server.AcceptErrors(), 0u) << "no descriptor was short";
    EXPECT_TRUE(QFile::exists(QString::fromStdString(strSocket))) << "the socket stays";

    std::string strAnswer;
    EXPECT_EQ(HandOver("/after/the/errors.sl2", strAnswer), Handover::Done);
    EXPECT_EQ(strAnswer, "");
    EXPECT_EQ(vecSeen, std::vector<std::string>{"/after/the/errors.sl2"});
    for (int fd : vecIdle)
        if (fd >= 0)
            close(fd);
}

TEST(InstanceServer, IdleConnectionsAreLimitedAndTheNewestIsServed)
{
    int nRequests = 0;
    CInstanceServer server([&](const InstanceRequest&) {
        ++nRequests;
        return std::string();
    });
    std::string strError;
    ASSERT_TRUE(server.Listen(strError)) << strError;
    std::vector<int> vecIdle;
    for (int i = 0; i < 40; ++i)
        vecIdle.push_back(ConnectIdle(InstanceSocketPath()));
    PumpUntil([&] { return false; }, 300);
    EXPECT_EQ(server.Connections(), CInstanceServer::MAX_CONNECTIONS);
    std::string strAnswer;
    EXPECT_EQ(HandOver("/a.sl2", strAnswer), Handover::Done);
    EXPECT_EQ(nRequests, 1);
    // The oldest were closed: their peers see the end.
    char c;
    EXPECT_EQ(recv(vecIdle.front(), &c, 1, MSG_DONTWAIT), 0);
    for (int fd : vecIdle)
        close(fd);
}

// A socket at the path that is no longer the server's own (another
// program's, put there meanwhile) stays when the server closes.
TEST(InstanceServer, ClosingRemovesOnlyItsOwnSocket)
{
    const std::string strSocket = InstanceSocketPath();
    {
        CInstanceServer server({});
        std::string strError;
        ASSERT_TRUE(server.Listen(strError)) << strError;
        server.Close();
        EXPECT_FALSE(QFile::exists(QString::fromStdString(strSocket)));
    }
    CInstanceServer server({});
    std::string strError;
    ASSERT_TRUE(server.Listen(strError)) << strError;
    ASSERT_EQ(unlink(strSocket.c_str()), 0);
    const int fdOther = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, strSocket.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fdOther, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    server.Close();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(strSocket)));
    close(fdOther);
    unlink(strSocket.c_str());
}
