#include "app/shell/ShutdownSignals.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_afdSignal[2] = {-1, -1};

extern "C" void OnShutdownSignal(int nSignal)
{
    // Only what is safe in a signal handler: one write, errno kept.
    const int nSavedErrno = errno;
    const char ch = static_cast<char>(nSignal);
    [[maybe_unused]] const ssize_t n = ::write(g_afdSignal[1], &ch, 1);
    errno = nSavedErrno;
}

} // namespace

void InstallShutdownSignals(std::function<void()> fnShutDown)
{
    if (g_afdSignal[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_afdSignal) != 0)
        return;
    // A full pipe must never block the handler; one byte already waiting
    // is enough.
    ::fcntl(g_afdSignal[1], F_SETFL, ::fcntl(g_afdSignal[1], F_GETFL) | O_NONBLOCK);
    auto* pNotifier = new QSocketNotifier(g_afdSignal[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(pNotifier, &QSocketNotifier::activated, pNotifier, [fnShutDown = std::move(fnShutDown)] {
        char ach[16];
        [[maybe_unused]] const ssize_t n = ::read(g_afdSignal[0], ach, sizeof ach);
        fnShutDown();
    });
    struct sigaction action = {};
    action.sa_handler = OnShutdownSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int nSignal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(nSignal, &action, nullptr);
}
