/*
 * Exports one object with two adaptors on the session bus; these forward calls and property reads
 * to CMpris. Player commands run through Command, which logs a HostError and then asks the window
 * to read the status anew. That status comes back through Update, which compares it with the
 * previous one and announces the differences. Position asks the host at each read, while the
 * status, metadata, volume and the changing Can... properties answer from the last Update. Nothing
 * is announced until Start has succeeded and a first status has been stored.
 */
#include "app/shell/Mpris.h"

#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtDBus/QDBusAbstractAdaptor>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* PLAYER_INTERFACE = "org.mpris.MediaPlayer2.Player";
constexpr const char* NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

} // namespace

// org.mpris.MediaPlayer2
class CMprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    // As a child of the exported object the adaptor is found by QtDBus and deleted together with
    // that object.
    CMprisRoot(QObject* pObject, CMpris& mpris) : QDBusAbstractAdaptor(pObject), m_mpris(mpris) {}

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Sleevery 2.0"); }
    QString DesktopEntry() const { return QStringLiteral("sleevery"); }
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

public slots:
    void Raise() { m_mpris.Raise(); }
    void Quit() { m_mpris.Quit(); }

private:
    CMpris& m_mpris;
};

// org.mpris.MediaPlayer2.Player
class CMprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)
public:
    CMprisPlayer(QObject* pObject, CMpris& mpris) : QDBusAbstractAdaptor(pObject), m_mpris(mpris)
    {
        // Signal chained to signal: CMpris emits Seeked, and QtDBus relays the adaptor's copy to
        // the bus.
        connect(&mpris, &CMpris::Seeked, this, &CMprisPlayer::Seeked);
    }

    QString PlaybackStatus() const { return m_mpris.PlaybackStatus(); }
    double Rate() const { return 1.0; }
    // One speed only; 0.0 is a pause, as MPRIS asks.
    void SetRate(double dRate)
    {
        // Other values are dropped: after a write of 1.5 the rate still reads 1.0.
        if (dRate == 0.0)
            m_mpris.Pause();
    }
    QVariantMap Metadata() const { return m_mpris.Metadata(); }
    double Volume() const { return m_mpris.Volume(); }
    void SetVolume(double dVolume) { m_mpris.SetVolume(dVolume); }
    qlonglong Position() const { return m_mpris.Position(); }
    bool CanGoNext() const { return m_mpris.CanGoNext(); }
    bool CanGoPrevious() const { return m_mpris.CanGoPrevious(); }
    bool CanPlay() const { return m_mpris.CanPlay(); }
    bool CanPause() const { return m_mpris.CanPause(); }
    bool CanSeek() const { return m_mpris.CanSeek(); }
    bool CanControl() const { return true; }

public slots:
    void Next() { m_mpris.Next(); }
    void Previous() { m_mpris.Previous(); }
    void Pause() { m_mpris.Pause(); }
    void PlayPause() { m_mpris.PlayPause(); }
    void Stop() { m_mpris.Stop(); }
    void Play() { m_mpris.Play(); }
    void Seek(qlonglong Offset) { m_mpris.Seek(Offset); }
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) { m_mpris.SetPosition(TrackId, Position); }
    void OpenUri(const QString& Uri) { Q_UNUSED(Uri); }  // no URI schemes are supported

signals:
    void Seeked(qlonglong Position);

private:
    CMpris& m_mpris;
};

CMpris::CMpris(CShellHost& host, MprisLinks links, QObject* pParent)
    : QObject(pParent), m_host(host), m_links(std::move(links))
{
    // A client that reads Metadata before the first Update still gets a well-formed track id.
    m_mapMetadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(NO_TRACK)));
    m_clock.start();
}

CMpris::~CMpris()
{
    // Only a complete Start is undone here; when the name could not be had, Start has already
    // withdrawn the object itself.
    if (m_bRegistered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(m_strService);
        bus.unregisterObject(QString::fromLatin1(OBJECT_PATH));
    }
}

