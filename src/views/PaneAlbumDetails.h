#pragma once
// The album details pane. Until its trees and lists arrive it shows its
// caption bar and nothing else.

#include "plugin/Pane.h"

class CCaptionBar;
class QAbstractItemView;

class CPaneAlbumDetails : public CPane {
    Q_OBJECT
public:
    explicit CPaneAlbumDetails(QWidget* pParent);
    ~CPaneAlbumDetails() override;

    void OnActivate(int nShow) override;
    void Refresh() override;

    CCaptionBar* m_pCaption = nullptr;
    // The album list the save command exports; none until it exists.
    QAbstractItemView* m_plvwDetails = nullptr;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
};
