/*
 * Shows a speech balloon whose tail tip sits on a given screen point, and closes it on a timeout,
 * a mouse button or a mouse move, as the options ask. Show stores the texts and the icon; Layout
 * turns them into rectangles, an outline and a window shape, and paintEvent only draws these, so
 * both must use the same fonts. While the balloon is up, an event filter on the application and up
 * to two timers watch for the moment to close. Hiding the window ends that watch, however it came
 * about.
 */
#include "platform/BalloonWindow.h"

#include <QtCore/QTimerEvent>
#include <QtGui/QCursor>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPathStroker>
#include <QtGui/QRegion>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

constexpr int MARGIN = 8;
constexpr int GAP = 6;
constexpr int TAIL_HEIGHT = 16;
constexpr int TAIL_WIDTH = 18;
constexpr int TAIL_OFFSET = 24;  // tail tip from the body's near side
constexpr int RADIUS = 7;
constexpr int MAX_ICON = 256;

QString FromUtf8Lines(const std::string& str)
{
    QString s = QString::fromUtf8(str.data(), static_cast<qsizetype>(str.size()));
    // The pairs go first: the other way round, each "\r\n" would turn into two line breaks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// Both Layout and paintEvent take the font from here, so the title is drawn in the font it was
// measured in.
QFont TitleFont()
{
    QFont fnt = QApplication::font();
    fnt.setBold(true);
    return fnt;
}

// The work area of the screen nearest the point.
QRect WorkAreaNear(QPoint pt)
{
    QScreen* pBest = QGuiApplication::screenAt(pt);
    // screenAt gives null for a point outside all screens, and the nearest is then picked by
    // squared distance. For a screen from x 0 to 1919, a point at x 2000 within its height has dx
    // 81 and dy 0, which makes 6561. On a tie the earlier screen stays.
    if (!pBest) {
        long long nBest = LLONG_MAX;
        for (QScreen* pScreen : QGuiApplication::screens()) {
            const QRect rc = pScreen->geometry();
            const long long dx = pt.x() < rc.left() ? rc.left() - pt.x() : pt.x() > rc.right() ? pt.x() - rc.right() : 0;
            const long long dy = pt.y() < rc.top() ? rc.top() - pt.y() : pt.y() > rc.bottom() ? pt.y() - rc.bottom() : 0;
            if (dx * dx + dy * dy < nBest) {
                nBest = dx * dx + dy * dy;
                pBest = pScreen;
            }
        }
    }
    // With no screen at all, an area of 4000 by 4000 around the point still gives Layout something
    // to work with.
    if (!pBest)
        return QRect(pt - QPoint(2000, 2000), QSize(4000, 4000));
    return pBest->availableGeometry();
}

// The offscreen and minimal platforms have no window shapes (and say so).
bool PlatformHasMasks()
{
    const QString strName = QGuiApplication::platformName();
    return strName != QLatin1String("offscreen") && strName != QLatin1String("minimal");
}

// The height of 1 << 20 is in effect no limit, so the wrapped text alone sets the height. Empty
// text gives a null rectangle, which Layout passes over when it sizes the body.
QRect TextRect(const QFont& fnt, const QString& str, int nMaxWidth)
{
    if (str.isEmpty())
        return QRect();
    QFontMetrics fm(fnt);
    return fm.boundingRect(QRect(0, 0, nMaxWidth, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, str);
}

} // namespace

CBalloonWindow::CBalloonWindow(QWidget* pParent)
    : QWidget(pParent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput)
{
    // Transparent for input: the tail tip sits on the mouse pointer, and the
    // window below must keep seeing the moves that close the balloon.
    setObjectName(QStringLiteral("BalloonWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Outside the outline nothing is drawn: transparent where windows can
    // be, cut away by the mask where they cannot.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

CBalloonWindow::~CBalloonWindow()
{
    // A hide during QWidget's own destruction no longer reaches this class's hideEvent, so the
    // watch has to end here.
    StopWatching();
}

bool CBalloonWindow::Show(const std::string& strTitle, const std::string& strContent, QPoint ptAnchor,
                          unsigned nOptions, QWidget* pOwner, const std::string& strLink, int nTimeout,
                          const QImage& icon)
{
    // Without an owner nothing happens, and a balloon already up stays as it is.
    if (!pOwner)
        return false;
    // Stops the old balloon's timers and filter before the members they rely on change.
    Hide();
    // setParent without flags would turn the balloon into an ordinary child widget, so the flags
    // are passed along. Reparenting also hides the widget, one more reason why show() comes later.
    if (parentWidget() != pOwner)
        setParent(pOwner, windowFlags());
    m_strTitle = FromUtf8Lines(strTitle);
    m_strContent = FromUtf8Lines(strContent);
    // The content ends with a line break after its last line; no empty
    // line at the bottom of the balloon for it.
    while (m_strContent.endsWith(QLatin1Char('\n')))
        m_strContent.chop(1);
    m_strLink = FromUtf8Lines(strLink);
    // Sizes are logical: an icon may carry a device pixel ratio.
    const QSizeF sizeIcon = icon.deviceIndependentSize();
    // An image of 1024 by 512 pixels at ratio 2 is 512 by 256 in logical size, which is over
    // MAX_ICON. It is fitted into 512 by 512 pixels, becomes 512 by 256, and shows as 256 by 128.
    m_icon = icon.isNull() ? QImage()
             : (sizeIcon.width() > MAX_ICON || sizeIcon.height() > MAX_ICON)
                 ? icon.scaled(QSize(MAX_ICON, MAX_ICON) * icon.devicePixelRatio(), Qt::KeepAspectRatio,
                               Qt::SmoothTransformation)
                 : icon.copy();
    m_nOptions = nOptions;
    m_ptAnchorGlobal = pOwner->mapToGlobal(ptAnchor);
    Layout(WorkAreaNear(m_ptAnchorGlobal));

    show();
    // Movement counts from where the pointer is now and not from the anchor, as the two may
    // differ.
    m_ptCursorAtShow = QCursor::pos();
    if (nTimeout > 0)
        m_timerTimeout.start(nTimeout, this);
    if (QCoreApplication* pApp = QCoreApplication::instance()) {
        pApp->installEventFilter(this);
        m_bWatching = true;
    }
    // Moves outside the program's windows send it no events.
    if (m_nOptions & BALLOON_CLOSE_MOUSEMOVE)
        m_timerCursor.start(100, this);
    return true;
}

void CBalloonWindow::Hide()
{
    StopWatching();
    hide();
}

// May run several times for one balloon: Hide calls it, and the hide event that follows calls it
// again. m_bWatching makes sure the filter is removed just once.
void CBalloonWindow::StopWatching()
{
    m_timerTimeout.stop();
    m_timerCursor.stop();
    if (m_bWatching) {
        if (QCoreApplication* pApp = QCoreApplication::instance())
            pApp->removeEventFilter(this);
        m_bWatching = false;
    }
}

void CBalloonWindow::Layout(const QRect& rcWork)
{
    const QFont fntTitle = TitleFont();
    const QFont fntContent = QApplication::font();
    // On a very narrow work area the floor of 100 wins over the area's width.
    const int nMaxWidth = std::max(100, std::min(MAX_TEXT_WIDTH, rcWork.width() - 4 * MARGIN));

    // Body contents relative to the body's top left.
    const QSize sizeIcon = m_icon.isNull() ? QSize() : m_icon.deviceIndependentSize().toSize();
    m_rcIcon = sizeIcon.isEmpty() ? QRect() : QRect(QPoint(MARGIN, MARGIN), sizeIcon);
    // An icon 32 wide puts the text at 8 + 32 + 6 = 46; without an icon it starts at 8.
    const int xText = MARGIN + (sizeIcon.isEmpty() ? 0 : sizeIcon.width() + GAP);

    m_rcTitle = TextRect(fntTitle, m_strTitle, nMaxWidth);
    m_rcTitle.moveTopLeft(QPoint(xText, MARGIN));
    int yNext = m_strTitle.isEmpty() ? MARGIN : m_rcTitle.y() + m_rcTitle.height() + GAP;
    int xContent = xText;
    if ((m_nOptions & BALLOON_WIDE_CONTENT) && !m_rcIcon.isEmpty()) {
        xContent = MARGIN;
        // Wide content starts at the left margin, so it has to clear the icon as well as the
        // title. With a title 16 high the next free row is 30, with an icon 32 high it is 46, and
        // 46 is used.
        yNext = std::max(yNext, m_rcIcon.y() + m_rcIcon.height() + GAP);
    }
    m_rcContent = TextRect(fntContent, m_strContent, nMaxWidth);
    m_rcContent.moveTopLeft(QPoint(xContent, yNext));
    if (!m_strContent.isEmpty())
        yNext = m_rcContent.y() + m_rcContent.height() + GAP;
    m_rcLink = TextRect(fntContent, m_strLink, nMaxWidth);
    m_rcLink.moveTopLeft(QPoint(xContent, yNext));

    int nRight = 0, nBottom = 0;
    for (const QRect& rc : {m_rcIcon, m_rcTitle, m_rcContent, m_rcLink}) {
        if (rc.isEmpty())
            continue;
        nRight = std::max(nRight, rc.x() + rc.width());
        nBottom = std::max(nBottom, rc.y() + rc.height());
    }
    // The floor of 2 * 24 + 18 = 66 leaves room for the tail near either side, however short the
    // text is.
    const int cxBody = std::max(nRight + MARGIN, 2 * TAIL_OFFSET + TAIL_WIDTH);
    int cyBody = std::max(nBottom + MARGIN, 2 * RADIUS + 4);

    // Below and to the right of the anchor when that fits, else flipped.
    const QPoint a = m_ptAnchorGlobal;
    // Both figures count the anchor's own row, since the tip is drawn on it. In a work area with
    // rows 0 to 999, an anchor at 990 has 10 rows below and 991 above.
    const int nRoomBelow = rcWork.y() + rcWork.height() - a.y();
    const int nRoomAbove = a.y() - rcWork.y() + 1;
    // Content taller than the room on either side loses its last lines.
    const int cyRoom = std::max(nRoomBelow, nRoomAbove) - TAIL_HEIGHT;
    if (cyBody > cyRoom && !m_rcContent.isEmpty()) {
        const int nLine = std::max(1, QFontMetrics(fntContent).lineSpacing());
        int cyCut = cyBody - cyRoom;
        // The cut is rounded up to whole lines so that no line shows in part: 20 pixels too many
        // at 15 a line give (20 + 14) / 15 = 2 lines, or 30 pixels. The link then moves up by what
        // was really cut.
        cyCut = (cyCut + nLine - 1) / nLine * nLine;
        cyCut = std::min(cyCut, m_rcContent.height());
        m_rcContent.setHeight(m_rcContent.height() - cyCut);
        m_rcLink.translate(0, -cyCut);
        cyBody -= cyCut;
    }
    const int cyWindow = cyBody + TAIL_HEIGHT;
    // The balloon flips up only when it does not fit below and there is more room above, so if
    // neither side fits, the larger one is used.
    m_bUp = nRoomBelow < cyWindow && nRoomAbove > nRoomBelow;
    const bool bLeft = a.x() - TAIL_OFFSET + cxBody > rcWork.x() + rcWork.width();
    int nTailX = bLeft ? cxBody - TAIL_OFFSET : TAIL_OFFSET;
    // With the work area ending at 1920, the anchor at 1900 and a body 200 wide, the tail is put
    // at 200 - 24 = 176 and the window at 1724. That still runs over the edge, so the window moves
    // to 1720 and the tail is worked out again as 180, back on the anchor.
    int xWindow = a.x() - nTailX;
    xWindow = std::min(xWindow, rcWork.x() + rcWork.width() - cxBody);
    // The left edge is applied last, so it wins when the body is wider than the work area.
    xWindow = std::max(xWindow, rcWork.x());
    nTailX = a.x() - xWindow;
    // A window 100 high over an anchor at 990 starts at 891, and its last row, 891 + 99, is the
    // anchor's.
    const int yWindow = m_bUp ? a.y() - (cyWindow - 1) : a.y();

    const int yBody = m_bUp ? 0 : TAIL_HEIGHT;
    m_rcBody = QRect(0, yBody, cxBody, cyBody);
    const QPoint ptOffset(0, yBody);
    // Until here the rectangles were relative to the body; this shift puts them into the window
    // coordinates that paintEvent draws in.
    m_rcIcon.translate(ptOffset);
    m_rcTitle.translate(ptOffset);
    m_rcContent.translate(ptOffset);
    m_rcLink.translate(ptOffset);
    m_ptTail = QPoint(nTailX, m_bUp ? cyWindow - 1 : 0);

    // The outline: rounded body and a tail whose base sits on the body edge
    // next to the tip, its tip exactly on the anchor pixel.
    const QRectF rcBodyF = QRectF(m_rcBody).adjusted(0.5, 0.5, -0.5, -0.5);
    // The half pixel taken off each side puts the outline on pixel centres, so a pen 1 wide fills
    // one row of pixels and does not smear over two.
    QPainterPath body;
    body.addRoundedRect(rcBodyF, RADIUS, RADIUS);
    int xBase = bLeft ? nTailX - TAIL_WIDTH : nTailX;
    // Keeps the base clear of the rounded corners: in a body 200 wide it may start from 8 to 174.
    // The inner max keeps the bounds in order, which std::clamp requires.
    xBase = std::clamp(xBase, RADIUS + 1, std::max(RADIUS + 1, cxBody - RADIUS - 1 - TAIL_WIDTH));
    // The base lies one pixel inside the body, so the two shapes overlap and unite into one
    // outline with no line between them.
    const double yEdge = m_bUp ? rcBodyF.bottom() - 1.0 : rcBodyF.top() + 1.0;
    QPainterPath tail;
    tail.moveTo(xBase + 0.5, yEdge);
    tail.lineTo(xBase + TAIL_WIDTH + 0.5, yEdge);
    tail.lineTo(m_ptTail.x() + 0.5, m_ptTail.y() + 0.5);
    tail.closeSubpath();
    m_path = body.united(tail).simplified();

    setGeometry(xWindow, yWindow, cxBody, cyWindow);
    QPainterPathStroker stroker;
    // A stroke 2 wide reaches 1 pixel beyond the path, so the mask takes in the drawn border,
    // which a mask of the bare path would clip.
    stroker.setWidth(2.0);
    const QPainterPath outer = m_path.united(stroker.createStroke(m_path));
    if (PlatformHasMasks())
        setMask(QRegion(outer.toFillPolygon().toPolygon(), Qt::WindingFill));
}

void CBalloonWindow::CheckCursorMove(QPoint ptGlobal)
{
    if (!isVisible() || !(m_nOptions & BALLOON_CLOSE_MOUSEMOVE))
        return;
    // Either axis alone is enough to close the balloon, while a distance of exactly
    // MOUSE_HOVER_WIDTH still counts as resting.
    if (std::abs(ptGlobal.x() - m_ptCursorAtShow.x()) > MOUSE_HOVER_WIDTH ||
        std::abs(ptGlobal.y() - m_ptCursorAtShow.y()) > MOUSE_HOVER_WIDTH)
        Hide();
}

void CBalloonWindow::paintEvent(QPaintEvent*)
{
    const QPalette pal = QToolTip::palette();
    const QColor clrBack = pal.color(QPalette::ToolTipBase);
    const QColor clrText = pal.color(QPalette::ToolTipText);
    QPainter dc(this);
    dc.setRenderHint(QPainter::Antialiasing);
    dc.setPen(QPen(clrText, 1.0));
    dc.setBrush(clrBack);
    dc.drawPath(m_path);
    dc.setRenderHint(QPainter::Antialiasing, false);
    if (!m_icon.isNull())
        dc.drawImage(m_rcIcon.topLeft(), m_icon);
    const int nFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    dc.setPen(clrText);
    if (!m_strTitle.isEmpty()) {
        dc.setFont(TitleFont());
        dc.drawText(m_rcTitle, nFlags, m_strTitle);
    }
    dc.setFont(QApplication::font());
    if (!m_strContent.isEmpty())
        dc.drawText(m_rcContent, nFlags, m_strContent);
    if (!m_strLink.isEmpty()) {
        QFont fntLink = QApplication::font();
        fntLink.setUnderline(true);
        dc.setFont(fntLink);
        dc.setPen(pal.color(QPalette::Link));
        dc.drawText(m_rcLink, nFlags, m_strLink);
    }
}

void CBalloonWindow::timerEvent(QTimerEvent* pEvent)
{
    if (pEvent->timerId() == m_timerTimeout.timerId())
        Hide();
    else if (pEvent->timerId() == m_timerCursor.timerId())
        CheckCursorMove(QCursor::pos());
    else
        QWidget::timerEvent(pEvent);
}

bool CBalloonWindow::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // One click or move can come through here several times, once for each object it is sent to.
    // After the first has hidden the balloon, this test lets the rest pass.
    if (!m_bWatching || !isVisible())
        return QWidget::eventFilter(pWatched, pEvent);
    const QEvent::Type type = pEvent->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
        type == QEvent::MouseButtonDblClick) {
        // Qt sends a double click in place of the second press, so it counts as a press.
        const bool bPress = type != QEvent::MouseButtonRelease;
        const Qt::MouseButton button = static_cast<QMouseEvent*>(pEvent)->button();
        unsigned nBit = 0;
        if (button == Qt::LeftButton)
            nBit = bPress ? BALLOON_CLOSE_LBUTTONDOWN : BALLOON_CLOSE_LBUTTONUP;
        else if (button == Qt::MiddleButton)
            nBit = bPress ? BALLOON_CLOSE_MBUTTONDOWN : BALLOON_CLOSE_MBUTTONUP;
        else if (button == Qt::RightButton)
            nBit = bPress ? BALLOON_CLOSE_RBUTTONDOWN : BALLOON_CLOSE_RBUTTONUP;
        // Other buttons leave nBit at 0 and so match no option. The event is passed on in either
        // case, so the click that closes the balloon still reaches its target.
        if (m_nOptions & nBit)
            Hide();
    } else if (type == QEvent::MouseMove) {
        CheckCursorMove(static_cast<QMouseEvent*>(pEvent)->globalPosition().toPoint());
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void CBalloonWindow::hideEvent(QHideEvent* pEvent)
{
    // Covers a hide that did not go through Hide, so that no timer or filter outlasts the visible
    // balloon.
    StopWatching();
    QWidget::hideEvent(pEvent);
}
