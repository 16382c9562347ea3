// The program as the desktop sees it: started offscreen on a private
// session bus with the fake audio sink (or a real mpd) and driven over
// MPRIS the way the media keys and playerctl do.

#include "host_mpd/MpdServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusVariant>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// SERVICE is the bus name the program claims, while PLAYER and ROOT are interface names at PATH.
// SERVICE starts with the text of ROOT, but the two are not interchangeable: a call needs the bus
// name as its destination and one of the interfaces beside it.
const QString SERVICE = QStringLiteral("org.mpris.MediaPlayer2.sleevery");
const QString PATH = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PLAYER = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString ROOT = QStringLiteral("org.mpris.MediaPlayer2");

// An unset and an empty variable both fall back to the current directory, so the program is then
// started as "./sleevery".
std::string Bin()
{
    const char* psz = std::getenv("SLEEVERY_TEST_BIN");
    return psz && *psz ? psz : ".";
}

// Waits, with the event loop running, until pred holds or nMs pass.
bool WaitFor(const std::function<bool()>& pred, int nMs)
{
    QElapsedTimer clock;
    clock.start();
    // The time is looked at only after pred has failed, so pred runs at least once, even with nMs
    // of 0. A pred that blocks is not interrupted, so the whole wait can last longer than nMs.
    while (!pred()) {
        if (clock.elapsed() > nMs)
            return false;
        // Signals from the bus reach CSignalLog only while events are processed, so a plain sleep
        // here would leave the log empty. processEvents returns as soon as nothing is pending; the
        // sleep after it keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

// A dbus-daemon of the test's own on a socket in dir.
class CPrivateBus {
public:
    explicit CPrivateBus(const std::string& strDir)
    {
        // The path of a Unix socket is limited to about a hundred bytes, so strDir has to be
        // short.
        const std::string strSocket = strDir + "/bus";
        m_strAddress = "unix:path=" + strSocket;
        // With --nofork the started process stays the daemon itself, so m_pid is the process the
        // destructor has to end.
        m_pid = StartProgram({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + m_strAddress},
                             strDir + "/dbus.log");
        // The socket's file is there once it is bound, a moment before the
        // daemon listens on it: connects until a connection holds.
        WaitFor(
            [&] {
                // A failed connection stays registered under its name, and connectToBus would hand
                // the same one back. Both the handle and the name have to go before a new attempt
                // can succeed.
                if (m_bus) {
                    m_bus.reset();
                    QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test"));
                }
                m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
                    QString::fromStdString(m_strAddress), QStringLiteral("mpris-test")));
                // The result of the wait is dropped, as a constructor cannot return it. Whoever
                // makes a CPrivateBus has to check Bus().isConnected() before using it.
                return m_bus->isConnected();
            },
            30000);
    }
    ~CPrivateBus()
    {
        // The connection closes only when the last handle to it and its registered name are both
        // gone. That happens before the daemon is stopped, so the client does not see its bus
        // disappear.
        m_bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("mpris-test"));
        // A pid of -1 must not reach kill, which takes it as every process the user may signal.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            // Collects the daemon, so that it has ended before the directory holding its socket
            // and log goes out of scope in the caller.
            WaitProgram(m_pid);
        }
    }
    const std::string& Address() const { return m_strAddress; }
    // The pointer is set even when connecting failed, because WaitFor runs its predicate at least
    // once and each pass ends by making a connection object.
    QDBusConnection& Bus() { return *m_bus; }

private:
    std::string m_strAddress;
    int m_pid = -1;
    std::unique_ptr<QDBusConnection> m_bus;
};

// The PropertiesChanged and Seeked signals of the player.
class CSignalLog : public QObject {
    Q_OBJECT
public:
    // Entries are appended in order of arrival and not cleared, so a size taken earlier marks the
    // place from which later changes start.
    std::vector<QVariantMap> vecChanged;
    std::vector<qlonglong> vecSeeked;

public slots:
    void OnChanged(const QString& strInterface, const QVariantMap& mapChanged, const QStringList&)
    {
        // PropertiesChanged comes from the Properties interface for whichever interface changed,
        // so those of the root interface are dropped here. Names that are only listed as
        // invalidated, the third argument, are not recorded.
        if (strInterface == PLAYER)
            vecChanged.push_back(mapChanged);
    }
    void OnSeeked(qlonglong nPosition) { vecSeeked.push_back(nPosition); }

public:
    // Without a value, any change of that property counts; with one, it has to be equal. The
    // search covers the log from its start, so a value once seen stays seen: Saw("PlaybackStatus",
    // "Paused") still holds after playing has resumed.
    bool Saw(const QString& strName, const QVariant& value = {}) const
    {
        return std::any_of(vecChanged.begin(), vecChanged.end(), [&](const QVariantMap& map) {
            return map.contains(strName) && (!value.isValid() || map.value(strName) == value);
        });
    }
};

