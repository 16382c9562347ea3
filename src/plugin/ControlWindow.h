#pragma once
// The control's own window (g_hwndMain): parent of every pane. It lays the
// panes out once all four are registered.

#include <QtWidgets/QWidget>

class CControlWindow : public QWidget {
    Q_OBJECT
public:
    explicit CControlWindow(QWidget* pParent);
    ~CControlWindow() override;

    // The size handling: nothing until all four panes are registered, the
    // size is not 0 by 0 and the frame's rebar exists.
    void LayoutPanes();

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
};
