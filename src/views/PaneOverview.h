#pragma once
// The overview pane. Until the album list control arrives it shows its
// caption bar and nothing else.

#include "plugin/Pane.h"

class CCaptionBar;

class CPaneOverview : public CPane {
    Q_OBJECT
public:
    explicit CPaneOverview(QWidget* pParent);
    ~CPaneOverview() override;

    void OnActivate(int nShow) override;
    void Refresh() override;

    CCaptionBar* m_pCaption = nullptr;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
};
