#pragma once
// The credits scroller: a framed static that scrolls a formatted text
// upwards over a background picture, one pixel every 40 ms.
//
// Lines are separated by "\n"; a line beginning with a tab is a large red
// title, one beginning with "\r" a red heading, others plain black text.

#include <QFrame>
#include <QImage>
#include <QTimer>

#include <string>

class CCreditsScroller : public QFrame {
    Q_OBJECT
public:
    static constexpr int TEXT_WIDTH = 220;
    static constexpr int TEXT_HEIGHT = 500;
    static constexpr int TEXT_X = 10;
    static constexpr int INTERVAL_MS = 40;

    explicit CCreditsScroller(QWidget* pParent = nullptr);

    // Before Start.
    void SetText(const std::string& strText);
    // A background picture; without one a plain gradient is painted.
    void SetBackground(const QImage& image);
    // Renders the text, makes the back buffer and starts the timer. The
    // text starts at the bottom edge.
    void Start();
    void Stop();
    bool IsRunning() const { return m_timer.isActive(); }

    // One tick: the text moves one pixel up and restarts from the bottom
    // once it has left the top.
    void Step();

    int TextY() const { return m_nY; }
    // The rendered text's height: TEXT_HEIGHT, or more for a longer text.
    int TextHeight() const { return m_imgText.height(); }
    const QImage& TextImage() const { return m_imgText; }
    const QImage& BackBuffer() const { return m_imgBuffer; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void RenderText();
    void ComposeBuffer();

    std::string m_strText;
    QImage m_imgBackground;
    QImage m_imgText;
    QImage m_imgBuffer;
    QTimer m_timer;
    int m_nY = 0;
    bool m_bPrepared = false;
};
