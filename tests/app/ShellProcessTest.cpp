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

#include <QtCore/QCryptographicHash>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

    // The instance's name for the settings of config/NAME: its socket and
    // lock are FOLDER/sleevery-HASH.socket and .lock.
    QString InstanceFile(const QString& strFolder, const QString& strName, const char* szSuffix) const
    {
        const QByteArray baHash = QCryptographicHash::hash(
            (m_dir.filePath("config/" + strName) + "/registry.reg").toUtf8(), QCryptographicHash::Sha1).toHex();
        return strFolder + "/sleevery-" + QString::fromLatin1(baHash.left(16)) + szSuffix;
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

// Escape sequences (a window title) and a command, ended as our replies are.
constexpr char EVIL_REPLY[] = "\x1b]0;owned\x07run this";

// A listening socket, run on a thread of its own: it counts connections and
// the bytes they send, and answers each with the reply given.
class CStranger {
public:
    CStranger(const QString& strPath, std::string strReply, uid_t nListenAs = static_cast<uid_t>(-1))
        : m_strReply(std::move(strReply))
    {
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, strPath.toLocal8Bit().constData(), sizeof addr.sun_path - 1);
        m_bOk = m_fd >= 0 && bind(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        ::chmod(addr.sun_path, 0777);
        if (!m_bOk)
            return;
        if (nListenAs != static_cast<uid_t>(-1)) {
            // The listener's credentials are those it has when it listens:
            // a child turned another user listens on the socket they share.
            const pid_t pid = fork();
            if (pid == 0) {
                const bool bOk = setgid(nListenAs) == 0 && setuid(nListenAs) == 0 && listen(m_fd, 16) == 0;
                _exit(bOk ? 0 : 1);
            }
            int nStatus = 0;
            m_bOk = waitpid(pid, &nStatus, 0) == pid && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
        } else {
            m_bOk = listen(m_fd, 16) == 0;
        }
        if (m_bOk)
            m_thread = std::thread([this] { Serve(); });
    }
    ~CStranger()
    {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Ok() const { return m_bOk; }
    int Connections() const { return m_nConnections; }
    std::size_t BytesReceived() const { return m_nBytes; }

private:
    void Serve()
    {
        while (!m_bStop) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (poll(&pfd, 1, 50) <= 0)
                continue;
            const int fd = accept(m_fd, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++m_nConnections;
            char buf[4096];
            pollfd pc{fd, POLLIN, 0};
            while (poll(&pc, 1, 500) > 0) {
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                m_nBytes += static_cast<std::size_t>(n);
            }
            send(fd, m_strReply.data(), m_strReply.size(), MSG_NOSIGNAL);
            close(fd);
        }
    }

    std::string m_strReply;
    int m_fd = -1;
    bool m_bOk = false;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nConnections{0};
    std::atomic<std::size_t> m_nBytes{0};
    std::thread m_thread;
};

// XDG_RUNTIME_DIR is a folder everyone may write (as /tmp is in some
// sessions) where a stranger listens at the name the program once used
// there: the program takes a folder of its own instead, runs, and sends
// the stranger nothing.
TEST_F(ShellProcessTest, AStrangerInASharedRuntimeFolderGetsNothing)
{
    const QString strShared = m_dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(strShared));
    ASSERT_EQ(::chmod(strShared.toLocal8Bit().constData(), 0777), 0);
    CStranger stranger(InstanceFile(strShared, "shared", ".socket"), std::string(EVIL_REPLY, sizeof EVIL_REPLY));
    ASSERT_TRUE(stranger.Ok());
    const QString strDb = m_dir.filePath("own.sl2");
    QProcess shell;
    QProcessEnvironment env = Environment("shared");
    env.insert("XDG_RUNTIME_DIR", strShared);
    shell.setProcessEnvironment(env);
    shell.start(Bin() + "/sleevery", {"--library", m_strLibrary, "--new", strDb});
    ASSERT_TRUE(shell.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return Settings("shared").contains(LastUsedLine(strDb)); }, 60000)) << Errors(shell);
    EXPECT_EQ(shell.state(), QProcess::Running);
    EXPECT_EQ(stranger.Connections(), 0);
    EXPECT_EQ(stranger.BytesReceived(), 0u);
    // Its own socket is in /tmp/sleevery-UID, closed to others.
    const QString strOwn = "/tmp/sleevery-" + QString::number(getuid());
    struct stat st;
    ASSERT_EQ(::lstat(strOwn.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFile::exists(InstanceFile(strOwn, "shared", ".socket")));
    ::kill(static_cast<pid_t>(shell.processId()), SIGTERM);
    ASSERT_TRUE(shell.waitForFinished(30000));
    EXPECT_EQ(shell.exitCode(), 0) << Errors(shell);
    EXPECT_FALSE(QFile::exists(InstanceFile(strOwn, "shared", ".socket")));
}

