#include "views/PaneAlbumDetails.h"

#include "plugin/PaneMain.h"
#include "plugin/PluginLinks.h"
#include "plugin/SleeveryMain.h"
#include "views/CaptionBar.h"

#include <QtGui/QResizeEvent>

CPaneAlbumDetails::CPaneAlbumDetails(QWidget* pParent) : CPane(pParent)
{
    setObjectName(QStringLiteral("PaneAlbumDetails"));
    hide();
    m_pCaption = new CCaptionBar(this);
    m_pCaption->setObjectName(QStringLiteral("AlbumDetailsCaption"));
    if (Main().m_bSkinActive) {
        m_pCaption->SetBackColour(SelectedBackColour());
        m_pCaption->SetTextColour(SelectedTextColour());
    }
    m_pCaption->SetText("Nothing Selected");
}

CPaneAlbumDetails::~CPaneAlbumDetails() = default;

void CPaneAlbumDetails::OnActivate(int nShow)
{
    if (CPaneMain* pMain = Main().PaneMain()) {
        pMain->EnableButton(ID_FILE_SAVE, true);
        pMain->EnableButton(ID_VIEW_ICONS, true);
        pMain->EnableButton(ID_VIEW_TILES, true);
        pMain->EnableButton(ID_VIEW_DETAILS, true);
        pMain->SetViewButtons(GetViewStyle());
    }
    CPane::OnActivate(nShow);
}

void CPaneAlbumDetails::Refresh()
{
    m_pCaption->repaint();
}

void CPaneAlbumDetails::resizeEvent(QResizeEvent* pEvent)
{
    CPane::resizeEvent(pEvent);
    m_pCaption->setGeometry(0, 0, pEvent->size().width(), 33);
}
