#pragma once
// The player on the desktop's session bus as an MPRIS 2 media player
// (org.mpris.MediaPlayer2.sleevery), so that the media keys, the panel's
// player controls and playerctl reach it.

#include "app/shell/ShellHost.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QVariantMap>

#include <functional>
#include <string>

class QDBusObjectPath;

// What the service asks of the window around it.
struct MprisLinks {
    std::function<void()> fnRaise;
    std::function<void()> fnQuit;
    // Plays the album chosen in the browser; false when there is none.
    std::function<bool()> fnPlayBrowserAlbum;
    // The cover picture file of the album of a track file ("" none).
    std::function<std::string(const std::string&)> fnPictureOf;
    // The player changed by a command: read its status anew.
    std::function<void()> fnChanged;
};

class CMpris : public QObject {
    Q_OBJECT
public:
    static constexpr const char* SERVICE = "org.mpris.MediaPlayer2.sleevery";
    static constexpr const char* OBJECT_PATH = "/org/mpris/MediaPlayer2";

    CMpris(CShellHost& host, MprisLinks links, QObject* pParent = nullptr);
    ~CMpris() override;

    // Takes the name on the session bus; without a bus it says so once on
    // stderr and the program goes on without it. Another copy holding the
    // name makes this one ".instance<pid>" as MPRIS asks.
    bool Start();
    bool Registered() const { return m_bRegistered; }
    QString ServiceName() const { return m_strService; }

    // The status the window read; what changed is announced with
    // PropertiesChanged, a jump in the track with Seeked.
    void Update(const PlayerStatus& status);

    // ---- for the two adaptors ----
    QString PlaybackStatus() const;
    QVariantMap Metadata() const { return m_mapMetadata; }
    qlonglong Position() const;  // microseconds, the host's place read now
    double Volume() const;
    void SetVolume(double dVolume);
    bool CanGoNext() const;
    bool CanGoPrevious() const;
    bool CanPlay() const { return true; }
    bool CanPause() const { return m_status.nEntry >= 0; }
    bool CanSeek() const { return m_status.nState != 0 && !m_status.bUnknown && m_status.LengthMs() > 0; }

    void Raise();
    void Quit();
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();
    void Seek(qlonglong nOffsetUs);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong nPositionUs);

signals:
    void Seeked(qlonglong nPositionUs);

private:
    template <class Fn>
    void Command(Fn fn);
    QVariantMap MakeMetadata(const PlayerStatus& status);
    void SeekTo(std::int64_t nMs);
    // The last reading carried forward, to tell a seek from play.
    qlonglong ExpectedPosition() const;
    void Announce(const char* pszInterface, const QVariantMap& mapChanged);

    CShellHost& m_host;
    MprisLinks m_links;
    QObject* m_pObject = nullptr;  // the exported object holding the adaptors
    bool m_bRegistered = false;
    QString m_strService;
    PlayerStatus m_status;
    bool m_bHaveStatus = false;
    QElapsedTimer m_clock;         // since m_status was read
    QVariantMap m_mapMetadata;
    QString m_strPlaybackStatus = QStringLiteral("Stopped");
    std::string m_strTrackKey;     // entry and file of the current track id
    std::uint64_t m_nTrackSerial = 0;
    QString m_strArtUrl;           // of the current track, "" none
};
