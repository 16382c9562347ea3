/*
 * Draws and drags a bar that divides a region of its parent. Place stores the region and turns the
 * position, a percentage, into pixels. During a drag the bar stays put while a tracker widget
 * shows the target, held within limits from ComputeLimits. Releasing the button converts the
 * target back to a percentage, moves the bar and emits Notify. Region, tracker and limits are all
 * in the parent's coordinates.
 */
#include "controls/SplitterCtrl.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>

namespace {

// Two lines parallel to the bar, 3 pixels either side of the tracker
// position, over the parent; it takes no input.
class CSplitterTracker : public QWidget {
public:
    CSplitterTracker(QWidget* pParent, const CSplitterCtrl* pBar, QColor clr)
        : QWidget(pParent), m_pBar(pBar), m_clr(clr)
    {
        // The tracker covers the whole parent, so it must let the mouse through and leave its
        // background unpainted for the parent's contents to show.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter dc(this);
        dc.setPen(QPen(m_clr.darker(200), 1));
        // The position is read from the bar at each paint, so moving the lines takes no more than
        // an update().
        const int n = m_pBar->TrackerPosition();
        const QRect rcBar = m_pBar->geometry();
        if (m_pBar->IsVertical()) {
            dc.drawLine(n - 3, rcBar.top(), n - 3, rcBar.bottom());
            dc.drawLine(n + 3, rcBar.top(), n + 3, rcBar.bottom());
        } else {
            dc.drawLine(rcBar.left(), n - 3, rcBar.right(), n - 3);
            dc.drawLine(rcBar.left(), n + 3, rcBar.right(), n + 3);
        }
    }

private:
    const CSplitterCtrl* m_pBar;
    QColor m_clr;
};

} // namespace

CSplitterCtrl::CSplitterCtrl(QWidget* pParent, int nId, bool bVertical, int nMinPercent, int nMaxPercent,
                             double dPosition, QColor clr)
    : QWidget(pParent), m_nId(nId), m_bVertical(bVertical), m_nMinPercent(nMinPercent),
      m_nMaxPercent(nMaxPercent), m_dPosition(dPosition), m_clr(clr)
{
    setObjectName(QStringLiteral("Splitter%1").arg(nId));
    setCursor(bVertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    if (pParent) {
        // Until the first Place, the region and the bar itself fill the whole parent.
        m_rcRegion = pParent->rect();
        setGeometry(m_rcRegion);
        ComputeLimits();
    }
    show();
    // The first Notify waits for the event loop, so the creator has time to connect to it. With
    // the bar as context, it is dropped if the bar is destroyed before then.
    QTimer::singleShot(0, this, [this] { emit Notify(m_nId, 0); });
}

CSplitterCtrl::~CSplitterCtrl() = default;

void CSplitterCtrl::ClampPosition()
{
    // std::clamp requires the minimum percentage not to exceed the maximum.
    m_dPosition = std::clamp(m_dPosition, static_cast<double>(m_nMinPercent), static_cast<double>(m_nMaxPercent));
}

void CSplitterCtrl::ComputeLimits()
{
    // The limits lie inside the divided region, so the bar never leaves it.
    const int nStart = m_bVertical ? m_rcRegion.left() : m_rcRegion.top();
    const int nExtent = m_bVertical ? m_rcRegion.width() : m_rcRegion.height();
    // Fractions are cut off. A region starting at 10 and 400 wide, with limits of 20 and 80
    // percent, gives 90 and 330.
    m_nMinPixels = nStart + static_cast<int>(nExtent * 0.01 * m_nMinPercent);
    m_nMaxPixels = nStart + static_cast<int>(nExtent * 0.01 * m_nMaxPercent);
}

void CSplitterCtrl::Place(const QRect& rc)
{
    // The region is stored before ComputeLimits reads it, and the position is clamped before it is
    // turned into pixels. At 25 percent, a region starting at 10 and 400 wide puts the bar at x
    // 110.
    m_rcRegion = rc;
    ClampPosition();
    if (m_bVertical) {
        const int x = rc.left() + static_cast<int>(rc.width() * 0.01 * m_dPosition);
        setGeometry(x, rc.top(), THICKNESS, rc.height());
    } else {
        const int y = rc.top() + static_cast<int>(rc.height() * 0.01 * m_dPosition);
        setGeometry(rc.left(), y, rc.width(), THICKNESS);
    }
    ComputeLimits();
}

void CSplitterCtrl::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    QRect rc = rect();
    const QColor clrLight = m_clr.lighter(150);
    const QColor clrDark = m_clr.darker(160);
    // A raised edge on the two long sides, the bar colour between them.
    if (m_bVertical) {
        dc.fillRect(rc.left(), rc.top(), 1, rc.height(), clrLight);
        dc.fillRect(rc.right(), rc.top(), 1, rc.height(), clrDark);
        // Shrinks the rectangle by the two edge lines, so that the final fill doesn't paint over
        // them.
        rc.adjust(1, 0, -1, 0);
    } else {
        dc.fillRect(rc.left(), rc.top(), rc.width(), 1, clrLight);
        dc.fillRect(rc.left(), rc.bottom(), rc.width(), 1, clrDark);
        rc.adjust(0, 1, 0, -1);
    }
    dc.fillRect(rc, m_clr);
}

