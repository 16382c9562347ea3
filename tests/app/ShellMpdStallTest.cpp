// The shell window on a scripted MPD that stops answering: the window keeps
// running, the status bar says so, commands return at once, and all comes
// back by itself when the server answers again.

#include "app/shell/ShellWindow.h"
#include "host_mpd/FakeMpd.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// Runs the event loop until fn holds or nMs pass.
bool PumpUntil(const std::function<bool()>& fn, int nMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!fn()) {
        if (clock.elapsed() > nMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST(ShellMpdStall, WindowStaysResponsiveAndRecovers)
{
    std::atomic<bool> bStalled{false};
    std::atomic<int> nNexts{0};
    CFakeMpd fake([&](CFakeMpd::CClient& client, const std::string& strCommand) {
        // Holds every answer (but the idle's end) while stalled.
        while (bStalled && strCommand != "idle" && !client.Gone())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (strCommand == "next") {
            ++nNexts;
            client.Send("OK\n");
            return true;
        }
        return false;
    });
    ShellOptions options;
    options.bMpd = true;
    options.strMpd = fake.Address();
    CShellWindow window(CreateShellHost(options));
    window.show();
    auto* plblTrack = window.findChild<QLabel*>(QStringLiteral("PlayingTrack"));
    ASSERT_TRUE(plblTrack);
    const QString strNotAnswering = QString::fromStdString("MPD at " + fake.Address() + " is not answering");
    ASSERT_TRUE(PumpUntil([&] { return plblTrack->text() == QStringLiteral("Nothing playing"); }, 5000))
        << plblTrack->text().toStdString();

    bStalled = true;
    // The event loop keeps turning while the server holds its answers.
    int nTicks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++nTicks; });
    ticker.start(20);
    QElapsedTimer clock;
    clock.start();
    auto* pactNext = window.findChild<QAction*>(QStringLiteral("MediaNextTrack"));
    ASSERT_TRUE(pactNext);
    pactNext->trigger();  // sent by the worker, not here
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(PumpUntil([&] { return plblTrack->text() == strNotAnswering; }, 8000))
        << plblTrack->text().toStdString();
    EXPECT_GT(nTicks, static_cast<int>(clock.elapsed() / 20 / 4)) << "the window waited for the server";
    EXPECT_EQ(nNexts.load(), 0);

    bStalled = false;
    EXPECT_TRUE(PumpUntil([&] { return plblTrack->text() != strNotAnswering; }, 40000))
        << plblTrack->text().toStdString();
    EXPECT_TRUE(PumpUntil([&] { return nNexts.load() == 1; }, 5000)) << "the command held back was sent";
}
