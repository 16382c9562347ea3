#pragma once
// A splitter bar dividing a region of its parent in two. It keeps its place
// as a percentage of that region, places itself when the parent asks, stays
// inside the region while dragged and tells the parent after a drag; the
// parent lays out its other children around it.

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class CSplitterCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int THICKNESS = 7;

    // bVertical: the bar is vertical and divides left from right.
    CSplitterCtrl(QWidget* pParent, int nId, bool bVertical, int nMinPercent, int nMaxPercent,
                  double dPosition, QColor clr);
    ~CSplitterCtrl() override;

    // Puts the bar into rc (parent client coordinates) at its percentage.
    void Place(const QRect& rc);
    double GetPosition() const { return m_dPosition; }
    int GetDlgCtrlID() const { return m_nId; }
    bool IsVertical() const { return m_bVertical; }
    int MinPixels() const { return m_nMinPixels; }
    int MaxPixels() const { return m_nMaxPixels; }
    bool IsDragging() const { return m_bDragging; }
    int TrackerPosition() const { return m_nTracker; }

signals:
    // The parent's notification: sent after construction (queued) and
    // after every completed drag; the code is 0.
    void Notify(int nId, int nCode);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    void ClampPosition();
    void ComputeLimits();
    void ShowTracker(bool bShow);

    int m_nId;
    bool m_bVertical;
    int m_nMinPercent;
    int m_nMaxPercent;
    double m_dPosition;
    QColor m_clr;
    bool m_bDragging = false;
    int m_nTracker = 0;
    int m_nMinPixels = 0;
    int m_nMaxPixels = 0;
    QRect m_rcRegion;  // the region of the parent the bar divides
    QWidget* m_pTracker = nullptr;
};
