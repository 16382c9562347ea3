#pragma once
// The shell's player bar: the playing track's title and artist, a seek
// slider with elapsed and total time, and a volume slider. It shows the
// status the window reads and sends seeks and volume changes to the host.

#include "app/shell/ShellHost.h"

#include <QtWidgets/QWidget>

class QLabel;
class QSlider;

class CPlayerBar : public QWidget {
    Q_OBJECT
public:
    CPlayerBar(CShellHost& host, QWidget* pParent = nullptr);

    // Shows what the host reports; a slider the user holds keeps its place.
    void ShowStatus(const PlayerStatus& status);

    QSlider* SeekSlider() const { return m_psldSeek; }
    QSlider* VolumeSlider() const { return m_psldVolume; }
    QLabel* ElapsedLabel() const { return m_plblElapsed; }
    QLabel* TotalLabel() const { return m_plblTotal; }
    QLabel* TrackLabel() const { return m_plblTrack; }

signals:
    // A seek or volume change went to the host (the window reads anew).
    void Changed();

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    void Seek(int nMs);
    void ShowElapsed(std::int64_t nMs);

    CShellHost& m_host;
    QLabel* m_plblTrack = nullptr;
    QLabel* m_plblElapsed = nullptr;
    QSlider* m_psldSeek = nullptr;
    QLabel* m_plblTotal = nullptr;
    QSlider* m_psldVolume = nullptr;
    bool m_bShowing = false;
    bool m_bPressed = false;  // the left button is down on the seek slider  // values set by ShowStatus are not the user's
};

// "1:05", "1:02:03"; "-:--" for an unknown time.
QString PlayerTimeText(std::int64_t nMs);
