// A first start as a new user has it: the real program in a fresh home,
// run as a child process; and the first-start page of the window when
// there is no music folder. Also a one-off --library run, which leaves the
// saved library as it was.

#include "app/shell/FirstStart.h"
#include "app/shell/PluginLoader.h"
#include "app/shell/Preferences.h"
#include "app/shell/ShellHost.h"
#include "app/shell/ShellWindow.h"
#include "host/local/LocalHost.h"
#include "platform/InstallPaths.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "shell/ShellTestLibrary.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include <string>
#include <vector>

namespace {

// A home of its own: configuration, data and cache under it, and the
// desktop's folders file naming "Tunes" as the music folder.
class FreshHome {
public:
    FreshHome()
    {
        QDir(m_dir.path()).mkpath("home/.config");
        QFile dirs(Home() + "/.config/user-dirs.dirs");
        if (dirs.open(QIODevice::WriteOnly))
            dirs.write("XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
    }
    QString Home() const { return m_dir.filePath("home"); }
    QString Data() const { return Home() + "/.local/share/sleevery"; }
    QString Settings() const
    {
        QFile file(Home() + "/.config/sleevery/registry.reg");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("HOME", Home());
        env.insert("XDG_RUNTIME_DIR", qEnvironmentVariable("XDG_RUNTIME_DIR"));
        env.insert("SLEEVERY_AUDIO_SINK", "fakesink");
        // A sanitizer build's program keeps the suite's options (suppressions).
        for (const char* szName : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(szName))
                env.insert(szName, qEnvironmentVariable(szName));
        return env;
    }
    // Runs sleevery with the arguments; its exit code, stderr in strErr.
    int Run(const QStringList& lstArgs, QString& strErr) const
    {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(ShellTestBin() + "/sleevery", lstArgs);
        if (!process.waitForFinished(90000))
            return -1;
        strErr = QString::fromUtf8(process.readAllStandardError());
        return process.exitCode();
    }
    int AlbumCount(const QString& strDatabase) const
    {
        QProcess dump;
        dump.start(ShellTestBin() + "/sleevery-db", {"dump", strDatabase});
        if (!dump.waitForFinished(30000) || dump.exitCode() != 0)
            return -1;
        const QString strOut = QString::fromUtf8(dump.readAllStandardOutput());
        const int n = strOut.indexOf("\"albums\": ");
        return n < 0 ? -1 : strOut.mid(n + 10).section(',', 0, 0).toInt();
    }

    QTemporaryDir m_dir;
};

bool HaveProgram()
{
    return !ShellTestBin().isEmpty() && QFile::exists(ShellTestBin() + "/sleevery");
}

TEST(FirstStart, APlainScreenshotRunBuildsTheDesktopsMusicIntoTheDataFolderAndShowsItsOverview)
{
    if (!HaveProgram())
        GTEST_SKIP() << "sleevery is not built";
    FreshHome home;
    ASSERT_TRUE(MakeShellTestLibrary(home.Home() + "/Tunes", 3));
    QString strErr;
    ASSERT_EQ(home.Run({"--screenshot", home.m_dir.filePath("first.png")}, strErr), 0) << strErr.toStdString();
    const QString strDatabase = home.Data() + "/albums.sl2";
    ASSERT_TRUE(QFileInfo::exists(strDatabase)) << strErr.toStdString();
    EXPECT_EQ(home.AlbumCount(strDatabase), 3);
    const QString strSettings = home.Settings();
    EXPECT_TRUE(strSettings.contains("\"LastUsed\"=\"" + strDatabase + "\"")) << strSettings.toStdString();
    // The overview, not the log, is the pane the first build ends on.
    EXPECT_TRUE(strSettings.contains("\"LastPane\"=dword:000003e8")) << strSettings.toStdString();
    EXPECT_FALSE(strErr.contains("Cannot read")) << strErr.toStdString();

    // A second plain start opens it again, without building.
    const QDateTime written = QFileInfo(strDatabase).lastModified();
    ASSERT_EQ(home.Run({"--screenshot", home.m_dir.filePath("second.png")}, strErr), 0) << strErr.toStdString();
    EXPECT_EQ(QFileInfo(strDatabase).lastModified(), written);
    EXPECT_TRUE(home.Settings().contains("\"LastPane\"=dword:000003e8"));
    EXPECT_GT(QFileInfo(home.m_dir.filePath("second.png")).size(), 0);
}

TEST(FirstStart, WithoutAMusicFolderNothingIsReadAndNoDatabaseIsMade)
{
    if (!HaveProgram())
        GTEST_SKIP() << "sleevery is not built";
    FreshHome home;
    QString strErr;
    ASSERT_EQ(home.Run({"--screenshot", home.m_dir.filePath("page.png")}, strErr), 0) << strErr.toStdString();
    EXPECT_FALSE(strErr.contains("Cannot read")) << "a missing music folder was reported as unreadable";
    EXPECT_FALSE(QFileInfo::exists(home.Data() + "/albums.sl2"));
    EXPECT_FALSE(home.Settings().contains("\"LastUsed\"=\"/"));
}

TEST(FirstStart, AOneOffLibraryRunLeavesTheSavedLibraryAsItWas)
{
    if (!HaveProgram())
        GTEST_SKIP() << "sleevery is not built";
    FreshHome home;
    const QString strSaved = home.m_dir.filePath("saved");
    const QString strOnce = home.m_dir.filePath("once");
    ASSERT_TRUE(MakeShellTestLibrary(strSaved, 2));
    ASSERT_TRUE(MakeShellTestLibrary(strOnce, 1));
    QString strErr;
    // No library set yet: the one given is kept.
    ASSERT_EQ(home.Run({"--library", strSaved, "--new", home.m_dir.filePath("saved.sl2"), "--screenshot",
                        home.m_dir.filePath("a.png")},
                       strErr),
              0)
        << strErr.toStdString();
    // Now one is: another folder is for that run only.
    ASSERT_EQ(home.Run({"--library", strOnce, "--new", home.m_dir.filePath("once.sl2"), "--screenshot",
                        home.m_dir.filePath("b.png")},
                       strErr),
              0)
        << strErr.toStdString();
    EXPECT_EQ(home.AlbumCount(home.m_dir.filePath("once.sl2")), 1);

    LocalHostOptions options;
    options.strDataDir = home.Data().toStdString();
    options.bScan = false;
    auto pHost = OpenLocalHost({}, options);
    EXPECT_EQ(pHost->Folders(), std::vector<std::string>{strSaved.toStdString()});
    EXPECT_EQ(pHost->TrackCount(), 4) << "the saved library's catalogue changed";
    EXPECT_TRUE(home.Settings().contains("\"Host\"=\"folders\""));
}

// The page of the window: a folder chosen there is read, then the wizard
// opens with the first database's path.
TEST(FirstStart, ThePageTakesAMusicFolderAndOpensTheWizard)
{
    if (!HaveProgram())
        GTEST_SKIP() << "sleevery is not built";
    QTemporaryDir dir;
    const QString strLibrary = dir.filePath("music");
    ASSERT_TRUE(MakeShellTestLibrary(strLibrary, 2));
    std::vector<std::string> vecMessages;
    MessageBox::Handler previous = MessageBox::SetHandler([&](const MessageBox::Request& request) {
        vecMessages.push_back(request.strText);
        return MessageBox::IDNO;
    });
    std::string strError;
    ASSERT_TRUE(SUCCEEDED(RunRegistration(InstallPaths::BundledPlugin(ShellTestBin().toStdString()), true, strError)));
    Registry::Reload();
    {
        // An empty folder as the library: nothing to show.
        QDir(dir.path()).mkpath("empty");
        ShellOptions options;
        options.vecLibraries = {dir.filePath("empty").toStdString()};
        CShellWindow window(CreateShellHost(options));
        window.show();
        ASSERT_TRUE(window.LoadPlugin(strError)) << strError;
        window.FirstStart(false);
        CFirstStartPage* pPage = window.FirstStartPage();
        ASSERT_NE(pPage, nullptr);
        EXPECT_FALSE(window.ControlWindow()->isVisible());

        // A folder without music is said and the page stays.
        pPage->m_fnChooseFolder = [&] { return dir.filePath("empty").toStdString(); };
        QTest::mouseClick(pPage->m_pbtnFolder, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vecMessages.empty(); }, 30000));
        EXPECT_EQ(vecMessages.back().rfind("No music was found in", 0), 0u) << vecMessages.back();
        ASSERT_EQ(window.FirstStartPage(), pPage);

        pPage->m_fnChooseFolder = [&] { return strLibrary.toStdString(); };
        QString strTitle;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                strTitle = pDialog->windowTitle();
                pDialog->reject();
            }
        });
        timer.start(20);
        QTest::mouseClick(pPage->m_pbtnFolder, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !strTitle.isEmpty(); }, 30000)) << vecMessages.back();
        timer.stop();
        EXPECT_EQ(strTitle.toStdString(), "New Database Wizard - Step 1 of 6");
        EXPECT_EQ(window.FirstStartPage(), nullptr);
        EXPECT_TRUE(window.ControlWindow()->isVisible());
        EXPECT_EQ(window.Host().Library().vecLibraries, std::vector<std::string>{strLibrary.toStdString()});
    }
    MessageBox::SetHandler(previous);
}

} // namespace