bool CMpris::Start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr,
                     "MPRIS: no D-Bus session bus (%s); the desktop's media keys and player controls "
                     "cannot reach this player\n",
                     qPrintable(bus.lastError().message()));
        return false;
    }
    // Both adaptors are attached before the object is registered, and the object is registered
    // before the name is taken, so a client that sees the name appear finds both interfaces in
    // place.
    m_pObject = new QObject(this);
    new CMprisRoot(m_pObject, *this);
    new CMprisPlayer(m_pObject, *this);
    if (!bus.registerObject(QString::fromLatin1(OBJECT_PATH), m_pObject, QDBusConnection::ExportAdaptors)) {
        std::fprintf(stderr, "MPRIS: cannot export %s on the session bus\n", OBJECT_PATH);
        return false;
    }
    m_strService = QString::fromLatin1(SERVICE);
    // The plain name fails when another copy holds it. Process 4242 then tries
    // org.mpris.MediaPlayer2.sleevery.instance4242; if that fails too, the exported object is
    // taken back.
    if (!bus.registerService(m_strService)) {
        m_strService += QStringLiteral(".instance%1").arg(::getpid());
        if (!bus.registerService(m_strService)) {
            std::fprintf(stderr, "MPRIS: cannot take the name %s on the session bus: %s\n", SERVICE,
                         qPrintable(bus.lastError().message()));
            bus.unregisterObject(QString::fromLatin1(OBJECT_PATH));
            return false;
        }
    }
    // Announce and the destructor go by this flag and not by m_strService, which keeps the last
    // name tried even after a failure.
    m_bRegistered = true;
    return true;
}

QString CMpris::PlaybackStatus() const
{
    // A player that does not answer plays nothing anyone can rely on.
    if (m_status.bUnknown)
        return QStringLiteral("Stopped");
    return m_status.nState == 2 ? QStringLiteral("Playing")
        : m_status.nState == 1  ? QStringLiteral("Paused")
                                : QStringLiteral("Stopped");
}

qlonglong CMpris::Position() const
{
    // Judged by the last status, so a stopped player is not asked at all.
    if (m_status.nState == 0)
        return 0;
    // The player's clock alone, read now: a reading carried forward and a
    // fresh one disagree by the pipeline's start-up, and would take turns.
    std::int64_t nMs = -1;
    // A property read must still give an answer when the host fails, so the place from the last
    // status stands in.
    try {
        nMs = m_host.PositionMs();
    } catch (const HostError&) {
        nMs = m_status.nPositionMs;
    }
    // A negative place means none is known. Otherwise the reading is held to the track's length,
    // if there is one: 200500 ms in a track of 200000 ms is reported as 200000000 microseconds.
    if (nMs < 0)
        return 0;
    if (m_status.LengthMs() > 0)
        nMs = std::min(nMs, m_status.LengthMs());
    return nMs * 1000;
}

qlonglong CMpris::ExpectedPosition() const
{
    // Adds the time since the last Update only while playing: a reading of 10000 ms taken 2 s ago
    // gives 12000000 microseconds when playing and 10000000 when paused.
    if (m_status.nState == 0 || m_status.nPositionMs < 0)
        return 0;
    return (m_status.nPositionMs + (m_status.nState == 2 ? m_clock.elapsed() : 0)) * 1000;
}

double CMpris::Volume() const
{
    // A negative volume means the host has none to report; clients then see full volume, because
    // the property must hold a number.
    return m_status.nVolume < 0 ? 1.0 : m_status.nVolume / 100.0;
}

void CMpris::SetVolume(double dVolume)
{
    // NaN would pass through std::clamp unchanged and has no meaningful rounding. Infinities are
    // dropped as well, not taken as 0 or 100 percent.
    if (!std::isfinite(dVolume))
        return;
    // Out-of-range requests are pulled in and the rest rounded: 1.7 gives 100, 0.456 gives 46.
    const int nPercent = static_cast<int>(std::lround(std::clamp(dVolume, 0.0, 1.0) * 100));
    Command([this, nPercent] { m_host.SetVolume(nPercent); });
}

bool CMpris::CanGoNext() const
{
    // Entries count from 0: with 5 entries, entry 3 has a next one and entry 4 has not. With no
    // current entry the first test fails.
    return m_status.nEntry >= 0 && m_status.nEntry + 1 < m_status.nCount;
}

bool CMpris::CanGoPrevious() const
{
    return m_status.nEntry > 0;
}

template <class Fn>
void CMpris::Command(Fn fn)
{
    // Runs the command at once. A HostError ends here, so it does not travel up into the D-Bus
    // dispatch that made the call. The window is told afterwards in either case, since a failed
    // command may also leave the player in another state.
    try {
        fn();
    } catch (const HostError& e) {
        std::fprintf(stderr, "MPRIS: %s\n", e.what());
    }
    if (m_links.fnChanged)
        m_links.fnChanged();
}

