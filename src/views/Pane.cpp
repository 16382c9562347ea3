/*
 * Gives panes a base in which most operations do nothing, so a derived pane overrides only what it
 * needs. SendPaneMessage drives the virtual methods: showing runs OnActivate, makes the pane
 * visible and on top, and then calls Refresh, while hiding calls none of them.
 */
#include "views/Pane.h"

#include "views/PaneHost.h"

CPane::CPane(QWidget* pParent) : QWidget(pParent), m_lockRedraw(this) {}

CPane::~CPane() = default;

void CPane::OnDeactivate() {}

void CPane::OnActivate(int /*nShow*/)
{
    PaneHost().RepaintFrame();
}

void CPane::LoadSettings() {}
void CPane::Refresh() {}
void CPane::RefreshImages(unsigned /*nFlags*/) {}
void CPane::BalloonTick(QPoint /*ptCursor*/, bool /*bMoved*/) {}
void CPane::SaveSettings() {}
int CPane::GetViewStyle() { return 1; }
void CPane::SetViewStyle(int /*nViewCode*/) {}
void CPane::Reset(unsigned /*nFlags*/) {}

int CPane::SendPaneMessage(int nMessage, int nParam)
{
    if (nMessage == WM_PANE_SHOW) {
        if (nParam == 0) {
            hide();
        } else {
            OnActivate(nParam);
            show();
            raise();
            Refresh();
        }
    } else if (nMessage == WM_PANE_REFRESH) {
        Refresh();
    }
    return 0;
}