QVariantMap ToMap(const QVariant& value)
{
    // QtDBus leaves a map inside a variant undecoded as a QDBusArgument, which toMap() would turn
    // into an empty map. The invalid value of a failed Get falls through to toMap() and gives an
    // empty map.
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

// A blocking client of the player that caches nothing, so each read shows the state of that
// moment. It holds a reference to the connection and must not outlive the CPrivateBus that owns
// it.
class CPlayerClient {
public:
    explicit CPlayerClient(QDBusConnection& bus) : m_bus(bus) {}

    QVariant Get(const QString& strInterface, const QString& strName)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << strInterface << strName;
        // QDBus::Block runs no event loop while it waits, so signals sent meanwhile are logged
        // only at the next WaitFor. An error or a timeout ends as an invalid QVariant, which the
        // callers read as "", 0 or false and, inside a WaitFor, simply poll again.
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // Properties.Get answers with a variant, so the value has to be taken out of its
        // QDBusVariant wrapper first.
        return reply.arguments().front().value<QDBusVariant>().variant();
    }
    QString Status() { return Get(PLAYER, QStringLiteral("PlaybackStatus")).toString(); }
    QVariantMap Metadata() { return ToMap(Get(PLAYER, QStringLiteral("Metadata"))); }
    // In microseconds, as MPRIS counts; a failed read gives 0.
    qlonglong Position() { return Get(PLAYER, QStringLiteral("Position")).toLongLong(); }
    bool Set(const QString& strName, const QVariant& value)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Set"));
        // Properties.Set takes a variant as its third argument. Without the QDBusVariant the bare
        // type would be sent and the signature would not match.
        call << PLAYER << strName << QVariant::fromValue(QDBusVariant(value));
        // True means only that the call was answered without an error. The new value may show
        // later, so the callers poll for its effect.
        return m_bus.call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    }
    bool Call(const QString& strInterface, const QString& strMethod, const QVariantList& args = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, strInterface, strMethod);
        call.setArguments(args);
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10000);
        // An error is recorded here, so it fails the test even where the caller ignores the
        // result, as the loop that repeats Play does. The returned value lets the other callers
        // stop with ASSERT_TRUE.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << strMethod.toStdString() << ": "
                                                           << reply.errorMessage().toStdString();
        return reply.type() == QDBusMessage::ReplyMessage;
    }
    bool Player(const char* pszMethod, const QVariantList& args = {})
    {
        return Call(PLAYER, QString::fromLatin1(pszMethod), args);
    }

private:
    QDBusConnection& m_bus;
};

// The order of the fields matters: ReadManifest fills them by position from the columns after the
// first.
struct ManifestAlbum {
    std::string strFolder, strArtist, strAlbum;
};

// A missing manifest gives an empty vector and no error; the caller notices by the number of
// albums.
std::vector<ManifestAlbum> ReadManifest(const std::string& strLibrary)
{
    std::vector<ManifestAlbum> vec;
    std::ifstream in(strLibrary + "/.sleevery-manifest.tsv");
    for (std::string strLine; std::getline(in, strLine);) {
        if (strLine.rfind("album\t", 0) != 0)
            continue;
        std::vector<std::string> vecFields;
        std::size_t nAt = 0;
        // Cuts at each tab and keeps empty fields, so the columns do not shift. For
        // "album\tf1\tRosa\tVelvet" the tabs are at 5, 8 and 13, nAt goes 0, 6, 9, 14 and the loop
        // yields three fields; "Velvet" has no tab after it and is added below.
        for (std::size_t nTab; (nTab = strLine.find('\t', nAt)) != std::string::npos; nAt = nTab + 1)
            vecFields.push_back(strLine.substr(nAt, nTab - nAt));
        vecFields.push_back(strLine.substr(nAt));
        // Columns 1 to 3 are read by index, so a shorter line is skipped.
        if (vecFields.size() >= 4)
            vec.push_back({vecFields[1], vecFields[2], vecFields[3]});
    }
    return vec;
}