void CMpris::Raise()
{
    // Run from the event loop, after the D-Bus call has returned. With this as context the call is
    // dropped if the object is destroyed first.
    if (m_links.fnRaise)
        QTimer::singleShot(0, this, m_links.fnRaise);
}

void CMpris::Quit()
{
    // After the reply has gone out.
    if (m_links.fnQuit)
        QTimer::singleShot(0, this, m_links.fnQuit);
}

void CMpris::Play()
{
    Command([this] {
        // Read fresh, because m_status may be older than what the player is doing now. PlayPause
        // on the host is a toggle, so sending it to a playing player would pause it. The returns
        // below leave only the lambda; Command still reports the change.
        const PlayerStatus now = m_host.Status();
        if (now.nState == 2)
            return;
        // A stopped player that still has entries does not stop here but goes on to the toggle.
        if (now.nState == 0 && now.nCount == 0) {
            // Nothing to play yet: the album the browser shows, as a double-click.
            if (m_links.fnPlayBrowserAlbum)
                m_links.fnPlayBrowserAlbum();
            return;
        }
        m_host.PlayPause();
    });
}

void CMpris::Pause()
{
    // The toggle is sent only in state 2, so a second Pause does not start the music again.
    Command([this] {
        if (m_host.PlayState() == 2)
            m_host.PlayPause();
    });
}

void CMpris::PlayPause()
{
    // Goes through Play and not straight to the host's toggle, so that an empty, stopped player
    // starts the browser's album here too.
    if (m_host.PlayState() == 2)
        Pause();
    else
        Play();
}

void CMpris::Stop()
{
    Command([this] { m_host.Stop(); });
}

void CMpris::Next()
{
    Command([this] { m_host.Next(); });
}

void CMpris::Previous()
{
    Command([this] { m_host.Previous(); });
}

void CMpris::SeekTo(std::int64_t nMs)
{
    // Takes milliseconds; both callers have already brought the value between 0 and the track's
    // length.
    Command([this, nMs] { m_host.Seek(nMs); });
}

void CMpris::Seek(qlonglong nOffsetUs)
{
    // Without a known length every target at or above 0 would count as past the end and skip the
    // track.
    if (!CanSeek())
        return;
    // Counts from the place read now, in milliseconds. At 170 s of a 180 s track, an offset of +15
    // s gives 185000 and moves to the next track, while -200 s gives -30000 and goes to the start.
    const std::int64_t nMs = Position() / 1000 + nOffsetUs / 1000;
    if (nMs >= m_status.LengthMs())
        Next();  // past the end: as MPRIS says, the next track
    else
        SeekTo(std::max<std::int64_t>(0, nMs));
}

void CMpris::SetPosition(const QDBusObjectPath& trackId, qlonglong nPositionUs)
{
    // A stale track id or a place outside the track is ignored.
    const QVariant current = m_mapMetadata.value(QStringLiteral("mpris:trackid"));
    // The id is compared with the one last published. Microseconds are cut to whole milliseconds
    // first, so 180000999 still lies inside a track of 180000 ms.
    if (!CanSeek() || current.value<QDBusObjectPath>() != trackId || nPositionUs < 0
        || nPositionUs / 1000 > m_status.LengthMs())
        return;
    SeekTo(nPositionUs / 1000);
}

