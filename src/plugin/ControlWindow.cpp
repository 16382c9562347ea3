/*
 * Places the plug-in's panes inside one window: the main pane as a strip along the top, the others
 * sharing the rectangle below it. Each resize ends in LayoutPanes, which takes the panes from
 * Main() and the bar height set by the constructor. The window is published as g_hwndMain for as
 * long as it lives.
 */
#include "plugin/ControlWindow.h"

#include "platform/MessageBoxQt.h"
#include "views/Pane.h"
#include "plugin/PaneMain.h"
#include "plugin/SleeveryMain.h"

#include <QtGui/QResizeEvent>

CControlWindow::CControlWindow(QWidget* pParent) : QWidget(pParent)
{
    setObjectName(QStringLiteral("SleeveryControl"));
    g_hwndMain = this;
    // Every supported desktop counts as the newer one: a 32-pixel strip.
    g_bWinXP = true;
    g_nBarHeight = g_bWinXP ? 32 : 29;
    setAutoFillBackground(true);
}

CControlWindow::~CControlWindow()
{
    // A later window may have taken over g_hwndMain; its entry and message box owner must then
    // stay.
    if (g_hwndMain == this) {
        g_hwndMain = nullptr;
        MessageBoxQt::SetOwner(nullptr);
    }
}

void CControlWindow::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    LayoutPanes();
}

void CControlWindow::LayoutPanes()
{
    CSleeveryMain& main = Main();
    const int cx = width();
    const int cy = height();
    if (main.m_mapPanes.size() < 4 || (cx == 0 && cy == 0) || !main.PaneMain()
        || !main.PaneMain()->m_prbrMain)
        return;
    QWidget* pRebar = main.PaneMain()->m_prbrMain;
    // The rebar keeps its width here; the frame stretches it to cx.
    pRebar->setGeometry(0, 0, pRebar->width(), g_nBarHeight);
    // Painting waits until all panes have moved. At 800 by 600 with a 32-pixel bar, the lower
    // panes get 800 by 568 at y 32.
    setUpdatesEnabled(false);
    for (auto& [nKey, pPane] : main.m_mapPanes) {
        if (!pPane)
            continue;
        if (nKey == PANE_MAIN)
            pPane->setGeometry(0, 0, cx, g_nBarHeight);
        else
            pPane->setGeometry(0, g_nBarHeight, cx, cy - g_nBarHeight);
    }
    setUpdatesEnabled(true);
    update();
}
