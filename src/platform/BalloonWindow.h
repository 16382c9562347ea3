#pragma once
// A balloon-shaped tooltip window: a frameless top-level tool window whose
// tail tip points at an anchor, with a bold title, word-wrapped content and
// an optional icon at the top left. It closes by itself after a timeout,
// on the mouse buttons and mouse moves its option bits name, or on Hide.

#include <QtCore/QBasicTimer>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

#include <string>

class CBalloonWindow : public QWidget {
public:
    // Option bits of Show.
    enum : unsigned {
        BALLOON_CLOSE_LBUTTONUP = 0x01,
        BALLOON_CLOSE_MBUTTONUP = 0x02,
        BALLOON_CLOSE_RBUTTONUP = 0x04,
        BALLOON_CLOSE_LBUTTONDOWN = 0x08,
        BALLOON_CLOSE_MBUTTONDOWN = 0x10,
        BALLOON_CLOSE_RBUTTONDOWN = 0x20,
        BALLOON_CLOSE_MOUSEMOVE = 0x40,
        // The content runs the whole width under the icon and the title
        // (without it, it stays in the title's column).
        BALLOON_WIDE_CONTENT = 0x10000,
    };

    // Distance the mouse may move before BALLOON_CLOSE_MOUSEMOVE closes.
    static constexpr int MOUSE_HOVER_WIDTH = 3;
    // Content lines longer than this wrap at word boundaries.
    static constexpr int MAX_TEXT_WIDTH = 420;

    explicit CBalloonWindow(QWidget* pParent = nullptr);
    ~CBalloonWindow() override;

    // Shows the balloon with its tail tip at ptAnchor (pOwner's coordinates),
    // inside the work area of the screen nearest the anchor. The icon is
    // copied. Texts are UTF-8; CR LF and LF break lines. nTimeout <= 0
    // means no timeout. False (nothing shown) without an owner.
    bool Show(const std::string& strTitle, const std::string& strContent, QPoint ptAnchor, unsigned nOptions,
              QWidget* pOwner, const std::string& strLink, int nTimeout, const QImage& icon);
    void Hide();
    bool IsShown() const { return isVisible(); }

    // The texts shown (line breaks as LF).
    QString Title() const { return m_strTitle; }
    QString Content() const { return m_strContent; }
    bool HasIcon() const { return !m_icon.isNull(); }

    // Where the tail tip is, in the balloon's own coordinates, and the
    // anchor in screen coordinates, of the balloon last shown.
    QPoint TailTip() const { return m_ptTail; }
    QPoint AnchorGlobal() const { return m_ptAnchorGlobal; }
    // The body (without the tail), in the balloon's coordinates.
    QRect BodyRect() const { return m_rcBody; }
    // Whether the body lies above the anchor (tail on its lower edge).
    bool OpensUpward() const { return m_bUp; }

    // The mouse is at ptGlobal: closes when BALLOON_CLOSE_MOUSEMOVE is set
    // and it is further than MOUSE_HOVER_WIDTH from where it was at Show.
    void CheckCursorMove(QPoint ptGlobal);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;

private:
    void Layout(const QRect& rcWork);
    void StopWatching();

    QString m_strTitle;
    QString m_strContent;
    QString m_strLink;
    QImage m_icon;
    unsigned m_nOptions = 0;
    QPoint m_ptAnchorGlobal;
    QPoint m_ptCursorAtShow;
    QPoint m_ptTail;
    QRect m_rcBody;
    QRect m_rcIcon;
    QRect m_rcTitle;
    QRect m_rcContent;
    QRect m_rcLink;
    QPainterPath m_path;
    bool m_bUp = false;
    bool m_bWatching = false;
    QBasicTimer m_timerTimeout;
    QBasicTimer m_timerCursor;
};