std::string Lower(std::string s)
{
    // The parameter is unsigned char because tolower is undefined for the negative values a plain
    // char can have in names outside ASCII.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A library of two albums of three 20-second tracks, made once.
class Mpris : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pDir = new TempDir;
        s_strLibrary = s_pDir->strPath + "/library";
        const std::string strLog = s_pDir->strPath + "/mklibrary.log";
        // DriveOverMpris relies on these numbers: two albums to choose the first from, a third
        // track that is the last, clips of 20 s for the length and the seeks, and mp3 for the file
        // name it expects. A failure is kept in s_strError, and SetUp then fails each test with
        // the tool's output.
        if (RunProgram({Bin() + "/sleevery-mklibrary", s_strLibrary, "--albums", "2", "--tracks-per-album", "3",
                        "--clip-ms", "20000", "--formats", "mp3", "--no-damaged", "--no-odd-names"},
                       strLog) != 0)
            s_strError = "sleevery-mklibrary failed: " + ReadFile(strLog);
    }
    static void TearDownTestSuite()
    {
        delete s_pDir;
        s_pDir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_strError.empty()) << s_strError;
        ASSERT_TRUE(fs::exists("/usr/bin/dbus-daemon")) << "dbus-daemon is missing (scripts/install-deps)";
    }

    // Starts sleevery with the arguments on the bus and drives it; bLocal:
    // file paths and covers are on this disk.
    void DriveOverMpris(const std::vector<std::string>& vecHostArgs, bool bLocal);

    // Shared by the tests of the suite and valid between its set-up and tear-down. Each test keeps
    // its database and logs in a TempDir of its own.
    static TempDir* s_pDir;
    static std::string s_strLibrary;
    static std::string s_strError;
};

TempDir* Mpris::s_pDir = nullptr;
std::string Mpris::s_strLibrary;
std::string Mpris::s_strError;

