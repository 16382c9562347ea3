#pragma once
// The pane base: the ten operations the controller and the main frame call
// on every pane, and the show / refresh messages.

#include "controls/RedrawLock.h"

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

#include <cstdint>

// The show message: 0 hides the pane, anything else activates and shows it.
inline constexpr int WM_PANE_SHOW = 1025;   // WM_USER + 1
inline constexpr int WM_PANE_REFRESH = 1027; // WM_USER + 3

class CPane : public QWidget {
    Q_OBJECT
public:
    explicit CPane(QWidget* pParent);
    ~CPane() override;

    virtual void OnDeactivate();
    // Base: repaints the main pane frame and its children.
    virtual void OnActivate(int nShow);
    virtual void LoadSettings();
    virtual void Refresh();
    virtual void RefreshImages(unsigned nFlags);
    virtual void BalloonTick(QPoint ptCursor, bool bMoved);
    virtual void SaveSettings();
    virtual int GetViewStyle();
    virtual void SetViewStyle(int nViewCode);
    virtual void Reset(unsigned nFlags);

    // The two pane messages (WM_PANE_SHOW, WM_PANE_REFRESH); returns 0.
    int SendPaneMessage(int nMessage, int nParam);

    RedrawLock m_lockRedraw;
};