void CSplitterCtrl::ShowTracker(bool bShow)
{
    QWidget* pParent = parentWidget();
    if (!pParent)
        return;
    // Created at the first drag and then reused. It is a child of the parent rather than of the
    // bar, because it draws outside the bar's narrow area.
    if (!m_pTracker)
        m_pTracker = new CSplitterTracker(pParent, this, m_clr);
    if (bShow) {
        // The parent may have been resized since the last drag, so the tracker is fitted again and
        // raised above its siblings.
        m_pTracker->setGeometry(pParent->rect());
        m_pTracker->raise();
        m_pTracker->show();
        m_pTracker->update();
    } else {
        m_pTracker->hide();
    }
}

void CSplitterCtrl::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
        return;
    m_bDragging = true;
    // The grab keeps move and release events coming once the pointer has left the thin bar;
    // mouseReleaseEvent gives it up again.
    grabMouse();
    const QRect rc = geometry();
    m_nTracker = m_bVertical ? rc.center().x() : rc.center().y();
    ShowTracker(true);
}

void CSplitterCtrl::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (!m_bDragging || !parentWidget())
        return;
    // The event's position is relative to the bar, while the tracker and the limits are in the
    // parent's coordinates.
    const QPoint pt = mapTo(parentWidget(), pEvent->position().toPoint());
    const int n = m_bVertical ? pt.x() : pt.y();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // doesn't allow.
    m_nTracker = std::clamp(n, m_nMinPixels, std::max(m_nMinPixels, m_nMaxPixels));
    ShowTracker(true);
}

void CSplitterCtrl::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (!m_bDragging || pEvent->button() != Qt::LeftButton)
        return;
    ShowTracker(false);
    m_bDragging = false;
    // The new position is a percentage of the region the bar divides, the
    // same the next Place measures it in.
    const QRect& rc = m_rcRegion;
    if (m_bVertical) {
        // The extent counts as at least 1, so an empty region causes no division by zero.
        m_dPosition = (m_nTracker + 3 - rc.left()) / static_cast<double>(std::max(1, rc.width())) * 100.0;
        ClampPosition();
        setGeometry(m_nTracker, rc.top(), THICKNESS, rc.height());
    } else {
        m_dPosition = (m_nTracker + 3 - rc.top()) / static_cast<double>(std::max(1, rc.height())) * 100.0;
        ClampPosition();
        setGeometry(rc.left(), m_nTracker, rc.width(), THICKNESS);
    }
    ComputeLimits();
    // Sent once position, geometry and limits are up to date, so a receiver that answers with
    // Place works from the new percentage.
    emit Notify(m_nId, 0);
    repaint();
    releaseMouse();
}