QVariantMap CMpris::MakeMetadata(const PlayerStatus& status)
{
    // Not a plain conversion: it also moves the track key, the serial number and the art URL on,
    // which is why Update calls it once for each status and keeps the result.
    QVariantMap map;
    if (status.nEntry < 0) {
        map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(NO_TRACK)));
        // With the key forgotten, the same track gets a new id when it comes back.
        m_strTrackKey.clear();
        return map;
    }
    // A new id whenever the entry or its file changes, so a client never
    // takes one track for another.
    const std::string strKey = std::to_string(status.nEntry) + '\n' + status.strFile;
    if (strKey != m_strTrackKey) {
        m_strTrackKey = strKey;
        ++m_nTrackSerial;
        // The cover is looked up only when the track changes, not at each status; the URL is then
        // reused until the next change.
        const std::string strPicture = m_links.fnPictureOf ? m_links.fnPictureOf(status.strFile) : std::string();
        m_strArtUrl = strPicture.empty()
            ? QString()
            : QUrl::fromLocalFile(QString::fromLocal8Bit(strPicture.c_str())).toString(QUrl::FullyEncoded);
    }
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/sleevery/track/%1").arg(m_nTrackSerial))));
    map.insert(QStringLiteral("xesam:title"), QString::fromStdString(status.strTitle));
    map.insert(QStringLiteral("xesam:artist"), QStringList{QString::fromStdString(status.strArtist)});
    map.insert(QStringLiteral("xesam:album"), QString::fromStdString(status.strAlbum));
    if (status.nTrackNumber > 0)
        map.insert(QStringLiteral("xesam:trackNumber"), status.nTrackNumber);
    // Only an absolute path can be made into a file URL; for a relative one such as Artist/01.flac
    // the key is left out.
    if (!status.strFile.empty() && status.strFile[0] == '/')
        map.insert(QStringLiteral("xesam:url"),
                   QUrl::fromLocalFile(QString::fromLocal8Bit(status.strFile.c_str())).toString(QUrl::FullyEncoded));
    // The library's length first: it is there from the start and stays put
    // while the player works out its own.
    const std::int64_t nLengthMs = status.nFileDurationMs > 0 ? status.nFileDurationMs : status.nDurationMs;
    // MPRIS counts in microseconds, so 200000 ms becomes 200000000. An unknown length leaves the
    // key out instead of claiming 0.
    if (nLengthMs > 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(nLengthMs) * 1000);
    if (!m_strArtUrl.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), m_strArtUrl);
    return map;
}

void CMpris::Announce(const char* pszInterface, const QVariantMap& mapChanged)
{
    if (!m_bRegistered || mapChanged.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(OBJECT_PATH),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The three arguments are the interface, the changed values and the names of invalidated
    // properties; the last stays empty because each change carries its new value.
    signal << QString::fromLatin1(pszInterface) << mapChanged << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

void CMpris::Update(const PlayerStatus& status)
{
    // Where the track would be had nobody moved it.
    const bool bSameTrack = m_bHaveStatus && status.nEntry == m_status.nEntry && status.strFile == m_status.strFile;
    // ExpectedPosition needs the old status and the running clock, so this comes before both are
    // replaced. Playing from 10000 ms read 1 s ago, 11000 is expected: 11400 passes as normal
    // play, 30000 is a jump. The 1.5 s of slack absorbs uneven readings.
    const bool bJumped = bSameTrack && status.nState != 0 && m_status.nState != 0 && status.nPositionMs >= 0
        && std::llabs(status.nPositionMs * 1000 - ExpectedPosition()) > 1500 * 1000;

    // The old values are taken through the same getters as the new ones, so only what a client can
    // see counts: a volume going from unknown to 100 reads 1.0 both times and is not announced.
    const QString strOldStatus = PlaybackStatus();
    const double dOldVolume = Volume();
    const bool abOld[] = {CanGoNext(), CanGoPrevious(), CanPause(), CanSeek()};
    const QVariantMap mapOldMetadata = m_mapMetadata;

    m_status = status;
    m_clock.restart();
    m_mapMetadata = MakeMetadata(status);

    const bool bFirst = !m_bHaveStatus;
    m_bHaveStatus = true;
    // The first status only sets the base for later comparisons.
    if (bFirst)
        return;
    QVariantMap mapChanged;
    if (PlaybackStatus() != strOldStatus)
        mapChanged.insert(QStringLiteral("PlaybackStatus"), PlaybackStatus());
    if (m_mapMetadata != mapOldMetadata)
        mapChanged.insert(QStringLiteral("Metadata"), m_mapMetadata);
    if (Volume() != dOldVolume)
        mapChanged.insert(QStringLiteral("Volume"), Volume());
    // Names and both value arrays are matched by index, so their order and the loop's 4 must
    // change together. CanPlay and CanControl are constant and need no entry.
    const char* apszNames[] = {"CanGoNext", "CanGoPrevious", "CanPause", "CanSeek"};
    const bool abNew[] = {CanGoNext(), CanGoPrevious(), CanPause(), CanSeek()};
    for (int i = 0; i < 4; ++i)
        if (abNew[i] != abOld[i])
            mapChanged.insert(QString::fromLatin1(apszNames[i]), abNew[i]);
    Announce(PLAYER_INTERFACE, mapChanged);
    // Position is not among the announced properties; clients count on by themselves and need this
    // signal to correct their place after a jump.
    if (bJumped && m_bRegistered)
        emit Seeked(std::max<std::int64_t>(0, status.nPositionMs) * 1000);
}

#include "Mpris.moc"
