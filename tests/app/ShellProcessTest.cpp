// The program as a desktop runs it: ended by a signal at logout, started a
// second time, given a library folder that is not there. Each case runs the
// real sleevery offscreen as a child process.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <csignal>
#include <filesystem>
#include <functional>

namespace {

QString Bin()
{
    return qEnvironmentVariable("SLEEVERY_TEST_BIN");
}

bool WaitFor(const std::function<bool()>& fn, int nMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!fn()) {
        if (timer.elapsed() > nMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// A small generated library and folders of its own for one program's
// settings, data and cache; the runtime folder is the test's.
class ShellProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Bin().isEmpty() || !QFile::exists(Bin() + "/sleevery") || !QFile::exists(Bin() + "/sleevery-mklibrary"))
            GTEST_SKIP() << "sleevery and sleevery-mklibrary are not built";
        ASSERT_TRUE(m_dir.isValid());
        m_strLibrary = m_dir.filePath("library");
        QProcess make;
        make.start(Bin() + "/sleevery-mklibrary", {m_strLibrary, "--albums", "2", "--no-damaged"});
        ASSERT_TRUE(make.waitForFinished(60000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    }

    // The environment of a program whose settings live in config/NAME.
    QProcessEnvironment Environment(const QString& strName) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SLEEVERY_CONFIG_DIR", m_dir.filePath("config/" + strName));
        env.insert("SLEEVERY_DATA_DIR", m_dir.filePath("data"));
        env.insert("XDG_CACHE_HOME", m_dir.filePath("cache"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Message boxes are answered on stderr.
        env.insert("SLEEVERY_UNATTENDED", "1");
        return env;
    }

    QByteArray Settings(const QString& strName) const
    {
        QFile file(m_dir.filePath("config/" + strName + "/registry.reg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QByteArray LastUsedLine(const QString& strPath)
    {
        return "\"LastUsed\"=\"" + strPath.toUtf8() + "\"";
    }

    void Start(QProcess& process, const QString& strName, const QStringList& lstArgs)
    {
        process.setProcessEnvironment(Environment(strName));
        process.setWorkingDirectory(m_dir.path());
        process.start(Bin() + "/sleevery", lstArgs);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    void TearDown() override
    {
        // The library holds a file name that is not UTF-8, which Qt's
        // removal leaves behind.
        std::error_code ec;
        std::filesystem::remove_all(m_dir.path().toStdString(), ec);
    }

    static std::string Errors(QProcess& process) { return process.readAllStandardError().toStdString(); }

    QTemporaryDir m_dir;
    QString m_strLibrary;
};

TEST_F(ShellProcessTest, ShutdownSignalsEndTheProgramLikeClosingItsWindow)
{
    for (int nSignal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(nSignal);
        const QString strName = QString::number(nSignal);
        const QString strDb = m_dir.filePath(strName + ".sl2");
        QProcess shell;
        Start(shell, strName, {"--library", m_strLibrary, "--new", strDb});
        // The database built in this run is in the settings file at once.
        ASSERT_TRUE(WaitFor([&] { return Settings(strName).contains(LastUsedLine(strDb)); }, 60000))
            << Errors(shell);
        // Handled, the signal ends the program through its normal
        // shut-down: exit code 0, not death by the signal.
        ::kill(static_cast<pid_t>(shell.processId()), nSignal);
        ASSERT_TRUE(shell.waitForFinished(30000));
        EXPECT_EQ(shell.exitStatus(), QProcess::NormalExit) << Errors(shell);
        EXPECT_EQ(shell.exitCode(), 0);
        // Every group is in the file, the panes' too.
        const QByteArray baSettings = Settings(strName);
        EXPECT_TRUE(baSettings.contains(LastUsedLine(strDb)));
        EXPECT_TRUE(baSettings.contains("\"FirstTime\"=hex:00,00,00,00"));
        EXPECT_TRUE(baSettings.contains("[HKEY_CURRENT_USER\\Software\\Brackwater\\Sleevery\\2.0\\PaneAlbumDetails]"));
    }
}

// However the program ends, what it wrote is whole on disk: the settings
// (the pane chosen last too), the database it built, the catalogue closed
// with no write-ahead log left, the thumbnail cache without half-written
// entries. The program ends without freeing its records and trees, so this
// is all its shut-down's doing.
TEST_F(ShellProcessTest, EveryWriteIsCompleteWhenTheProgramEnds)
{
    if (!QFile::exists(Bin() + "/sleevery-db"))
        GTEST_SKIP() << "sleevery-db is not built";
    struct Case {
        const char* szName;
        bool bSignal;  // else the window closes at the end of a screenshot run
    };
    for (const Case& c : {Case{"closed", false}, Case{"signalled", true}}) {
        SCOPED_TRACE(c.szName);
        const QString strName = QString::fromLatin1(c.szName);
        const QString strDb = m_dir.filePath(strName + ".sl2");
        const QString strData = m_dir.filePath("data-" + strName);
        const QString strCache = m_dir.filePath("cache-" + strName);
        QProcessEnvironment env = Environment(strName);
        env.insert("SLEEVERY_DATA_DIR", strData);
        env.insert("XDG_CACHE_HOME", strCache);
        QStringList lstArgs = {"--library", m_strLibrary, "--new", strDb};
        if (!c.bSignal)
            lstArgs << "--screenshot" << m_dir.filePath(strName + ".png") << "--pane" << "log";
        QProcess shell;
        shell.setProcessEnvironment(env);
        shell.setWorkingDirectory(m_dir.path());
        shell.start(Bin() + "/sleevery", lstArgs);
        ASSERT_TRUE(shell.waitForStarted(10000));
        if (c.bSignal) {
            ASSERT_TRUE(WaitFor([&] { return Settings(strName).contains(LastUsedLine(strDb)); }, 60000))
                << Errors(shell);
            ::kill(static_cast<pid_t>(shell.processId()), SIGTERM);
        }
        ASSERT_TRUE(shell.waitForFinished(90000));
        EXPECT_EQ(shell.exitStatus(), QProcess::NormalExit) << Errors(shell);
        EXPECT_EQ(shell.exitCode(), 0) << Errors(shell);

        const QByteArray baSettings = Settings(strName);
        EXPECT_TRUE(baSettings.contains(LastUsedLine(strDb)));
        EXPECT_TRUE(baSettings.contains("\"FirstTime\"=hex:00,00,00,00"));
        EXPECT_TRUE(baSettings.contains("[HKEY_CURRENT_USER\\Software\\Brackwater\\Sleevery\\2.0\\PaneAlbumDetails]"));
        // Chosen after the build, so only the save at the end wrote it.
        if (!c.bSignal) {
            EXPECT_TRUE(baSettings.contains("\"LastPane\"=dword:00000bb8"));
        }

        QProcess dump;
        dump.start(Bin() + "/sleevery-db", {"dump", strDb});
        ASSERT_TRUE(dump.waitForFinished(30000));
        EXPECT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
        EXPECT_TRUE(dump.readAllStandardOutput().contains("\"albums\": 2,"));

        EXPECT_TRUE(QFile::exists(strData + "/library.sqlite"));
        EXPECT_FALSE(QFile::exists(strData + "/library.sqlite-wal")) << "the catalogue was left open";

        int nEntries = 0;
        QDirIterator it(strCache + "/sleevery/thumbnails", QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString strFile = it.next();
            EXPECT_FALSE(strFile.contains(".tmp")) << strFile.toStdString();
            ++nEntries;
        }
        EXPECT_GT(nEntries, 0);
    }
}

TEST_F(ShellProcessTest, ASecondStartHandsItsOptionsToTheRunningOne)
{
    QProcess first;
    Start(first, "one", {"--library", m_strLibrary});
    const QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    ASSERT_TRUE(WaitFor([&] { return !runtime.entryList({"sleevery-*.socket"}, QDir::System).isEmpty(); }, 30000))
        << Errors(first);

    // A relative path: the running program gets it made absolute.
    QProcess second;
    Start(second, "one", {"--new", "handed.sl2"});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << Errors(second);
    const QString strDb = m_dir.filePath("handed.sl2");
    ASSERT_TRUE(WaitFor([&] { return Settings("one").contains(LastUsedLine(strDb)); }, 60000)) << Errors(first);
    EXPECT_TRUE(QFile::exists(strDb));
    EXPECT_EQ(first.state(), QProcess::Running);

    // A screenshot run is a program of its own, also beside a running one.
    QProcess shot;
    const QString strPng = m_dir.filePath("shot.png");
    Start(shot, "one", {"--library", m_strLibrary, "--open", strDb, "--screenshot", strPng, "--size", "320x240"});
    ASSERT_TRUE(shot.waitForFinished(90000));
    EXPECT_EQ(shot.exitCode(), 0) << Errors(shot);
    EXPECT_TRUE(QFile::exists(strPng));

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // With the first gone, a start is the program again and not a request.
    EXPECT_TRUE(runtime.entryList({"sleevery-*.socket"}, QDir::System).isEmpty());
}

TEST_F(ShellProcessTest, ALibraryFolderThatIsNotThereIsReported)
{
    const QString strMissing = m_dir.filePath("not-there");
    QProcess shell;
    Start(shell, "missing", {"--library", strMissing, "--screenshot", m_dir.filePath("empty.png")});
    ASSERT_TRUE(shell.waitForFinished(90000));
    const std::string strErrors = Errors(shell);
    EXPECT_EQ(shell.exitCode(), 0) << strErrors;
    EXPECT_NE(strErrors.find("warning: Not all of the library could be read"), std::string::npos) << strErrors;
    EXPECT_NE(strErrors.find("Cannot read " + strMissing.toStdString() + ": No such file or directory"),
              std::string::npos)
        << strErrors;
}

// Files added to the library between two starts: the second start's
// rescan says the database is behind, with an Update button.
TEST_F(ShellProcessTest, FilesAddedBetweenTwoStartsAreNoticed)
{
    const QString strDb = m_dir.filePath("changed.sl2");
    {
        QProcess shell;
        Start(shell, "changed", {"--library", m_strLibrary, "--new", strDb, "--screenshot", m_dir.filePath("1.png")});
        ASSERT_TRUE(shell.waitForFinished(90000));
        ASSERT_EQ(shell.exitCode(), 0) << Errors(shell);
        EXPECT_EQ(Errors(shell).find("has changed since"), std::string::npos) << "a new database is not behind";
    }
    QProcess make;
    make.start(Bin() + "/sleevery-mklibrary",
               {m_strLibrary + "/added", "--albums", "1", "--tracks-per-album", "3", "--seed", "11", "--no-damaged",
                "--no-odd-names"});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0);

    QProcess shell;
    Start(shell, "changed", {"--library", m_strLibrary});
    std::string strErrors;
    const bool bNoticed = WaitFor(
        [&] {
            shell.waitForReadyRead(100);
            strErrors += Errors(shell);
            return strErrors.find("The library has changed since this database was built: ") != std::string::npos;
        },
        60000);
    ::kill(static_cast<pid_t>(shell.processId()), SIGTERM);
    ASSERT_TRUE(shell.waitForFinished(30000));
    strErrors += Errors(shell);
    ASSERT_TRUE(bNoticed) << strErrors;
    EXPECT_NE(strErrors.find("sleevery: The library has changed since this database was built: 3 files added.\n"),
              std::string::npos)
        << strErrors;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