// With the lock held (a running program), a later start hands over only to
// a server of its own user, and shows no byte of a reply it does not know.
TEST_F(ShellProcessTest, ALaterStartTalksOnlyToItsOwnUserAndShowsOnlyRepliesItKnows)
{
    const QString strRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const int fdLock = ::open(InstanceFile(strRuntime, "held", ".lock").toLocal8Bit().constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fdLock, 0);
    ASSERT_EQ(::flock(fdLock, LOCK_EX), 0);
    struct Case {
        const char* szWhat;
        uid_t nListenAs;
        int nExit;
        const char* szSays;
    };
    std::vector<Case> vecCases = {
        {"a reply that is not ours", static_cast<uid_t>(-1), 0, "the running sleevery gave an answer this one does not understand"}};
    if (getuid() == 0)
        vecCases.push_back({"another user's server", 65534, 1, "belongs to another user; nothing was sent to it"});
    for (const Case& c : vecCases) {
        SCOPED_TRACE(c.szWhat);
        const QString strSocket = InstanceFile(strRuntime, "held", ".socket");
        QFile::remove(strSocket);
        CStranger server(strSocket, std::string(EVIL_REPLY, sizeof EVIL_REPLY), c.nListenAs);
        ASSERT_TRUE(server.Ok());
        QProcess second;
        Start(second, "held", {"--open", m_dir.filePath("x.sl2")});
        ASSERT_TRUE(second.waitForFinished(20000));
        const std::string strErrors = Errors(second);
        EXPECT_EQ(second.exitCode(), c.nExit) << strErrors;
        EXPECT_NE(strErrors.find(c.szSays), std::string::npos) << strErrors;
        EXPECT_EQ(strErrors.find('\x1b'), std::string::npos) << strErrors;
        EXPECT_EQ(strErrors.find("run this"), std::string::npos) << strErrors;
        if (c.nListenAs != static_cast<uid_t>(-1))
            EXPECT_EQ(server.BytesReceived(), 0u);
        else
            EXPECT_GT(server.BytesReceived(), 0u);
    }
    // Nobody listening while the lock is held: the start does not run
    // beside the holder but says so and ends.
    QFile::remove(InstanceFile(strRuntime, "held", ".socket"));
    QProcess third;
    Start(third, "held", {});
    ASSERT_TRUE(third.waitForFinished(30000));
    EXPECT_EQ(third.exitCode(), 1);
    EXPECT_NE(Errors(third).find("another sleevery runs with these settings but did not answer"), std::string::npos);
    EXPECT_TRUE(Settings("held").isEmpty()) << "it wrote no settings";
    ::close(fdLock);
}

// More idle connections than the program may have files open: it keeps
// listening, and a later start still hands over.
TEST_F(ShellProcessTest, ASecondStartHandsOverPastManyIdleConnections)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 1200)
        GTEST_SKIP() << "the hard limit of open files is below 1200";
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 1200);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    QProcess first;
    // The program's own limit stays the usual 1,024.
    Start(first, "idle", {"--library", m_strLibrary});
    const QString strSocket = InstanceFile(qEnvironmentVariable("XDG_RUNTIME_DIR"), "idle", ".socket");
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(strSocket); }, 30000)) << Errors(first);
    std::vector<int> vecIdle;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, strSocket.toLocal8Bit().constData(), sizeof addr.sun_path - 1);
    for (int i = 0; i < 1100; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0) << i;
        // A full queue waits for the program to take some.
        for (int nTry = 0; connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && nTry < 200; ++nTry) {
            ASSERT_EQ(errno, EAGAIN) << i << ": " << std::strerror(errno);
            QThread::msleep(5);
        }
        vecIdle.push_back(fd);
    }
    QProcess second;
    Start(second, "idle", {"--new", "idle.sl2"});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0) << Errors(second);
    const QString strDb = m_dir.filePath("idle.sl2");
    EXPECT_TRUE(WaitFor([&] { return Settings("idle").contains(LastUsedLine(strDb)); }, 60000)) << Errors(first);
    EXPECT_TRUE(QFile::exists(strSocket)) << "still listening";
    for (int fd : vecIdle)
        ::close(fd);
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0) << Errors(first);
}

