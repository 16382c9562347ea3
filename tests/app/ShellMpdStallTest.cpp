// The shell window on a scripted MPD that stops answering: the window keeps
// running, the status bar says so, commands return at once, and all comes
// back by itself when the server answers again.

#include "app/shell/ShellWindow.h"
#include "host_mpd/FakeMpd.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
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

// SIGTERM while a build waits for covers that MPD never sends: the build
// gets 5 s more, then the waiting calls are cut short (each cover is none),
// the database is saved and the program ends, long before MPD's deadline
// (here two minutes) would have ended each wait.
TEST(ShellMpdStall, AnEndingProgramCutsShortTheCoversItWaitsFor)
{
    std::atomic<int> nPictureAsks{0};
    CFakeMpd fake([&](CFakeMpd::CClient& client, const std::string& strCommand) {
        if (strCommand.compare(0, 7, "search ") == 0) {
            const std::size_t n = strCommand.find(" window ");
            unsigned nStart = 0, nEnd = 0;
            if (n == std::string::npos || std::sscanf(strCommand.c_str() + n + 8, "%u:%u", &nStart, &nEnd) != 2)
                return false;
            nEnd = std::min(nEnd, 30u);
            client.Send(CFakeMpd::Songs(nStart, nStart < nEnd ? nEnd - nStart : 0) + "OK\n");
            return true;
        }
        if (strCommand.compare(0, 9, "albumart ") == 0 || strCommand.compare(0, 12, "readpicture ") == 0) {
            ++nPictureAsks;
            while (!client.Gone())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return true;
        }
        return false;
    });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SLEEVERY_CONFIG_DIR", dir.filePath("config"));
    env.insert("SLEEVERY_DATA_DIR", dir.filePath("data"));
    env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SLEEVERY_UNATTENDED", "1");
    env.insert("MPD_TIMEOUT", "120");
    const QString strDb = dir.filePath("stalled.sl2");
    QProcess shell;
    shell.setProcessEnvironment(env);
    shell.start(qEnvironmentVariable("SLEEVERY_TEST_BIN") + "/sleevery",
                {"--mpd", QString::fromStdString(fake.Address()), "--new", strDb});
    ASSERT_TRUE(shell.waitForStarted(10000));
    ASSERT_TRUE(PumpUntil([&] { return nPictureAsks > 0 || shell.state() != QProcess::Running; }, 60000));
    ASSERT_EQ(shell.state(), QProcess::Running) << shell.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(shell.processId()), SIGTERM);
    // Far below the two minutes one stalled answer would take.
    ASSERT_TRUE(shell.waitForFinished(40000)) << "still waiting for MPD";
    const std::string strErrors = shell.readAllStandardError().toStdString();
    EXPECT_EQ(shell.exitStatus(), QProcess::NormalExit) << strErrors;
    EXPECT_EQ(shell.exitCode(), 0) << strErrors;
    EXPECT_NE(strErrors.find("cut short as the program ends"), std::string::npos) << strErrors;
    EXPECT_TRUE(QFile::exists(strDb)) << "the build completed without its covers\n" << strErrors;
}
