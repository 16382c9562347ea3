#pragma once
// The main pane frame: the strip along the top of the control window with
// the command toolbar, the thumbnail-size selector and the pane selector,
// and the 333 ms timer that drives the panes' BalloonTick.

#include "views/Pane.h"
#include "views/PaneHost.h"

#include <QtCore/QBasicTimer>
#include <QtCore/QPoint>

#include <cstdint>
#include <map>
#include <vector>

#include <QtGui/QIcon>

class QAction;
class QComboBox;
class QLabel;
class QToolBar;

class CPaneMain : public CPane {
    Q_OBJECT
public:
    explicit CPaneMain(QWidget* pParent);
    ~CPaneMain() override;

    // Checks the view button of a view code: 0 icons, 1 details, 3 tiles;
    // any other code is taken as a command id (so 2 checks nothing).
    void SetViewButtons(int nViewCode);

    // Toolbar button states, by command id.
    QAction* Button(int nCommandId) const;
    void EnableButton(int nCommandId, bool bEnable);
    bool IsButtonEnabled(int nCommandId) const;
    bool IsButtonChecked(int nCommandId) const;

    // Runs a toolbar command as if its button was pressed.
    void OnCommand(int nCommandId);
    int LastCommand() const { return m_nLastCommand; }

    // Selects the pane selector entry whose data is nKey; unchanged if none.
    void SelectView(std::int32_t nKey);
    // Called on every selection change of the thumbnail-size selector.
    void OnImageSizeChanged(int nIndex);

    int BarHeight() const { return m_nBarHeight; }

    // One tick of the 333 ms timer: every pane's BalloonTick in key order.
    void OnTimer();

    QWidget* m_prbrMain = nullptr;
    QToolBar* m_ptbrMain = nullptr;
    QComboBox* m_pcboView = nullptr;
    QComboBox* m_pcboImageSize = nullptr;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;

private:
    QPoint m_ptLastCursor;
    int m_nLastCommand = 0;
    int m_nBarHeight = 32;
    QBasicTimer m_timer;
    std::map<int, QAction*> m_mapButtons;
    bool m_bSelecting = false;
};