// Two starts at the same moment on one settings file: one runs, the other
// hands its database over to it and ends.
TEST_F(ShellProcessTest, TwoStartsAtOnceRunOneProgram)
{
    const QString strA = m_dir.filePath("a.sl2"), strB = m_dir.filePath("b.sl2");
    QProcess one, two;
    one.setProcessEnvironment(Environment("twice"));
    two.setProcessEnvironment(Environment("twice"));
    one.start(Bin() + "/sleevery", {"--library", m_strLibrary, "--new", strA});
    two.start(Bin() + "/sleevery", {"--library", m_strLibrary, "--new", strB});
    ASSERT_TRUE(one.waitForStarted(10000));
    ASSERT_TRUE(two.waitForStarted(10000));
    // One of them ends at once, having handed over.
    ASSERT_TRUE(WaitFor([&] { return one.waitForFinished(20) || two.waitForFinished(20); }, 30000));
    QProcess& ended = one.state() == QProcess::NotRunning ? one : two;
    QProcess& running = &ended == &one ? two : one;
    EXPECT_EQ(ended.exitCode(), 0);
    const std::string strEnded = Errors(ended);
    EXPECT_FALSE(running.waitForFinished(1000)) << Errors(running);
    // The running one builds its own database and gets the other's: built
    // too, or, while its own build runs, refused with a message; or the
    // request came while the library was scanned, and the later start
    // was told to try again.
    const QString strOwn = &running == &one ? strA : strB, strHanded = &running == &one ? strB : strA;
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(strOwn); }, 60000)) << Errors(running);
    QByteArray baErrors = QByteArray::fromStdString(strEnded);
    EXPECT_TRUE(WaitFor([&] {
        running.waitForReadyRead(50);
        baErrors += running.readAllStandardError();
        return baErrors.contains("A database is being built or loaded") || QFile::exists(strHanded)
            || baErrors.contains("the library is being scanned; try again when it has finished");
    }, 60000)) << baErrors.toStdString() << "\nhanded " << strHanded.toStdString();
    ::kill(static_cast<pid_t>(running.processId()), SIGTERM);
    ASSERT_TRUE(running.waitForFinished(30000));
    EXPECT_EQ(running.exitCode(), 0) << Errors(running);
}

// A screenshot run whose build cannot save its database says so and fails,
// though it still takes its picture.
TEST_F(ShellProcessTest, AScreenshotRunWhoseBuildCannotSaveFails)
{
    const QString strDb = m_dir.filePath("no-such-folder/new.sl2");
    QProcess shell;
    Start(shell, "unsaved", {"--library", m_strLibrary, "--new", strDb, "--screenshot", m_dir.filePath("unsaved.png")});
    ASSERT_TRUE(shell.waitForFinished(90000));
    const std::string strErrors = Errors(shell);
    EXPECT_EQ(shell.exitCode(), 1) << strErrors;
    EXPECT_NE(strErrors.find("Could not create the database '" + strDb.toStdString() + "'"), std::string::npos)
        << strErrors;
    EXPECT_NE(strErrors.find("sleevery: the database could not be built"), std::string::npos) << strErrors;
    EXPECT_TRUE(QFile::exists(m_dir.filePath("unsaved.png")));
    EXPECT_FALSE(QFile::exists(strDb));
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

    // A mark set since rewrites the file in place; the database still
    // lacks the files, and the next start says so again.
    for (int nStart = 0; nStart < 2; ++nStart) {
        SCOPED_TRACE(nStart);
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
        if (nStart == 0 && QFile::exists(Bin() + "/sleevery-db")) {
            QProcess set;
            set.setProcessEnvironment(Environment("changed"));
            set.start(Bin() + "/sleevery-db", {"set", strDb, "--library", m_strLibrary, "--album", "1", "--rank", "2"});
            ASSERT_TRUE(set.waitForFinished(60000));
            ASSERT_EQ(set.exitCode(), 0) << set.readAllStandardError().toStdString();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