// An ASSERT in here leaves only this function, so a caller's later checks still run after an early
// end.
void Mpris::DriveOverMpris(const std::vector<std::string>& vecHostArgs, bool bLocal)
{
    TempDir dir;
    // Locals are destroyed in reverse order: the program is ended by the Reaper first, then the
    // log goes, then the bus, and last the directory that holds their files. Moving these
    // declarations changes that order.
    CPrivateBus bus(dir.strPath);
    ASSERT_TRUE(bus.Bus().isConnected()) << ReadFile(dir.strPath + "/dbus.log");
    CSignalLog log;
    // Subscribed before the program starts, so that its first announcements are not missed. The
    // SLOT text is matched at run time: if the signature of OnChanged changes and this text does
    // not, connect returns false.
    ASSERT_TRUE(bus.Bus().connect(SERVICE, PATH, QStringLiteral("org.freedesktop.DBus.Properties"),
                                  QStringLiteral("PropertiesChanged"), &log,
                                  SLOT(OnChanged(QString, QVariantMap, QStringList))));
    ASSERT_TRUE(bus.Bus().connect(SERVICE, PATH, PLAYER, QStringLiteral("Seeked"), &log, SLOT(OnSeeked(qlonglong))));

    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    ::setenv("SLEEVERY_UNATTENDED", "1", 1);
    ::setenv("XDG_CACHE_HOME", (dir.strPath + "/cache").c_str(), 1);
    std::vector<std::string> vecArgs = {Bin() + "/sleevery"};
    vecArgs.insert(vecArgs.end(), vecHostArgs.begin(), vecHostArgs.end());
    vecArgs.insert(vecArgs.end(), {"--new", dir.strPath + "/db.sl2"});
    const std::string strLog = dir.strPath + "/sleevery.log";
    // The program inherits the environment as it is at this moment, so the variables have to be
    // set before this line and can be removed right after it.
    int pid = StartProgram(vecArgs, strLog);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("SLEEVERY_UNATTENDED");
    ASSERT_GT(pid, 0);
    // Ends the program when an ASSERT returns early. It holds pid by reference, so setting pid to
    // -1 further down disarms it.
    struct Reaper {
        int& pid;
        ~Reaper()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                WaitProgram(pid);
            }
        }
    } reaper{pid};

    ASSERT_TRUE(WaitFor([&] { return bus.Bus().interface()->isServiceRegistered(SERVICE).value(); }, 30000))
        << ReadFile(strLog);
    CPlayerClient player(bus.Bus());
    EXPECT_EQ(player.Get(ROOT, QStringLiteral("Identity")).toString(), QStringLiteral("Sleevery 2.0"));
    EXPECT_EQ(player.Get(ROOT, QStringLiteral("DesktopEntry")).toString(), QStringLiteral("sleevery"));
    EXPECT_EQ(player.Status(), QStringLiteral("Stopped"));
    EXPECT_TRUE(player.Get(PLAYER, QStringLiteral("CanPlay")).toBool());
    EXPECT_TRUE(player.Get(PLAYER, QStringLiteral("CanControl")).toBool());

    // Play (or PlayPause) with an empty playing list plays the first album
    // of the browser's list (sorted by album) once the database is loaded.
    const char* pszPlay = bLocal ? "Play" : "PlayPause";
    ASSERT_TRUE(WaitFor(
        [&] {
            // Looked at before each new press, because a PlayPause sent to a player that has
            // started late would pause it again.
            if (player.Status() == QStringLiteral("Playing"))
                return true;
            // Until the database is loaded there is no album to play; a
            // Play that was taken shows within moments.
            player.Player(pszPlay);
            // Gives a press 3 s to take effect before the outer wait tries again, within its 90 s.
            return WaitFor([&] { return player.Status() == QStringLiteral("Playing"); }, 3000);
        },
        90000))
        << ReadFile(strLog);
    std::vector<ManifestAlbum> vecAlbums = ReadManifest(s_strLibrary);
    ASSERT_EQ(vecAlbums.size(), 2u);
    // Repeats the browser's order, without regard to case, to know which album has to be playing.
    // The count was asserted first, so front() below is valid.
    std::sort(vecAlbums.begin(), vecAlbums.end(),
              [](const ManifestAlbum& a, const ManifestAlbum& b) { return Lower(a.strAlbum) < Lower(b.strAlbum); });
    const ManifestAlbum& first = vecAlbums.front();

    // The track may follow the state a moment later (MPD's live view).
    EXPECT_TRUE(WaitFor([&] { return player.Metadata().contains(QStringLiteral("xesam:title")); }, 5000));
    QVariantMap meta = player.Metadata();
    EXPECT_EQ(meta.value(QStringLiteral("xesam:album")).toString().toStdString(), first.strAlbum);
    EXPECT_EQ(meta.value(QStringLiteral("xesam:artist")).toStringList(),
              QStringList{QString::fromStdString(first.strArtist)});
    EXPECT_EQ(meta.value(QStringLiteral("xesam:trackNumber")).toInt(), 1);
    const QString strTitle = meta.value(QStringLiteral("xesam:title")).toString();
    EXPECT_FALSE(strTitle.isEmpty());
    // In microseconds: a clip of 20,000 ms is 20,000,000, and a second either way is allowed.
    const qlonglong nLength = meta.value(QStringLiteral("mpris:length")).toLongLong();
    EXPECT_GT(nLength, 19'000'000);
    EXPECT_LT(nLength, 21'000'000);
    // Kept after the track changes, to serve as the stale id for SetPosition below.
    const QString strTrackId = meta.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
    EXPECT_TRUE(strTrackId.startsWith(QStringLiteral("/org/mpris/MediaPlayer2/sleevery/track/"))) << strTrackId.toStdString();
    if (bLocal) {
        // The track's own file, the first of its album's folder.
        const std::string strUrl = QUrl(meta.value(QStringLiteral("xesam:url")).toString()).toLocalFile().toStdString();
        EXPECT_EQ(fs::path(strUrl).parent_path(), fs::path(s_strLibrary) / first.strFolder);
        // The file name is built from the title the player reports: "Glass Horizon" has to be "01
        // Glass Horizon.mp3".
        EXPECT_EQ(fs::path(strUrl).filename().string(), "01 " + strTitle.toStdString() + ".mp3");
        const QUrl art(meta.value(QStringLiteral("mpris:artUrl")).toString());
        EXPECT_TRUE(art.isLocalFile()) << art.toString().toStdString();
        EXPECT_TRUE(fs::is_regular_file(art.toLocalFile().toStdString())) << art.toString().toStdString();
    }
    EXPECT_TRUE(WaitFor([&] { return log.Saw(QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")); }, 5000));
    EXPECT_TRUE(log.Saw(QStringLiteral("Metadata")));

    // Next: the album's second track, announced.
    const std::size_t nBefore = log.vecChanged.size();
    ASSERT_TRUE(player.Player("Next"));
    // The reply to Next can come before the track has changed, so the metadata is polled and read
    // again only afterwards.
    EXPECT_TRUE(WaitFor([&] { return player.Metadata().value(QStringLiteral("xesam:trackNumber")).toInt() == 2; }, 5000));
    meta = player.Metadata();
    EXPECT_EQ(meta.value(QStringLiteral("xesam:album")).toString().toStdString(), first.strAlbum);
    EXPECT_NE(meta.value(QStringLiteral("xesam:title")).toString(), strTitle);
    const QDBusObjectPath trackId = meta.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>();
    EXPECT_NE(trackId.path(), strTrackId) << "a new track has a new id";
    EXPECT_TRUE(WaitFor(
        [&] {
            // Only changes logged after Next count, as the first track's metadata is in the log
            // already. The start is computed on each pass because the vector can grow between
            // passes, which invalidates iterators.
            return std::any_of(log.vecChanged.begin() + static_cast<std::ptrdiff_t>(nBefore), log.vecChanged.end(),
                               [](const QVariantMap& m) { return m.contains(QStringLiteral("Metadata")); });
        },
        5000));
    EXPECT_TRUE(player.Get(PLAYER, QStringLiteral("CanGoPrevious")).toBool());

    // SetPosition moves Position there, with Seeked; a stale id is ignored.
    // A host that sends its commands from a worker shows them a moment later.
    auto positionIn = [&](qlonglong nFrom, qlonglong nTo) {
        // The track plays on while it is polled, so a range is checked instead of one value. For a
        // target of 12 s it runs from 11.5 s up to 15 s.
        return WaitFor([&] { return player.Position() >= nFrom && player.Position() < nTo; }, 5000);
    };
    ASSERT_TRUE(player.Player("SetPosition", {QVariant::fromValue(trackId), qlonglong(12'000'000)}));
    EXPECT_TRUE(positionIn(11'500'000, 15'000'000)) << player.Position();
    EXPECT_TRUE(WaitFor([&] { return !log.vecSeeked.empty(); }, 5000));
    ASSERT_TRUE(player.Player("SetPosition", {QVariant::fromValue(QDBusObjectPath(strTrackId)), qlonglong(1'000'000)}));
    // Had the stale id been accepted, the place would be near 1 s; ignored, it plays on from about
    // 12 s.
    EXPECT_GE(player.Position(), 11'500'000) << "a seek for another track moved this one";
    // Seek moves by an offset.
    ASSERT_TRUE(player.Player("Seek", {qlonglong(-5'000'000)}));
    // From a little over 12 s, 5 s back is a little over 7 s, which leaves room on both sides of
    // the range.
    EXPECT_TRUE(positionIn(6'500'000, 10'000'000)) << player.Position();

    // Pause holds the place; Play resumes.
    ASSERT_TRUE(player.Player("Pause"));
    EXPECT_TRUE(WaitFor([&] { return player.Status() == QStringLiteral("Paused"); }, 5000));
    EXPECT_TRUE(WaitFor([&] { return log.Saw(QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")); }, 5000));
    const qlonglong nPosition = player.Position();
    QThread::msleep(700);
    // A place still moving would gain about 700,000 microseconds during the sleep, well over the
    // 300,000 allowed here.
    EXPECT_LT(std::llabs(player.Position() - nPosition), 300'000) << "paused, yet the place moves";
    ASSERT_TRUE(player.Player("PlayPause"));
    EXPECT_TRUE(WaitFor([&] { return player.Status() == QStringLiteral("Playing"); }, 5000));
    EXPECT_EQ(player.Metadata().value(QStringLiteral("xesam:trackNumber")).toInt(), 2) << "resumed, not restarted";

    // Volume is the host's.
    ASSERT_TRUE(player.Set(QStringLiteral("Volume"), 0.25));
    // An exact comparison works because 0.25 has an exact binary value, and so does 25 divided by
    // 100.
    EXPECT_TRUE(WaitFor([&] { return player.Get(PLAYER, QStringLiteral("Volume")).toDouble() == 0.25; }, 5000));

    // Rate 0.0 is a pause, as MPRIS says; other rates change nothing.
    ASSERT_TRUE(player.Set(QStringLiteral("Rate"), 0.0));
    EXPECT_TRUE(WaitFor([&] { return player.Status() == QStringLiteral("Paused"); }, 5000));
    ASSERT_TRUE(player.Set(QStringLiteral("Rate"), 1.0));
    // Going back to rate 1.0 must not resume playing; that takes the Play below.
    EXPECT_EQ(player.Status(), QStringLiteral("Paused"));
    ASSERT_TRUE(player.Player("Play"));
    EXPECT_TRUE(WaitFor([&] { return player.Status() == QStringLiteral("Playing"); }, 5000));

    // A seek past the end is the next track.
    ASSERT_TRUE(player.Player("Seek", {qlonglong(100'000'000)}));
    // From about 7 s, 100 s further is far past the end of a 20 s track, so the second track gives
    // way to the third.
    EXPECT_TRUE(WaitFor([&] { return player.Metadata().value(QStringLiteral("xesam:trackNumber")).toInt() == 3; }, 5000));
    EXPECT_FALSE(player.Get(PLAYER, QStringLiteral("CanGoNext")).toBool()) << "the album's last track";

    ASSERT_TRUE(player.Player("Stop"));
    EXPECT_TRUE(WaitFor([&] { return player.Status() == QStringLiteral("Stopped"); }, 5000));
    EXPECT_TRUE(WaitFor([&] { return log.Saw(QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")); }, 5000));

    // Quit ends the program as closing its window does.
    ASSERT_TRUE(player.Call(ROOT, QStringLiteral("Quit")));
    // pid is cleared before the wait, so the Reaper cannot signal a number that has already been
    // collected and may belong to another process.
    const int nPid = pid;
    pid = -1;
    EXPECT_EQ(WaitProgram(nPid), 0) << ReadFile(strLog);
    // The program starts its MPRIS complaints with this prefix, as the one about a missing session
    // bus shows. The log is read after the program has ended, so late messages are included.
    EXPECT_EQ(ReadFile(strLog).find("MPRIS:"), std::string::npos) << ReadFile(strLog);
}

} // namespace

TEST_F(Mpris, EmbeddedHostPlaysPausesSeeksAndStopsOverTheBus)
{
    DriveOverMpris({"--library", s_strLibrary}, true);
}

TEST_F(Mpris, MpdHostPlaysPausesSeeksAndStopsOverTheBus)
{
    // Declared first so that the server outlives the program that DriveOverMpris runs against it.
    CMpdServer server;
    CMpdServer::Options options;
    options.strMusicDir = s_strLibrary;
    std::string strError;
    ASSERT_TRUE(server.Start(options, strError)) << strError;
    DriveOverMpris({"--mpd", server.Address()}, false);
    // MPD's own player did what the bus asked.
    mpd_status* pStatus = mpd_run_status(server.Admin());
    // Read over the server's own connection, apart from the program. The volume of 0.25 set over
    // the bus is 25 on MPD's scale of 100, and the last command before Quit was Stop.
    ASSERT_NE(pStatus, nullptr);
    EXPECT_EQ(mpd_status_get_state(pStatus), MPD_STATE_STOP);
    EXPECT_EQ(mpd_status_get_volume(pStatus), 25);
    mpd_status_free(pStatus);
}

// Without a session bus the program runs and says so once.
TEST_F(Mpris, WithoutASessionBusTheProgramRunsAndSaysSoOnce)
{
    // DISPLAY is removed along with the address because the D-Bus library can otherwise start a
    // session bus through the X display.
    TempDir dir;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DISPLAY");
    const std::string strLog = dir.strPath + "/sleevery.log";
    const std::string strPng = dir.strPath + "/shot.png";
    // Taking a screenshot shows that the program got as far as drawing its window without a bus:
    // the picture has to exist and the exit code has to be 0.
    const int nExit = RunProgram({Bin() + "/sleevery", "--library", s_strLibrary, "--new", dir.strPath + "/db.sl2",
                                  "--screenshot", strPng, "--size", "400x300"},
                                 strLog);
    const std::string strOut = ReadFile(strLog);
    EXPECT_EQ(nExit, 0) << strOut;
    EXPECT_TRUE(fs::exists(strPng)) << strOut;
    std::size_t nTimes = 0;
    // Each search starts one character after the last hit, so every occurrence is counted. Both 0,
    // a silent failure, and 2, a repeated message, fail the test.
    for (std::size_t n = strOut.find("MPRIS: no D-Bus session bus"); n != std::string::npos;
         n = strOut.find("MPRIS: no D-Bus session bus", n + 1))
        ++nTimes;
    EXPECT_EQ(nTimes, 1u) << strOut;
}

#include "MprisTest.moc"
