/*
 * Runs the album details pane: four album trees on the left, the album list at the top right, and
 * below it an album region and a track region. A selection flows from tree to list to album region
 * to track region, and each stage clears what the later ones show before filling them again. The
 * trees, rows and lists hold plain pointers to album and track records, so they have to be emptied
 * when the records go. m_bUpdating silences the selection handlers while code changes the controls
 * itself, and m_dqTargets holds the albums the next menu command works on.
 */
#include "views/PaneAlbumDetails.h"

#include "controls/DatePicker.h"
#include "controls/MenuCommand.h"
#include "controls/SplitterCtrl.h"
#include "database/ActivityLog.h"
#include "database/Database.h"
#include "database/Records.h"
#include "platform/Shell.h"
#include "platform/Text.h"
#include "artwork/ArtworkLists.h"
#include "database/DatabaseViews.h"
#include "views/PaneHost.h"
#include "core/SkinColoursQt.h"
#include "controls/Widgets.h"
#include "core/RegSettings.h"
#include "core/Services.h"
#include "core/SkinColours.h"
#include "core/SleeveryCore.h"
#include "views/AlbumInfo.h"
#include "views/AlbumListCtrl.h"
#include "views/BalloonTips.h"
#include "views/CaptionBar.h"
#include "views/PaneCommands.h"

#include <QtCore/QFile>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <mutex>

// Row of the Playing Now list that carries the playing icon, or -1 for none. It is static, so it
// is shared by all instances, and it must go back to -1 whenever that list is cleared.
int CPaneAlbumDetails::s_nPlayingRow = -1;

namespace {

constexpr const char* MODULE = "PaneAlbumDetails";
constexpr const char* SETTINGS_KEY = SETTINGS_ROOT "PaneAlbumDetails";
constexpr int LIST_CAPTION_HEIGHT = 33;
constexpr int REGION_CAPTION_HEIGHT = 26;
constexpr int SEPARATOR = 2;
// ROLE_TRACK stores a CTrack pointer as an integer on each album track row. ROLE_ICON stores
// whether the row shows the playing icon, so UpdatePlayingList can tell when it has to change.
constexpr int ROLE_TRACK = Qt::UserRole;
constexpr int ROLE_ICON = Qt::UserRole + 1;

// Holds the function set through SetMenuRunner; ShowContextMenu hands it to ChooseMenuCommand each
// time, so a replacement applies from the next menu on.
std::function<int(QMenu*)>& MenuRunner()
{
    static std::function<int(QMenu*)> fnRunner;
    return fnRunner;
}

using PaneCommands::BusyGuard;
using PaneCommands::FocusKeeper;
using PaneCommands::Format;
using PaneCommands::RunHostCommand;

QFrame* NewSeparator(QWidget* pParent)
{
    auto* p = new QFrame(pParent);
    p->setFrameShape(QFrame::HLine);
    p->setFrameShadow(QFrame::Sunken);
    return p;
}

QComboBox* NewCombo(QWidget* pParent, const char* szName)
{
    auto* p = new QComboBox(pParent);
    p->setObjectName(QString::fromLatin1(szName));
    p->setIconSize(QSize(16, 16));
    if (PaneHost().ComboFont())
        p->setFont(*PaneHost().ComboFont());
    return p;
}

int ComboIndexOfData(QComboBox* pCombo, int nData)
{
    return pCombo->findData(nData);
}

CCaptionBar* NewCaption(QWidget* pParent, const char* szName, bool bRegion)
{
    auto* p = new CCaptionBar(pParent);
    p->setObjectName(QString::fromLatin1(szName));
    if (bRegion)
        p->SetFont("Tahoma", 12, true);
    // The colours are set only with an active skin; otherwise the bar keeps those it was
    // constructed with.
    if (Core().m_bSkinActive) {
        p->SetBackColour(SelectedBackColour());
        p->SetTextColour(SelectedTextColour());
    }
    return p;
}

} // namespace

void CPaneAlbumDetails::SetMenuRunner(std::function<int(QMenu*)> fnRunner)
{
    MenuRunner() = std::move(fnRunner);
}

// ---------------------------------------------------------------------------
// Creation

CPaneAlbumDetails::CPaneAlbumDetails(QWidget* pParent) : CPane(pParent)
{
    setObjectName(QStringLiteral("PaneAlbumDetails"));
    hide();
    // Has to come before the controls are made, because the splitter positions, the list style and
    // the track details view read here are used further down.
    ReadSettings();
    // Filled before anything walks the trees. The entries point to members, so they stay valid for
    // the life of the pane, but m_pTVW in each is set only by CreateTree.
    m_apTrees = {&m_tvwLibrary, &m_tvwNew, &m_tvwFavourites, &m_tvwCompleted};
    // Kept in a member so that the picker can be replaced. A result of 0 means that no date was
    // chosen, and OnMenuCommand then drops the command.
    m_fnPickDate = [this]() -> std::int32_t {
        CDatePicker dlg(this);
        if (dlg.exec() != QDialog::Accepted)
            return 0;
        return dlg.SelectedNewDate();
    };

    // Left column.
    m_pcboView = NewCombo(this, "DetailsViewCombo");
    // The item data is the view code that ShowView looks for among the trees. The order of the
    // four entries also matters: UpdateStatus uses the combo's index to pick the caption icon from
    // an array in the same order.
    m_pcboView->addItem(SharedIconAt(ICON_BOOKSSPEAKER), QStringLiteral("Entire Library"), IDC_TREE_LIBRARY);
    m_pcboView->addItem(SharedIconAt(ICON_NEWPAGE), QStringLiteral("New"), IDC_TREE_NEW);
    m_pcboView->addItem(SharedIconAt(ICON_PENNANT), QStringLiteral("Favourites"), IDC_TREE_FAVOURITES);
    m_pcboView->addItem(SharedIconAt(ICON_CD), QStringLiteral("Completed Only"), IDC_TREE_COMPLETED);
    m_psepView = NewSeparator(this);
    m_psepView2 = NewSeparator(this);
    CreateTree(m_tvwLibrary, IDC_TREE_LIBRARY);
    CreateTree(m_tvwNew, IDC_TREE_NEW);
    CreateTree(m_tvwFavourites, IDC_TREE_FAVOURITES);
    CreateTree(m_tvwCompleted, IDC_TREE_COMPLETED);

    // The album list.
    m_pCaption = NewCaption(this, "AlbumDetailsCaption", false);
    m_pCaption->SetImageList(&SharedIcons());
    m_plvwDetails = new CAlbumListCtrl(this, IDC_DETAILS_LIST);
    m_plvwDetails->setObjectName(QStringLiteral("AlbumDetailsList"));
    m_plvwDetails->InitColumns();
    if (PaneHost().ListFont())
        m_plvwDetails->setFont(*PaneHost().ListFont());

    // Album region.
    m_pCaptionAlbum = NewCaption(this, "AlbumRegionCaption", true);
    m_pcboAlbumInfo = NewCombo(this, "AlbumInfoCombo");
    m_pcboAlbumInfo->addItem(SharedIconAt(ICON_DETAILS), QStringLiteral("Album Overview"), ARV_OVERVIEW);
    m_pcboAlbumInfo->addItem(SharedIconAt(ICON_CD), QStringLiteral("Album Tracks"), ARV_TRACKS);
    m_pcboAlbumInfo->addItem(SharedIconAt(ICON_NOTEPLAY), QStringLiteral("Playing Now"), ARV_PLAYINGNOW);
    m_psepAlbumInfo = NewSeparator(this);
    m_psepAlbumInfo2 = NewSeparator(this);
    m_plvwAlbumInfo = CreateReportList(IDC_ALBUM_INFO, "AlbumInfoList", false);
    m_plvwAlbumTracks = CreateReportList(IDC_ALBUM_TRACKS, "AlbumTracksList", true);
    // The tracks of a "(Various)" album name their artists, after "Name"; the
    // column keeps the last index so "#", "Name" and "Duration" keep theirs.
    m_plvwAlbumTracks->setColumnCount(4);
    m_plvwAlbumTracks->headerItem()->setText(3, QStringLiteral("Artist"));
    m_plvwAlbumTracks->header()->moveSection(3, 2);
    m_plvwAlbumTracks->header()->resizeSection(3, 120);
    m_plvwAlbumTracks->setColumnHidden(3, true);
    m_plvwPlayingNow = CreateReportList(IDC_PLAYING_NOW, "PlayingNowList", true);

    // Track region.
    m_pCaptionTrack = NewCaption(this, "TrackRegionCaption", true);
    m_pcboTrackDetails = NewCombo(this, "TrackDetailsCombo");
    static const struct {
        const char* szText;
        int nCode;
        int nIcon;
    } s_aViews[] = {{"Album Image", TDV_ALBUMIMAGE, 1}, {"Track Image", TDV_TRACKIMAGE, 1},
                    {"Comments", TDV_COMMENTS, 22},     {"Lyrics", TDV_LYRICS, 22},
                    {"Notes", TDV_NOTES, 22},           {"Custom 1", TDV_CUSTOM1, 22},
                    {"Custom 2", TDV_CUSTOM2, 22},      {"Custom 3", TDV_CUSTOM3, 22},
                    {"Details", TDV_DETAILS, 18}};
    for (const auto& view : s_aViews)
        m_pcboTrackDetails->addItem(SharedIconAt(view.nIcon), QString::fromLatin1(view.szText), view.nCode);
    m_psepTrackDetails = NewSeparator(this);
    m_psepTrackDetails2 = NewSeparator(this);
    m_ppicTrackDetailsAlbumArtwork = new CPictureBox(this);
    m_ppicTrackDetailsAlbumArtwork->setObjectName(QStringLiteral("AlbumArtworkPicture"));
    m_ppicTrackDetailsArtwork = new CPictureBox(this);
    m_ppicTrackDetailsArtwork->setObjectName(QStringLiteral("TrackArtworkPicture"));
    if (Core().m_bSkinActive) {
        m_ppicTrackDetailsAlbumArtwork->SetBackColour(TreeBackColour());
        m_ppicTrackDetailsArtwork->SetBackColour(TreeBackColour());
    }
    m_precTrackDetails = new QTextEdit(this);
    m_precTrackDetails->setObjectName(QStringLiteral("TrackDetailsText"));
    m_precTrackDetails->setReadOnly(true);
    m_precTrackDetails->setAcceptRichText(false);
    m_precTrackDetails->setLineWrapMode(QTextEdit::NoWrap);
    m_precTrackDetails->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_precTrackDetails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    {
        QPalette pal = m_precTrackDetails->palette();
        pal.setColor(QPalette::Base, TreeBackColour());
        m_precTrackDetails->setPalette(pal);
    }
    if (PaneHost().ListFont())
        m_precTrackDetails->setFont(*PaneHost().ListFont());
    m_plvwTrackDetails = CreateReportList(IDC_TRACK_DETAILS, "TrackDetailsList", false);

    // Signals.
    connect(m_pcboView, &QComboBox::currentIndexChanged, this, [this](int nIndex) {
        // A change made by code sets m_bUpdating first and calls the show method itself, so the
        // handler serves the user's choice only. An index of -1 means that the combo has no
        // current entry.
        if (!m_bUpdating && nIndex >= 0)
            ShowView(m_pcboView->itemData(nIndex).toInt());
    });
    connect(m_pcboAlbumInfo, &QComboBox::currentIndexChanged, this, [this](int nIndex) {
        if (!m_bUpdating && nIndex >= 0)
            ShowAlbumRegionView(m_pcboAlbumInfo->itemData(nIndex).toInt());
    });
    connect(m_pcboTrackDetails, &QComboBox::currentIndexChanged, this, [this](int nIndex) {
        if (!m_bUpdating && nIndex >= 0)
            SelectTrackDetailsView(m_pcboTrackDetails->itemData(nIndex).toInt());
    });
    connect(m_plvwDetails, &CAlbumListCtrl::ItemSelected, this, &CPaneAlbumDetails::OnListItemSelected);
    connect(m_plvwDetails, &CAlbumListCtrl::RightClick, this, &CPaneAlbumDetails::OnListRightClick);
    connect(m_plvwDetails, &CAlbumListCtrl::DoubleClick, this, &CPaneAlbumDetails::OnListDoubleClick);
    connect(m_plvwDetails, &CAlbumListCtrl::PlayKey, this, [this](bool bAppend) {
        // OnMenuCommand works on m_dqTargets, so the key has to load the selected albums into it
        // first, as BuildContextMenu does for the menu.
        m_bFromTree = false;
        m_plvwDetails->GetSelectedAlbums(m_dqTargets);
        OnMenuCommand(bAppend ? ID_CONTEXT_APPEND_DETAILS : ID_CONTEXT_PLAY_DETAILS);
    });
    // Mouse, wheel and keys of the album list hide its balloon and restart
    // the wait.
    connect(m_plvwDetails, &CAlbumListCtrl::ListMouseMove, this,
            [this](QPoint pt) { BalloonMouseMoved(m_plvwDetails, pt, m_dwNextBalloon); });
    connect(m_plvwDetails, &CAlbumListCtrl::ListMouseWheel, this,
            [this](QPoint, int) { ResetBalloon(m_plvwDetails, m_dwNextBalloon); });
    connect(m_plvwDetails, &CAlbumListCtrl::ListKeyDown, this,
            [this](int) { ResetBalloon(m_plvwDetails, m_dwNextBalloon); });
    connect(m_plvwAlbumTracks, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* pItem, QTreeWidgetItem*) { OnAlbumTrackSelected(pItem); });
    connect(m_plvwPlayingNow, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* pItem, QTreeWidgetItem*) { OnPlayingNowSelected(pItem); });
    connect(m_plvwAlbumTracks, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* pItem, int) { OnAlbumTrackDoubleClick(pItem); });
    connect(m_plvwPlayingNow, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* pItem, int) { OnPlayingNowDoubleClick(pItem); });

    // The combos' first entries, the saved track details view.
    m_bUpdating = true;
    // The handlers are already connected, so the flag keeps these calls from showing views halfway
    // through construction. The views are shown explicitly afterwards.
    m_pcboView->setCurrentIndex(0);
    m_pcboAlbumInfo->setCurrentIndex(0);
    m_bUpdating = false;
    ShowAlbumRegionView(ARV_OVERVIEW);
    {
        const int nIndex = ComboIndexOfData(m_pcboTrackDetails, m_nTrackDetailsCombo);
        m_bUpdating = true;
        // If the stored code isn't in the combo, findData gives -1 and the first entry is taken
        // instead.
        m_pcboTrackDetails->setCurrentIndex(nIndex >= 0 ? nIndex : 0);
        m_bUpdating = false;
        SelectTrackDetailsView(m_nTrackDetailsCombo);
    }

    const QColor clrFace = QColor(SkinRed(GetFaceColor()), SkinGreen(GetFaceColor()), SkinBlue(GetFaceColor()));
    // The bars are created last. Layout returns until all three exist, and resizeEvent tests the
    // last one, so early size events can't place controls around missing bars.
    m_pSplitMain = new CSplitterCtrl(this, IDC_SPLIT_MAIN, true, 20, 80, m_dSplitMain, clrFace);
    m_pSplitDetails = new CSplitterCtrl(this, IDC_SPLIT_DETAILS, false, 20, 80, m_dSplitDetails, clrFace);
    m_pSplitTracks = new CSplitterCtrl(this, IDC_SPLIT_TRACKS, true, 20, 80, m_dSplitTracks, clrFace);
    for (CSplitterCtrl* p : {m_pSplitMain, m_pSplitDetails, m_pSplitTracks})
        connect(p, &CSplitterCtrl::Notify, this, [this](int nId, int) { OnSplitterMoved(nId); });

    // With no current tree, the first ShowView has no old selection to save.
    m_pCurrentTree = nullptr;
    ShowView(IDC_TREE_LIBRARY);
    // Bit 4 skips the part that deletes tree contents and records, while the clear bit 1 lets the
    // trees be reset and the list emptied.
    Reset(4);
    m_plvwDetails->SetView(m_nListviewStyle);
    Layout(1, true);
    UpdateStatus(1);
}

CPaneAlbumDetails::~CPaneAlbumDetails()
{
    if (s_nPlayingRow >= 0)
        s_nPlayingRow = -1;
    // The cache is emptied here so that the file it holds is let go at a known point, before the
    // members are destroyed.
    m_cache.Clear();
}

// Wraps a new tree widget in the given CAlbumTree. The connections capture that object by
// reference, which holds because the callers pass members of the pane. The widget stays hidden
// until ShowView selects its view.
void CPaneAlbumDetails::CreateTree(CAlbumTree& tree, int nViewId)
{
    auto* pTree = new QTreeWidget(this);
    pTree->setObjectName(QStringLiteral("AlbumTree%1").arg(nViewId));
    pTree->setHeaderHidden(true);
    pTree->setColumnCount(1);
    pTree->setRootIsDecorated(true);
    pTree->setUniformRowHeights(true);
    pTree->setIconSize(QSize(16, 16));
    pTree->setSelectionMode(QAbstractItemView::SingleSelection);
    pTree->setContextMenuPolicy(Qt::CustomContextMenu);
    pTree->setMouseTracking(true);
    if (PaneHost().ListFont())
        pTree->setFont(*PaneHost().ListFont());
    {
        QPalette pal = pTree->palette();
        pal.setColor(QPalette::Base, TreeBackColour());
        pTree->setPalette(pal);
    }
    pTree->hide();
    tree.m_pTVW = pTree;
    tree.m_nViewId = nViewId;
    tree.Reset();
    // Four trees share one handler, so a change in a tree that isn't the current one is ignored;
    // otherwise it would list its node over the shown view.
    connect(pTree, &QTreeWidget::currentItemChanged, this, [this, &tree](QTreeWidgetItem* pItem, QTreeWidgetItem*) {
        if (!m_bUpdating && m_pCurrentTree == &tree)
            OnTreeSelection(pItem);
    });
    connect(pTree, &QTreeWidget::customContextMenuRequested, this,
            [this, &tree](QPoint pt) { OnTreeContextMenu(tree, pt); });
    // The keys and the right button are the pane's (eventFilter).
    pTree->installEventFilter(this);
    // Both objects need the filter: mouse and context menu events arrive at the viewport, key
    // presses at the tree itself.
    pTree->viewport()->installEventFilter(this);
    connect(pTree, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* pItem, int) { OnTreeDoubleClick(pItem); });
}

// Makes either a track list with three columns or a two-column list of names and values. It starts
// hidden; ShowAlbumRegionView or SelectTrackDetailsView shows it.
QTreeWidget* CPaneAlbumDetails::CreateReportList(int nId, const char* szName, bool bTracks)
{
    auto* pList = new QTreeWidget(this);
    pList->setObjectName(QString::fromLatin1(szName));
    pList->setProperty("controlId", nId);
    pList->setRootIsDecorated(false);
    pList->setItemsExpandable(false);
    pList->setUniformRowHeights(true);
    pList->setSelectionMode(QAbstractItemView::SingleSelection);
    pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    pList->setAllColumnsShowFocus(true);
    pList->setIconSize(QSize(16, 16));
    pList->header()->setStretchLastSection(false);
    if (PaneHost().ListFont())
        pList->setFont(*PaneHost().ListFont());
    if (bTracks) {
        pList->setColumnCount(3);
        pList->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Name"), QStringLiteral("Duration")});
        pList->header()->resizeSection(0, 50);
        pList->header()->resizeSection(1, 200);
        pList->header()->resizeSection(2, 75);
        pList->headerItem()->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        pList->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    } else {
        // "Value" always reaches the right edge.
        pList->header()->setStretchLastSection(true);
        pList->setColumnCount(2);
        pList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
        pList->header()->resizeSection(0, 100);
        pList->header()->resizeSection(1, 100);
        pList->headerItem()->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    }
    pList->hide();
    return pList;
}

// ---------------------------------------------------------------------------
// Settings

void CPaneAlbumDetails::ReadSettings()
{
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    // Without the key the members keep their initial values.
    if (!reg.SetKey(SETTINGS_KEY, false))
        return;
    // Percentages of the pane; the bars clamp them to their own limits.
    m_dSplitMain = reg.ReadDouble("SplitMain", 50.0, 0.0, 100.0);
    m_dSplitDetails = reg.ReadDouble("SplitDetails", 50.0, 0.0, 100.0);
    m_dSplitTracks = reg.ReadDouble("SplitTracks", 50.0, 0.0, 100.0);
    m_nListviewStyle = reg.ReadNumber("ListviewStyle", 3, LVV_ICON, LVV_TILE);
    m_nTrackDetailsCombo = reg.ReadNumber("TrackDetailsCombo", 0, TDV_ALBUMIMAGE, TDV_DETAILS);
}

void CPaneAlbumDetails::SaveSettings()
{
    CRegSettings reg;
    reg.SetRoot(Registry::Root::CurrentUser);
    if (!reg.SetKey(SETTINGS_KEY, true))
        return;
    // The values come from the live controls rather than from the members ReadSettings filled,
    // since those members aren't updated when the user moves a bar or changes the view.
    reg.WriteDouble("SplitMain", m_pSplitMain->GetPosition());
    reg.WriteDouble("SplitDetails", m_pSplitDetails->GetPosition());
    reg.WriteDouble("SplitTracks", m_pSplitTracks->GetPosition());
    reg.WriteNumber("ListviewStyle", m_plvwDetails->GetView());
    reg.WriteNumber("TrackDetailsCombo", TrackDetailsView());
}

// ---------------------------------------------------------------------------
// Pane operations

void CPaneAlbumDetails::OnActivate(int nShow)
{
    PaneHost().EnableButton(ID_FILE_SAVE, true);
    PaneHost().EnableButton(ID_VIEW_ICONS, true);
    PaneHost().EnableButton(ID_VIEW_TILES, true);
    PaneHost().EnableButton(ID_VIEW_DETAILS, true);
    // The buttons are set before the base call, whose frame repaint then covers their new state.
    PaneHost().SetViewButtons(GetViewStyle());
    CPane::OnActivate(nShow);
}

void CPaneAlbumDetails::Refresh() {}

void CPaneAlbumDetails::RefreshImages(unsigned /*nFlags*/)
{
    // The items are taken out before the image lists are replaced and put back from m_dqListed, so
    // no row refers to an old image in between. ShowView then lists the current tree's node again.
    m_plvwDetails->ClearItems();
    m_plvwDetails->RefreshImageLists();
    m_plvwDetails->SetAlbums(m_dqListed);
    if (m_pCurrentTree)
        ShowView(m_pCurrentTree->m_nViewId);
}

int CPaneAlbumDetails::GetViewStyle()
{
    return m_plvwDetails->GetView();
}

void CPaneAlbumDetails::SetViewStyle(int nViewCode)
{
    m_plvwDetails->SetView(nViewCode);
    m_plvwDetails->FocusList();
}

// Empties the path, the list and both album collections together, then what was shown for the
// selected album. The tree keeps its selection; ShowView relies on that to list the node again.
void CPaneAlbumDetails::ClearAlbumLists()
{
    m_strPath.clear();
    m_plvwDetails->ClearItems();
    m_dqListed.clear();
    m_dqTargets.clear();
    ClearShownAlbum();
}

void CPaneAlbumDetails::ClearShownAlbum()
{
    // With the list goes what it showed of its selected album; a new
    // selection fills them again.
    m_plvwAlbumTracks->clear();
    m_plvwAlbumInfo->clear();
    ClearTrackDetails();
    m_strAlbumCaption.clear();
    // While Playing Now is shown the caption belongs to that view and must not be blanked.
    if (AlbumRegionView() != ARV_PLAYINGNOW)
        m_pCaptionAlbum->SetText(m_strAlbumCaption);
}

// The bits of nFlags switch parts off. Reset(0) does everything; bit 4 keeps the tree contents,
// the listed albums and the playing list; bit 1 keeps the trees' own state. Reset(4), as used by
// the constructor, therefore runs only the second part.
void CPaneAlbumDetails::Reset(unsigned nFlags)
{
    FocusKeeper focus(this);
    RedrawLock::Guard lock(m_lockRedraw);
    if (!(nFlags & 0x4)) {
        // Deleting items moves a tree's current item, and without the flag OnTreeSelection would
        // start listing nodes that are about to disappear.
        m_bUpdating = true;
        for (CAlbumTree* pTree : m_apTrees)
            pTree->DeleteAll();
        m_bUpdating = false;
        ClearAlbumLists();
        UpdateStatus(1);
        m_plvwPlayingNow->clear();
        s_nPlayingRow = -1;
    }
    if (!(nFlags & 0x1)) {
        for (CAlbumTree* pTree : m_apTrees)
            pTree->Reset();
        m_plvwDetails->ClearItems();
    }
}

// Handles the pane's own two requests. Callers queue the repaint with a queued connection, so it
// runs after the current event has been finished.
void CPaneAlbumDetails::OnPaneMessage(int nMessage)
{
    if (nMessage == WM_DETAILS_FOCUSLIST) {
        m_plvwDetails->FocusList();
    } else if (nMessage == WM_DETAILS_REPAINT) {
        update();
        for (QWidget* p : findChildren<QWidget*>())
            p->update();
    }
}

// ---------------------------------------------------------------------------
// Layout

void CPaneAlbumDetails::resizeEvent(QResizeEvent* pEvent)
{
    CPane::resizeEvent(pEvent);
    // An empty size would squeeze the regions to nothing, and before the last bar exists there is
    // nothing to lay out.
    if (pEvent->size().width() == 0 || pEvent->size().height() == 0 || !m_pSplitTracks)
        return;
    FocusKeeper focus(this);
    RedrawLock::Guard lock(m_lockRedraw);
    // Remembers the selected row and the current tree item, since the new sizes may scroll them
    // out of view.
    const int nRow = m_plvwDetails->GetFirstSelected();
    QTreeWidgetItem* pItem = m_pCurrentTree ? m_pCurrentTree->m_pTVW->currentItem() : nullptr;
    Layout(1, true);
    if (nRow >= 0)
        m_plvwDetails->EnsureVisible(nRow);
    if (pItem)
        m_pCurrentTree->m_pTVW->scrollToItem(pItem);
}

void CPaneAlbumDetails::OnSplitterMoved(int nId)
{
    FocusKeeper focus(this);
    RedrawLock::Guard lock(m_lockRedraw);
    // The level tells Layout which bar moved: only what depends on that bar is placed again.
    // Passing false keeps the bar where the user dropped it.
    if (nId == IDC_SPLIT_MAIN)
        Layout(1, false);
    else if (nId == IDC_SPLIT_DETAILS)
        Layout(2, false);
    else
        Layout(3, false);
}

// Places the controls from nFirstLevel downwards: 1 is the left column, 2 the album list, 3 the
// two bottom regions. With bPlaceFirst the bar of the first level is placed afresh, otherwise its
// position is taken as it is. Bars of deeper levels are placed again, because the area they divide
// has changed. After the details bar has moved, Layout(2, false) leaves the trees alone, resizes
// the list and places the tracks bar anew.
void CPaneAlbumDetails::Layout(int nFirstLevel, bool bPlaceFirst)
{
    if (!m_pSplitMain || !m_pSplitDetails || !m_pSplitTracks)
        return;
    const int cx = width();
    const int cy = height();
    const int nComboHeight = m_pcboView->sizeHint().height();

    // Level 1: the left column and the rest.
    if (nFirstLevel <= 1 && bPlaceFirst)
        m_pSplitMain->Place(QRect(0, 0, cx, cy));
    // Read back from the bar rather than computed, because Place may have clamped the position.
    const int xMain = m_pSplitMain->geometry().x();
    if (nFirstLevel <= 1) {
        m_pcboView->setGeometry(0, 0, xMain, nComboHeight);
        m_psepView->setGeometry(0, nComboHeight, xMain, SEPARATOR);
        const int yTree = nComboHeight + SEPARATOR;
        const int cyTree = std::max(0, cy - yTree - SEPARATOR);
        for (CAlbumTree* pTree : m_apTrees)
            pTree->m_pTVW->setGeometry(0, yTree, xMain, cyTree);
        m_psepView2->setGeometry(0, cy - SEPARATOR, xMain, SEPARATOR);
    }
    const QRect rcRest(xMain + CSplitterCtrl::THICKNESS, 0, std::max(0, cx - xMain - CSplitterCtrl::THICKNESS), cy);

    // Level 2: the album list above, the album and track regions below.
    if (nFirstLevel <= 1 || (nFirstLevel == 2 && bPlaceFirst))
        m_pSplitDetails->Place(rcRest);
    else if (nFirstLevel == 2) {
        // The moved bar keeps its place; its span follows the region.
        QRect rc = m_pSplitDetails->geometry();
        m_pSplitDetails->setGeometry(rcRest.left(), rc.top(), rcRest.width(), CSplitterCtrl::THICKNESS);
    }
    const int yDetails = m_pSplitDetails->geometry().y();
    if (nFirstLevel <= 2) {
        m_pCaption->setGeometry(rcRest.left(), 0, rcRest.width(), LIST_CAPTION_HEIGHT);
        m_plvwDetails->setGeometry(rcRest.left(), LIST_CAPTION_HEIGHT, rcRest.width(),
                                   std::max(0, yDetails - LIST_CAPTION_HEIGHT));
    }
    const int yBottom = yDetails + CSplitterCtrl::THICKNESS;
    const QRect rcBottom(rcRest.left(), yBottom, rcRest.width(), std::max(0, cy - yBottom));

    // Level 3: album region left, track region right.
    if (nFirstLevel <= 2 || bPlaceFirst)
        m_pSplitTracks->Place(rcBottom);
    else {
        QRect rc = m_pSplitTracks->geometry();
        // The dragged bar keeps its x and gets only the top and height of the bottom area.
        m_pSplitTracks->setGeometry(rc.left(), rcBottom.top(), CSplitterCtrl::THICKNESS, rcBottom.height());
    }
    const int xTracks = m_pSplitTracks->geometry().x();
    auto region = [&](const QRect& rc, CCaptionBar* pCaption, QComboBox* pCombo, QFrame* pSep,
                      std::initializer_list<QWidget*> views, QFrame* pSep2) {
        pCaption->setGeometry(rc.left(), rc.top(), rc.width(), REGION_CAPTION_HEIGHT);
        const int yCombo = rc.top() + REGION_CAPTION_HEIGHT;
        pCombo->setGeometry(rc.left(), yCombo, rc.width(), nComboHeight);
        pSep->setGeometry(rc.left(), yCombo + nComboHeight, rc.width(), SEPARATOR);
        const int yView = yCombo + nComboHeight + SEPARATOR;
        // QRect::bottom is one less than top plus height, hence the + 1. For a region 300 high at
        // the top and a combo 24 high, the view starts at 26 + 24 + 2 = 52 and is 300 - 2 - 52 =
        // 246 high, which leaves 2 for the lower separator.
        const int cyView = std::max(0, rc.bottom() + 1 - SEPARATOR - yView);
        for (QWidget* p : views)
            p->setGeometry(rc.left(), yView, rc.width(), cyView);
        pSep2->setGeometry(rc.left(), rc.bottom() + 1 - SEPARATOR, rc.width(), SEPARATOR);
    };
    const QRect rcAlbum(rcBottom.left(), rcBottom.top(), std::max(0, xTracks - rcBottom.left()), rcBottom.height());
    const int xTrack = xTracks + CSplitterCtrl::THICKNESS;
    const QRect rcTrack(xTrack, rcBottom.top(), std::max(0, rcBottom.right() + 1 - xTrack), rcBottom.height());
    region(rcAlbum, m_pCaptionAlbum, m_pcboAlbumInfo, m_psepAlbumInfo,
           {m_plvwAlbumInfo, m_plvwAlbumTracks, m_plvwPlayingNow}, m_psepAlbumInfo2);
    region(rcTrack, m_pCaptionTrack, m_pcboTrackDetails, m_psepTrackDetails,
           {m_ppicTrackDetailsAlbumArtwork, m_ppicTrackDetailsArtwork, m_plvwTrackDetails, m_precTrackDetails},
           m_psepTrackDetails2);
    // The bars are siblings of the views and are kept above them so that they can still be grabbed
    // where they touch.
    for (CSplitterCtrl* p : {m_pSplitMain, m_pSplitDetails, m_pSplitTracks})
        p->raise();
    AdjustColumns();
}

// Gives the name column the width that the number and duration columns leave over. It has to run
// after every change to the size, the shown view or the Artist column, since nothing else
// stretches these two lists.
void CPaneAlbumDetails::AdjustColumns()
{
    // The viewport follows a new geometry only at the next layout pass.
    auto client = [](QTreeWidget* p) {
        const int nScroll = p->verticalScrollBar()->isVisible() ? p->verticalScrollBar()->sizeHint().width() : 0;
        return p->contentsRect().width() - nScroll;
    };
    // "Value" of the information and details lists stretches by itself.
    for (QTreeWidget* pList : {m_plvwAlbumTracks, m_plvwPlayingNow}) {
        QHeaderView* pHeader = pList->header();
        const int n = client(pList) - pHeader->sectionSize(0) - pHeader->sectionSize(2);
        if (n <= 0)
            continue;
        // With an "Artist" column, the two share the room.
        const bool bArtist = pList->columnCount() > 3 && !pList->isColumnHidden(3);
        // The remainder of an odd width goes to the name: 301 gives 151 for "Name" and 150 for
        // "Artist".
        pHeader->resizeSection(1, bArtist ? n - n / 2 : n);
        if (bArtist)
            pHeader->resizeSection(3, n / 2);
    }
}

// ---------------------------------------------------------------------------
// Trees

CAlbumTree* CPaneAlbumDetails::Tree(int nViewCode)
{
    for (CAlbumTree* p : m_apTrees)
        if (p->m_nViewId == nViewCode)
            return p;
    return nullptr;
}

bool CPaneAlbumDetails::AddAlbumToTree(CAlbumTree& tree, CAlbum& album, AlbumTreeItems& slot)
{
    return tree.AddAlbum(album, slot);
}

bool CPaneAlbumDetails::AddAlbumToTree(CAlbumTree& tree, CAlbum& album, const AlbumTreeEntry& entry,
                                       AlbumTreeItems& slot)
{
    return tree.AddAlbum(album, entry, slot);
}

// Rebuilds the trees from g_mapAlbums. A partial run touches only New and Favourites, the two
// trees whose membership comes from flags the menu can change. A full run also fills the library
// and the tree of albums that have artwork.
void CPaneAlbumDetails::FillTrees(bool bPartial)
{
    FocusKeeper focus(this);
    {
        RedrawLock::Guard lock(m_lockRedraw);
        // Items are inserted and sorted with the handlers silent; otherwise a tree's current item
        // could change and list a half-built node.
        m_bUpdating = true;
        // Records which trees received new roots, so that the final loop sorts just those and
        // leaves the skipped ones as they are.
        std::array<bool, 4> abBuilt{};
        for (std::size_t i = 0; i < m_apTrees.size(); ++i) {
            CAlbumTree* pTree = m_apTrees[i];
            if (bPartial && pTree->m_nViewId != IDC_TREE_NEW && pTree->m_nViewId != IDC_TREE_FAVOURITES)
                continue;
            pTree->InsertRoots();
            abBuilt[i] = true;
        }
        for (auto& [lId, pAlbum] : g_mapAlbums) {
            CAlbum& album = *pAlbum;
            FillDisplayTexts(album);
            const bool bNew = album.m_dwFlags & AF_NEW;
            const bool bFavourite = album.m_dwFlags & AF_FAVOURITE;
            if (bPartial && !bNew && !bFavourite)
                continue;
            // One entry is made per album and reused for each tree the album goes into, up to
            // four, instead of being made again each time.
            const AlbumTreeEntry entry(album);
            if (!bPartial)
                AddAlbumToTree(m_tvwLibrary, album, entry, album.m_aTreeItems[0]);
            if (bNew)
                AddAlbumToTree(m_tvwNew, album, entry, album.m_aTreeItems[1]);
            if (bFavourite)
                AddAlbumToTree(m_tvwFavourites, album, entry, album.m_aTreeItems[2]);
            if (!bPartial && (album.m_dwFlags & AF_ARTWORK))
                AddAlbumToTree(m_tvwCompleted, album, entry, album.m_aTreeItems[3]);
        }
        Log("Sorting");
        for (std::size_t i = 0; i < m_apTrees.size(); ++i)
            if (abBuilt[i])
                m_apTrees[i]->SortAndFinish();
        m_bUpdating = false;
    }
    // A fresh load shows the whole library rather than an empty list.
    if (!bPartial && m_pCurrentTree && !m_pCurrentTree->m_pTVW->currentItem() && m_pCurrentTree->m_hArtistRoot &&
        !g_mapAlbums.empty())
    {
        // The flag is already down at this point on purpose: the change of item has to reach
        // OnTreeSelection, which fills the album list.
        m_pCurrentTree->m_pTVW->setCurrentItem(m_pCurrentTree->m_hArtistRoot);
        m_pCurrentTree->m_hArtistRoot->setExpanded(true);
    }
    m_plvwDetails->FocusList();
}

// Lists the albums below the chosen node. An album item stands for its parent node, so moving
// between albums of one node only moves the selection in the list. m_hListedNode remembers what is
// listed and spares the list a rebuild.
void CPaneAlbumDetails::OnTreeSelection(QTreeWidgetItem* pItem)
{
    if (!pItem || g_mapAlbums.empty() || !m_pCurrentTree)
        return;
    CAlbumTree& tree = *m_pCurrentTree;
    CAlbum* pClicked = TreeItemAlbum(pItem);
    QTreeWidgetItem* pNode = pClicked ? pItem->parent() : pItem;
    if (!pNode)
        return;
    if (pNode == tree.m_hListedNode) {
        if (pClicked) {
            const int nRow = m_plvwDetails->FindAlbum(pClicked);
            m_plvwDetails->ClearSelection();
            m_plvwDetails->SelectItem(nRow, true);
        }
    } else {
        ListNode(pNode, 0);
        tree.m_hListedNode = pNode;
        if (!pClicked)
            m_plvwDetails->SelectItem(0, true);
    }
    m_strPath.clear();
    // Walks up to the root and puts each name in front, so a node "B" below "A" gives "A - B - ".
    // The trailing dash joins the path to the status text in UpdateStatus.
    for (QTreeWidgetItem* p = pNode; p && TreeItemData(p) <= NK_LAST; p = p->parent())
        m_strPath = p->text(0).toStdString() + " - " + m_strPath;
    UpdateStatus(m_plvwDetails->GetFirstSelected() + 1);
}

// Collects the albums below an item, depth first, into m_dqListed. Only the outermost call, at
// depth 0, clears the old contents and hands the finished collection to the list; the recursive
// calls just append. The albums therefore appear in tree order.
void CPaneAlbumDetails::ListNode(QTreeWidgetItem* pItem, int nDepth)
{
    if (!pItem)
        return;
    if (nDepth == 0) {
        m_plvwDetails->ClearItems();
        m_dqListed.clear();
        m_dqTargets.clear();
        ClearShownAlbum();
        UpdateStatus(1);
        // The start item can be an album itself, which the loop over its children would miss.
        if (CAlbum* pAlbum = TreeItemAlbum(pItem))
            m_dqListed.push_back(pAlbum);
    }
    for (int i = 0; i < pItem->childCount(); ++i) {
        QTreeWidgetItem* pChild = pItem->child(i);
        if (CAlbum* pAlbum = TreeItemAlbum(pChild))
            m_dqListed.push_back(pAlbum);
        if (pChild->childCount() > 0)
            ListNode(pChild, nDepth + 1);
    }
    if (nDepth == 0) {
        if (m_pCurrentTree)
            m_pCurrentTree->m_bFirstList = false;
        m_plvwDetails->SetAlbums(m_dqListed);
    }
}

// Makes one tree visible and lists its current node again, since the album list is shared by all
// four. It also serves to refresh the current view, as in RefreshImages, when the code is that of
// the tree already shown.
void CPaneAlbumDetails::ShowView(int nViewCode)
{
    // Has to happen before ClearAlbumLists empties the list. The row is kept with the old tree and
    // restored when its view comes back.
    if (m_pCurrentTree)
        m_pCurrentTree->m_nListSelection = m_plvwDetails->GetFirstSelected();
    for (CAlbumTree* pTree : m_apTrees) {
        if (pTree->m_nViewId != nViewCode) {
            pTree->m_pTVW->hide();
            continue;
        }
        m_pCurrentTree = pTree;
        pTree->m_pTVW->show();
        ClearAlbumLists();
        if (QTreeWidgetItem* pItem = pTree->m_pTVW->currentItem()) {
            pTree->m_pTVW->scrollToItem(pItem);
            ListNode(pItem, 0);
            // The node is recorded here as well, because ListNode was called directly and
            // OnTreeSelection would otherwise compare with an outdated one.
            pTree->m_hListedNode = TreeItemAlbum(pItem) ? pItem->parent() : pItem;
            for (QTreeWidgetItem* p = pTree->m_hListedNode; p && TreeItemData(p) <= NK_LAST; p = p->parent())
                m_strPath = p->text(0).toStdString() + " - " + m_strPath;
        }
        // The tree may have lost albums since the row was saved, so a row past the end isn't
        // selected.
        if (pTree->m_nListSelection != -1 && pTree->m_nListSelection < static_cast<int>(m_dqListed.size())) {
            m_plvwDetails->ClearSelection();
            m_plvwDetails->SelectItem(pTree->m_nListSelection, true);
        }
        m_plvwDetails->update();
        pTree->m_pTVW->update();
    }
    const int nIndex = m_pcboView->findData(nViewCode);
    if (nIndex >= 0 && nIndex != m_pcboView->currentIndex()) {
        // The combo only follows the view that has just been shown; without the flag its handler
        // would call ShowView a second time.
        m_bUpdating = true;
        m_pcboView->setCurrentIndex(nIndex);
        m_bUpdating = false;
    }
    UpdateStatus(1);
}

// Writes the caption from the path and the selection. With 120 albums listed it reads "Multiple
// Selection: 3 of 120" for three, the name and "5 of 120" for one with nIndex 5, and "Total
// Albums: 120" for none. nIndex counts from 1 and is used only for a single selection.
void CPaneAlbumDetails::UpdateStatus(long nIndex)
{
    // As a side effect the command targets become the list's selection. A caller that still needs
    // the old ones must copy them first, as OnMenuCommand does.
    m_plvwDetails->GetSelectedAlbums(m_dqTargets);
    const long n = static_cast<long>(m_dqTargets.size());
    const long t = static_cast<long>(m_dqListed.size());
    std::string strStatus;
    if (n >= 2)
        strStatus = Format("Multiple Selection: %ld of %ld", n, t);
    else if (n == 1)
        strStatus = Format("%s - %ld of %ld", Text::Shown(m_dqTargets.front()->m_strName).c_str(), nIndex, t);
    else if (t > 0)
        strStatus = Format("Total Albums: %ld", t);
    else
        strStatus = "Nothing Selected";
    m_pCaption->SetImageIndex(m_pcboView->currentIndex() >= 0
                                  ? std::array<int, 4>{ICON_BOOKSSPEAKER, ICON_NEWPAGE, ICON_PENNANT,
                                                       ICON_CD}[static_cast<std::size_t>(m_pcboView->currentIndex())]
                                  : -1);
    m_pCaption->SetText(m_strPath + strStatus);
}

CAlbum* CPaneAlbumDetails::TreeAlbumAt(QTreeWidget* pTree, QPoint ptTree)
{
    if (!pTree)
        return nullptr;
    // itemAt and visualItemRect work in viewport coordinates, while the point comes in relative to
    // the tree widget.
    const QPoint pt = pTree->viewport()->mapFrom(pTree, ptTree);
    QTreeWidgetItem* pItem = pTree->itemAt(pt);
    if (!pItem)
        return nullptr;
    // Only the item's icon and label count, not the empty row beyond them.
    const QRect rcItem = pTree->visualItemRect(pItem);
    // With the item at 40, a 16 pixel icon and a label 100 wide the limit is 40 + 16 + 8 + 100 =
    // 164; a point further right counts as empty.
    const int nRight = rcItem.left() + pTree->iconSize().width() + 8 +
                       pTree->fontMetrics().horizontalAdvance(pItem->text(0));
    if (!rcItem.contains(pt) || pt.x() > nRight)
        return nullptr;
    return TreeItemAlbum(pItem);
}

// Looks at the hidden trees as well, not just the current one, so BalloonTick leaves the pane
// alone as long as one of its owners still shows a balloon.
bool CPaneAlbumDetails::BalloonShown() const
{
    if (IsBalloonShown(m_plvwDetails))
        return true;
    for (const CAlbumTree* pTree : m_apTrees)
        if (IsBalloonShown(pTree->m_pTVW))
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Mouse actions and the context menu

void CPaneAlbumDetails::OnTreeContextMenu(CAlbumTree& tree, QPoint pt)
{
    // The point is in viewport coordinates, which is what itemAt expects and what ShowContextMenu
    // later maps from. An item that isn't an album opens no menu.
    QTreeWidgetItem* pItem = tree.m_pTVW->itemAt(pt);
    if (CAlbum* pAlbum = TreeItemAlbum(pItem))
        ShowContextMenu(pAlbum, pt, true);
}

// Takes the right button, the menu key and Enter away from the trees. Returning true stops the
// event; returning false lets the tree handle it as usual. Events of other objects go to the base
// class.
bool CPaneAlbumDetails::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    QTreeWidget* pTree = nullptr;
    for (CAlbumTree* p : m_apTrees)
        if (p->m_pTVW && (pWatched == p->m_pTVW || pWatched == p->m_pTVW->viewport()))
            pTree = p->m_pTVW;
    if (!pTree)
        return CPane::eventFilter(pWatched, pEvent);
    switch (pEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A right click only opens the item's menu (the context-menu event
        // that follows); it leaves the tree's selection and the list alone.
        return static_cast<QMouseEvent*>(pEvent)->button() == Qt::RightButton;
    case QEvent::ContextMenu:
        // The keyboard's own menu request is handled as a key below, at the
        // current item rather than under the pointer.
        return static_cast<QContextMenuEvent*>(pEvent)->reason() == QContextMenuEvent::Keyboard;
    case QEvent::KeyPress: {
        // Keys are handled at the tree alone, so an event seen at the viewport isn't acted on as
        // well.
        if (pWatched != pTree)
            return false;
        auto* pKey = static_cast<QKeyEvent*>(pEvent);
        const bool bMenu = IsMenuKey(pKey->key(), pKey->modifiers());
        if (!bMenu && !IsEnterKey(pKey->key()))
            return false;
        QTreeWidgetItem* pItem = pTree->currentItem();
        CAlbum* pAlbum = TreeItemAlbum(pItem);
        // On a node that isn't an album the menu key is swallowed, while Enter is left to the
        // tree, which can use it for the node.
        if (!pAlbum)
            return bMenu;
        if (bMenu) {
            pTree->scrollToItem(pItem);
            // The item's rectangle may reach beyond the visible area, so it is cut to the viewport
            // before the menu's position is taken from it.
            const QRect rcItem = pTree->visualItemRect(pItem).intersected(pTree->viewport()->rect());
            ShowContextMenu(pAlbum, CAlbumListCtrl::MenuKeyPoint(rcItem), true);
        } else {
            // Enter acts on the tree's album and not on the list's selection, so the targets are
            // set to that one album. Control turns playing into appending.
            m_bFromTree = true;
            m_dqTargets.assign(1, pAlbum);
            OnMenuCommand((pKey->modifiers() & Qt::ControlModifier) ? ID_CONTEXT_APPEND_DETAILS
                                                                    : ID_CONTEXT_PLAY_DETAILS);
        }
        return true;
    }
    default:
        return false;
    }
}

void CPaneAlbumDetails::OnListRightClick(QPoint ptList)
{
    const int nIndex = m_plvwDetails->HitTest(ptList);
    if (nIndex < 0)
        return;
    ShowContextMenu(m_plvwDetails->GetAlbumAt(nIndex), ptList, false);
}

void CPaneAlbumDetails::OnListDoubleClick(QPoint ptList)
{
    const int nIndex = m_plvwDetails->HitTest(ptList);
    if (nIndex < 0)
        return;
    CAlbum* pAlbum = m_plvwDetails->GetAlbumAt(nIndex);
    RunHostCommand([pAlbum] { PaneHost().PlayAlbum(pAlbum, 0, false, true); });
    // Queued so that the repaint runs from the event loop, after the double click has been dealt
    // with completely.
    QMetaObject::invokeMethod(this, [this] { OnPaneMessage(WM_DETAILS_REPAINT); }, Qt::QueuedConnection);
}

void CPaneAlbumDetails::OnTreeDoubleClick(QTreeWidgetItem* pItem)
{
    CAlbum* pAlbum = TreeItemAlbum(pItem);
    if (!pAlbum)
        return;
    RunHostCommand([pAlbum] { PaneHost().PlayAlbum(pAlbum, 0, false, true); });
    QMetaObject::invokeMethod(this, [this] { OnPaneMessage(WM_DETAILS_REPAINT); }, Qt::QueuedConnection);
}

// Sets the command targets and builds the matching menu, which the caller has to delete. From a
// tree the target is the one album under the pointer; from the list it is the whole selection. The
// entries carry their command number as data, and no slots are connected.
QMenu* CPaneAlbumDetails::BuildContextMenu(CAlbum* pAlbum, bool bFromTree)
{
    m_bFromTree = bFromTree;
    if (bFromTree) {
        m_dqTargets.clear();
        if (pAlbum)
            m_dqTargets.push_back(pAlbum);
    } else {
        m_plvwDetails->GetSelectedAlbums(m_dqTargets);
    }
    const std::size_t k = m_dqTargets.size();
    // With up to one target the entries name the clicked album; two or more show "All" instead.
    const std::string strName = k < 2 ? (pAlbum ? pAlbum->m_strName : std::string()) : std::string("All");

    auto* pMenu = new QMenu(this);
    pMenu->setObjectName(QStringLiteral("AlbumDetailsContextMenu"));
    auto add = [](QMenu* pTo, const std::string& strText, int nId) {
        QAction* pAction = pTo->addAction(QString::fromStdString(strText));
        pAction->setData(nId);
        return pAction;
    };
    add(pMenu, "Play: " + strName, ID_CONTEXT_PLAY_DETAILS);
    add(pMenu, "Append To Playlist: " + strName, ID_CONTEXT_APPEND_DETAILS);
    pMenu->addSeparator();
    QMenu* pNew = pMenu->addMenu(QStringLiteral("New"));
    add(pNew, "Yes - Use today's date", ID_NEW_TODAY);
    add(pNew, "Yes - Use a specified date", ID_NEW_DATE);
    pNew->addSeparator();
    add(pNew, "No", ID_NEW_NO);
    QMenu* pRank = pMenu->addMenu(QStringLiteral("Rank"));
    // The rank is coded in the command number: rank 7 is ID_RANK_NONE + 7, and ID_RANK_NONE itself
    // removes the ranking.
    for (int i = 1; i <= 10; ++i)
        add(pRank, std::to_string(i), ID_RANK_NONE + i);
    pRank->addSeparator();
    add(pRank, "Remove Ranking", ID_RANK_NONE);
    QMenu* pFavourite = pMenu->addMenu(QString::fromLatin1(k > 1 ? "Favourites" : "Favourite"));
    add(pFavourite, "Yes", ID_FAVOURITE_YES);
    pFavourite->addSeparator();
    add(pFavourite, "No", ID_FAVOURITE_NO);
    if (!bFromTree) {
        // BuildSortByMenu puts its own separator before the submenu.
        BuildSortByMenu(m_plvwDetails->ColumnHeadings(), m_plvwDetails->m_nSortColumn, pMenu,
                                       ID_CONTEXT_SORTBY_DETAILS);
    }
    pMenu->addSeparator();
    // A folder can be opened for one album only, so a multiple selection greys the entry out.
    add(pMenu, "Go To Directory", ID_CONTEXT_GOTODIR_DETAILS)->setEnabled(k <= 1);
    return pMenu;
}

void CPaneAlbumDetails::ShowContextMenu(CAlbum* pAlbum, QPoint pt, bool bFromTree)
{
    QMenu* pMenu = BuildContextMenu(pAlbum, bFromTree);
    // The callback gives the screen position for the menu. A tree's point is relative to its
    // viewport and a list's to the control, so each is mapped from its own widget.
    const int nCommand = ChooseMenuCommand(pMenu, MenuRunner(), [this, pt, bFromTree] {
        QWidget* pFrom = bFromTree ? static_cast<QWidget*>(m_pCurrentTree->m_pTVW->viewport())
                                   : static_cast<QWidget*>(m_plvwDetails);
        return pFrom->mapToGlobal(pt);
    });
    delete pMenu;
    // The menu is already deleted here; only the number is needed. The range check drops a
    // dismissed menu along with anything that isn't one of this pane's commands.
    if (nCommand >= ID_CONTEXT_FIRST_DETAILS && nCommand <= ID_CONTEXT_LAST_DETAILS)
        OnMenuCommand(nCommand);
}

// Runs a command on m_dqTargets, which the caller must have filled. Sorting, playing, appending
// and opening the folder return early. What remains are the attribute commands, which change the
// albums, store them and then refresh the trees or the list.
void CPaneAlbumDetails::OnMenuCommand(int nCommand)
{
    BusyGuard busy;
    // The column is the distance from the first sort command, so ID_CONTEXT_SORTBY_DETAILS + 3
    // sorts by column 3. The range allows columns 0 to 20.
    if (nCommand >= ID_CONTEXT_SORTBY_DETAILS && nCommand <= ID_CONTEXT_SORTBY_DETAILS + 20) {
        m_plvwDetails->SortByColumn(nCommand - ID_CONTEXT_SORTBY_DETAILS);
        return;
    }
    switch (nCommand) {
    case ID_CONTEXT_PLAY_DETAILS:
        RunHostCommand([this] {
            // The first album is passed false and true, the pair a double click uses to play; the
            // others get true and false like the append command. Three albums therefore end up as
            // one playlist that starts with the first.
            bool bFirst = true;
            for (CAlbum* pAlbum : m_dqTargets) {
                PaneHost().PlayAlbum(pAlbum, 0, !bFirst, bFirst);
                bFirst = false;
            }
        });
        OnPaneMessage(WM_DETAILS_FOCUSLIST);
        return;
    case ID_CONTEXT_APPEND_DETAILS:
        RunHostCommand([this] {
            for (CAlbum* pAlbum : m_dqTargets)
                PaneHost().PlayAlbum(pAlbum, 0, true, false);
        });
        return;
    case ID_CONTEXT_GOTODIR_DETAILS:
        if (m_dqTargets.empty()) {
            AssertReport(MODULE, __LINE__, "!m_dqTargets.empty()");
            return;
        }
        PaneCommands::GoToAlbumFolder(m_dqTargets.front()->m_strAlbumPath);
        return;
    default:
        break;
    }

    // Attribute commands.
    std::int32_t lDate = 0;
    if (nCommand == ID_NEW_TODAY) {
        lDate = TodayNewDate();
    } else if (nCommand == ID_NEW_DATE) {
        m_plvwDetails->repaint();
        lDate = m_fnPickDate ? m_fnPickDate() : 0;
        OnPaneMessage(WM_DETAILS_REPAINT);
        if (lDate == 0)
            return;
    }
    // A copy, because FillTrees, ClearAlbumLists and UpdateStatus can change m_dqTargets while the
    // changed albums are still needed below.
    const std::deque<CAlbum*> dqTargets = m_dqTargets;
    // The result tells whether the change affects which trees an album belongs to; if not,
    // repainting the list is enough.
    const bool bTrees = ApplyAttributeCommand(nCommand, dqTargets, lDate);
    UpdateAlbumsInDatabase(std::vector<CAlbum*>(dqTargets.begin(), dqTargets.end()));
    for (CAlbum* pAlbum : dqTargets)
        FillDisplayTexts(*pAlbum);
    if (bTrees) {
        FillTrees(true);
        // The listed node of these two trees has just been rebuilt and its albums may have left
        // it, so the list is emptied. The other two trees weren't touched and keep their list.
        if (m_pCurrentTree == &m_tvwNew || m_pCurrentTree == &m_tvwFavourites) {
            ClearAlbumLists();
            UpdateStatus(1);
        }
    } else {
        m_plvwDetails->CurrentView()->viewport()->update();
    }
    // The targets as they were: a cleared list must not lose the album
    // whose information is shown.
    if (dqTargets.size() == 1 && m_plvwDetails->GetItemCount() > 0)
        FillAlbumInfo(*dqTargets.front(), *m_plvwDetails, *m_plvwAlbumInfo);
    AdjustColumns();
}

// ---------------------------------------------------------------------------
// Album list events and the album region

void CPaneAlbumDetails::OnListItemSelected(int nIndex)
{
    // Ignores selection changes the pane causes itself, including those raised while this handler
    // runs.
    if (m_bUpdating)
        return;
    m_strAlbumCaption.clear();
    // A local collection is used so that the targets change only in UpdateStatus at the end.
    std::deque<CAlbum*> dqSelected;
    m_plvwDetails->GetSelectedAlbums(dqSelected);
    // Keeps OnAlbumTrackSelected quiet while the track rows are cleared and added.
    m_bUpdating = true;
    if (dqSelected.size() == 1) {
        CAlbum* pAlbum = dqSelected.front();
        m_plvwDetails->EnsureVisible(m_plvwDetails->FindAlbum(pAlbum));
        m_strAlbumCaption = pAlbum->m_strName;
        ClearTrackDetails();
        FillAlbumInfo(*pAlbum, *m_plvwDetails, *m_plvwAlbumInfo);
        // Reading track data calls the player, so it goes through RunHostCommand, as the other
        // handlers do with their calls to it.
        RunHostCommand([&] { FillAlbumTracks(*pAlbum); });
        // Lowered before the first row is made current, because that change has to reach
        // OnAlbumTrackSelected to fill the track region. In the Playing Now view the step is left
        // out, so the track region isn't switched to the album's first track.
        m_bUpdating = false;
        if (AlbumRegionView() != ARV_PLAYINGNOW && m_plvwAlbumTracks->topLevelItemCount() > 0)
            m_plvwAlbumTracks->setCurrentItem(m_plvwAlbumTracks->topLevelItem(0));
    } else {
        m_plvwAlbumInfo->clear();
        m_plvwAlbumTracks->clear();
        ClearTrackDetails();
    }
    if (AlbumRegionView() != ARV_PLAYINGNOW)
        m_pCaptionAlbum->SetText(m_strAlbumCaption);
    m_bUpdating = false;
    AdjustColumns();
    UpdateStatus(nIndex + 1);
}

int CPaneAlbumDetails::AlbumRegionView() const
{
    return m_pcboAlbumInfo->currentData().toInt();
}

void CPaneAlbumDetails::ShowAlbumRegionView(int nCode)
{
    // All three lists share one rectangle, so they are hidden first and then exactly one is shown.
    // An unknown code leaves the area empty.
    m_plvwAlbumInfo->hide();
    m_plvwAlbumTracks->hide();
    m_plvwPlayingNow->hide();
    switch (nCode) {
    case ARV_OVERVIEW:
        m_plvwAlbumInfo->show();
        m_pCaptionAlbum->SetText(m_strAlbumCaption);
        break;
    case ARV_TRACKS:
        m_plvwAlbumTracks->show();
        m_pCaptionAlbum->SetText(m_strAlbumCaption);
        break;
    case ARV_PLAYINGNOW:
        m_plvwPlayingNow->show();
        m_pCaptionAlbum->SetText("Playing Now");
        break;
    default:
        break;
    }
    // When the call didn't come from the combo, the combo is brought into line without setting off
    // its handler again.
    const int nIndex = m_pcboAlbumInfo->findData(nCode);
    if (nIndex >= 0 && nIndex != m_pcboAlbumInfo->currentIndex()) {
        m_bUpdating = true;
        m_pcboAlbumInfo->setCurrentIndex(nIndex);
        m_bUpdating = false;
    }
    m_pCaptionAlbum->update();
    AdjustColumns();
}

// Fills the track list in GetAlbumTracks order; OnAlbumTrackDoubleClick counts on that order. Each
// row keeps a plain pointer to its track, so the rows must be cleared before the records are
// destroyed.
void CPaneAlbumDetails::FillAlbumTracks(CAlbum& album)
{
    std::vector<CTrack*> vecTracks;
    GetAlbumTracks(album, vecTracks);
    const bool bVarious = album.m_pArtist && album.m_pArtist->m_strRawName == VARIOUS_NAME;
    m_plvwAlbumTracks->setUpdatesEnabled(false);
    m_plvwAlbumTracks->clear();
    // Equality means that the column is in the wrong state: hidden for a "(Various)" album, or
    // visible for another one. Only then are the widths worked out again.
    if (m_plvwAlbumTracks->isColumnHidden(3) == bVarious) {
        m_plvwAlbumTracks->setColumnHidden(3, !bVarious);
        AdjustColumns();
    }
    QList<QTreeWidgetItem*> lstRows;
    for (CTrack* pTrack : vecTracks) {
        auto* pItem = new QTreeWidgetItem;
        // A track without a file still gets a row, with empty texts, so rows and tracks stay
        // aligned.
        if (pTrack->m_pMJFile) {
            pItem->setText(0, QString::number(FileGetTrackNumber(pTrack->m_pMJFile)));
            pItem->setText(1, QString::fromStdString(FileGetName(pTrack->m_pMJFile)));
            pItem->setText(2, QString::fromStdString(FileGetDurationText(pTrack->m_pMJFile)));
            if (bVarious)
                pItem->setText(3, QString::fromStdString(Text::Shown(FileGetArtist(pTrack->m_pMJFile))));
        }
        pItem->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        pItem->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        pItem->setData(0, ROLE_TRACK, QVariant::fromValue<qulonglong>(reinterpret_cast<std::uintptr_t>(pTrack)));
        lstRows.push_back(pItem);
    }
    m_plvwAlbumTracks->addTopLevelItems(lstRows);
    m_plvwAlbumTracks->setUpdatesEnabled(true);
}

void CPaneAlbumDetails::OnAlbumTrackSelected(QTreeWidgetItem* pItem)
{
    if (m_bUpdating || !pItem)
        return;
    // Cleared before the lookup, so a row without a track leaves the region empty instead of
    // showing the previous one.
    ClearTrackDetails();
    auto* pTrack = reinterpret_cast<CTrack*>(pItem->data(0, ROLE_TRACK).toULongLong());
    if (pTrack)
        ShowTrack(pTrack->m_pMJFile, pTrack->m_pAlbum, false);
}

void CPaneAlbumDetails::OnPlayingNowSelected(QTreeWidgetItem* pItem)
{
    if (m_bUpdating || !pItem)
        return;
    const int nRow = m_plvwPlayingNow->indexOfTopLevelItem(pItem);
    RunHostCommand([&] {
        MJCurrentPlaylistPtr pMJCurrentPlaylist = HostGetCurrentPlaylist(Core().m_pMJHost);
        if (!pMJCurrentPlaylist) {
            AssertReport(MODULE, __LINE__, "pMJCurrentPlaylist != 0");
            return;
        }
        // The playlist is read afresh by row number, because rows of this list carry no track
        // pointer as the album's rows do.
        MJFilePtr pFile = PlaylistGetFile(pMJCurrentPlaylist, nRow);
        CTrack* pTrack = FindTrackByFile(std::move(pFile));
        // A file in the playlist needn't belong to the database. In that case the region keeps
        // what it showed, as it is cleared only after a track has been found.
        if (!pTrack)
            return;
        ClearTrackDetails();
        ShowTrack(pTrack->m_pMJFile, pTrack->m_pAlbum, true);
    });
}

void CPaneAlbumDetails::OnAlbumTrackDoubleClick(QTreeWidgetItem* pItem)
{
    if (!pItem)
        return;
    const int nFirst = m_plvwDetails->GetFirstSelected();
    if (nFirst < 0)
        return;
    CAlbum* pAlbum = m_plvwDetails->GetAlbumAt(nFirst);
    auto* pTrack = reinterpret_cast<CTrack*>(pItem->data(0, ROLE_TRACK).toULongLong());
    // PlayAlbum adds the tracks in GetAlbumTracks order, as they are listed.
    std::vector<CTrack*> vecTracks;
    GetAlbumTracks(*pAlbum, vecTracks);
    const auto it = std::find(vecTracks.begin(), vecTracks.end(), pTrack);
    // PlayAlbum takes a position counted from 0: the third track listed gives 2. A track that is
    // no longer found starts the album at its first track.
    const std::int32_t nOffset = it == vecTracks.end() ? 0 : static_cast<std::int32_t>(it - vecTracks.begin());
    RunHostCommand([pAlbum, nOffset] { PaneHost().PlayAlbum(pAlbum, nOffset, false, true); });
    QMetaObject::invokeMethod(this, [this] { OnPaneMessage(WM_DETAILS_REPAINT); }, Qt::QueuedConnection);
}

void CPaneAlbumDetails::OnPlayingNowDoubleClick(QTreeWidgetItem* pItem)
{
    if (!pItem)
        return;
    const int nRow = m_plvwPlayingNow->indexOfTopLevelItem(pItem);
    RunHostCommand([nRow] {
        MJCurrentPlaylistPtr pMJCurrentPlaylist = HostGetCurrentPlaylist(Core().m_pMJHost);
        if (!pMJCurrentPlaylist) {
            AssertReport(MODULE, __LINE__, "pMJCurrentPlaylist != 0");
            return;
        }
        // The position is set before playback is asked for, so the chosen row is the one that
        // starts.
        PlaylistSetPosition(pMJCurrentPlaylist, nRow);
        MJPlaybackPtr pMJPlayback = HostGetPlayback(Core().m_pMJHost);
        if (!pMJPlayback) {
            AssertReport(MODULE, __LINE__, "pMJPlayback != 0");
            return;
        }
        PlaybackPlay(pMJPlayback);
    });
}

// ---------------------------------------------------------------------------
// The track region

int CPaneAlbumDetails::TrackDetailsView() const
{
    return m_pcboTrackDetails->currentData().toInt();
}

// Puts the file and its album into the cache, writes the caption and then fills the chosen view
// from the cache. Callers run ClearTrackDetails first; otherwise the loaded flags would keep the
// previous track's pictures.
void CPaneAlbumDetails::ShowTrack(MJFilePtr pMJFile, CAlbum* pAlbum, bool bFromPlayingNow)
{
    BeginWaitCursor();
    RunHostCommand([&] {
        m_cache.Set(pAlbum, pMJFile);
        std::string strName = pMJFile ? FileGetName(pMJFile) : std::string();
        if (strName.empty())
            strName = UNASSIGNED_NAME;
        if (bFromPlayingNow) {
            QTreeWidgetItem* pCurrent = m_plvwPlayingNow->currentItem();
            // Shown counting from 1: the first playlist row becomes "Track 1", and 0 stands for no
            // current row.
            const long nRow = pCurrent ? m_plvwPlayingNow->indexOfTopLevelItem(pCurrent) + 1 : 0;
            m_pCaptionTrack->SetText(Format("Track %ld: %s / %s", nRow, pAlbum ? pAlbum->m_strName.c_str() : "",
                                            strName.c_str()));
        } else {
            m_pCaptionTrack->SetText(Format("Track %ld: %s", static_cast<long>(pMJFile ? FileGetTrackNumber(pMJFile) : 0),
                                            strName.c_str()));
        }
        SelectTrackDetailsView(TrackDetailsView());
    });
    EndWaitCursor();
    // Reached after the command has run, so the busy state and the cursor are put back here for
    // both kinds of track.
    g_bListBusy = false;
    UpdateBusyCursor();
}

void CPaneAlbumDetails::ClearTrackDetails()
{
    m_cache.Clear();
    m_pCaptionTrack->SetText("");
    // The flags go down together with the pictures, so SelectTrackDetailsView asks for the next
    // track's images again.
    m_bAlbumImageLoaded = false;
    m_bTrackImageLoaded = false;
    m_precTrackDetails->clear();
    m_plvwTrackDetails->clear();
    m_ppicTrackDetailsAlbumArtwork->Clear();
    m_ppicTrackDetailsArtwork->Clear();
}

// Shows one of four controls for the code and fills it on demand from the cache. An image is
// requested only when its view is first shown for a track, and the loaded flags prevent a second
// request when the user switches back and forth. The details and text views are filled anew each
// time.
void CPaneAlbumDetails::SelectTrackDetailsView(int nCode)
{
    m_ppicTrackDetailsAlbumArtwork->hide();
    m_ppicTrackDetailsArtwork->hide();
    m_precTrackDetails->hide();
    m_plvwTrackDetails->hide();
    if (nCode < 0 || nCode > TDV_DETAILS)
        return;
    const bool bOne = m_plvwDetails->GetSelectedCount() == 1;
    CAlbum* pAlbum = m_cache.Album();
    const MJFilePtr pFile = m_cache.File();
    RunHostCommand([&] {
        // The region belongs to a single selected album. With none or several selected, the
        // control is still shown below but nothing is loaded into it.
        if (!bOne)
            return;
        switch (nCode) {
        case TDV_ALBUMIMAGE:
            if (!m_bAlbumImageLoaded && pFile && pAlbum) {
                // The album picture has an order of preference: one embedded in the first track,
                // then the image file, then the default image.
                if (pAlbum->m_dwFlags & AF_INTERNALIMAGE) {
                    CTrack* pTrack = GetFirstTrack(*pAlbum);
                    if (!pTrack)
                        AssertReport(MODULE, __LINE__, "pTrack");
                    else
                        m_ppicTrackDetailsAlbumArtwork->Request(PictureSource::Embedded(pTrack->m_pMJFile, true));
                } else if (pAlbum->m_dwFlags & AF_ARTWORK) {
                    m_ppicTrackDetailsAlbumArtwork->Request(PictureSource::File(pAlbum->m_strImagePath));
                } else {
                    m_ppicTrackDetailsAlbumArtwork->Request(PictureSource::File(ArtworkSettings().m_strDefaultImage));
                }
                m_bAlbumImageLoaded = true;
            }
            break;
        case TDV_TRACKIMAGE:
            if (!m_bTrackImageLoaded && pFile) {
                m_ppicTrackDetailsArtwork->Request(PictureSource::Embedded(pFile, false));
                m_bTrackImageLoaded = true;
            }
            break;
        case TDV_DETAILS: {
            m_plvwTrackDetails->setUpdatesEnabled(false);
            m_plvwTrackDetails->clear();
            if (pFile) {
                // The callback takes single row texts from the cache, where they belong to the
                // same file the rows are built for.
                const std::vector<TrackDetailRow> vecRows =
                    GetTrackDetails(pFile, [this](int nRow) { return m_cache.RowText(nRow); });
                QList<QTreeWidgetItem*> lstRows;
                for (const TrackDetailRow& row : vecRows) {
                    auto* pItem = new QTreeWidgetItem;
                    pItem->setText(0, QString::fromLatin1(row.szLabel));
                    pItem->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
                    pItem->setText(1, QString::fromStdString(row.strValue));
                    lstRows.push_back(pItem);
                }
                m_plvwTrackDetails->addTopLevelItems(lstRows);
            }
            m_plvwTrackDetails->setUpdatesEnabled(true);
            break;
        }
        default:
            // The remaining codes, from comments to the third custom field, are all plain text and
            // share one control.
            m_precTrackDetails->setPlainText(QString::fromStdString(m_cache.Text(nCode)));
            break;
        }
    });
    QWidget* pShow = nullptr;
    if (nCode == TDV_ALBUMIMAGE)
        pShow = m_ppicTrackDetailsAlbumArtwork;
    else if (nCode == TDV_TRACKIMAGE)
        pShow = m_ppicTrackDetailsArtwork;
    else if (nCode == TDV_DETAILS)
        pShow = m_plvwTrackDetails;
    else
        pShow = m_precTrackDetails;
    pShow->show();
    // The list's width may have changed while it was hidden, so the column widths are worked out
    // again.
    if (nCode == TDV_DETAILS)
        AdjustColumns();
    pShow->update();
}

// ---------------------------------------------------------------------------
// The periodic update

void CPaneAlbumDetails::BalloonTick(QPoint ptCursor, bool bMoved)
{
    // While the worker clears and rebuilds the records, the pane's lists
    // still name the old ones until its reset arrives.
    if (BalloonShown() || PaneHost().DatabaseWorkerActive())
        return;
    // Only the balloons depend on the pane being visible. The playing list is updated in any case,
    // so it is current when the pane is shown again.
    if (isVisible()) {
        // The list and the current tree share one deadline, so moving from one to the other
        // doesn't give a second balloon straight away.
        std::vector<BalloonTarget> vecTargets{ListBalloonTarget(m_plvwDetails)};
        if (m_pCurrentTree) {
            QTreeWidget* pTree = m_pCurrentTree->m_pTVW;
            vecTargets.push_back({pTree, [pTree](QPoint pt) { return TreeAlbumAt(pTree, pt); }});
        }
        ::BalloonTick(vecTargets, m_dwNextBalloon, ptCursor, bMoved);
    }
    try {
        UpdatePlayingList();
        RefreshPlayedRows();
    } catch (const HostError&) {
        // The next tick tries again; a player that fails every call must not
        // raise a message three times a second.
    }
}

// Keeps the last played and play count values of the shown track current while the details list is
// visible. The constants serve both as row positions and as value numbers, so the rows must stay
// in the order GetTrackDetails returned.
void CPaneAlbumDetails::RefreshPlayedRows()
{
    const MJFilePtr& pFile = m_cache.File();
    if (!pFile || !m_plvwTrackDetails->isVisible())
        return;
    for (const int nRow : {TRACK_ROW_LASTPLAYED, TRACK_ROW_PLAYCOUNT}) {
        QTreeWidgetItem* pItem = m_plvwTrackDetails->topLevelItem(nRow);
        if (!pItem)
            return;
        const QString strValue = QString::fromStdString(TrackDetailValue(pFile, nRow));
        // Compared first so that an unchanged value causes no repaint on each tick.
        if (pItem->text(1) != strValue)
            pItem->setText(1, strValue);
    }
}

// Marks the playing track in the album's list and mirrors the player's playlist in Playing Now. It
// runs on each tick, so every part compares first and changes a row only when something differs.
void CPaneAlbumDetails::UpdatePlayingList()
{
    MJCurrentPlaylistPtr pMJCurrentPlaylist = HostGetCurrentPlaylist(Core().m_pMJHost);
    if (!pMJCurrentPlaylist)
        return;
    const std::int32_t nPosition = PlaylistGetPosition(pMJCurrentPlaylist);
    const std::int32_t nCount = PlaylistGetCount(pMJCurrentPlaylist);

    {
        std::lock_guard<std::recursive_mutex> lock(Core().m_csPlaylist);
        // The position is checked against the count, so an empty playlist or a position of -1
        // gives a null file and no track is marked.
        MJFilePtr pPlaying = nPosition >= 0 && nPosition < nCount ? PlaylistGetFile(pMJCurrentPlaylist, nPosition)
                                                                  : MJFilePtr();
        const std::string strPlaying = pPlaying ? FileGetFilename(pPlaying) : std::string();
        for (int i = 0; i < m_plvwAlbumTracks->topLevelItemCount(); ++i) {
            QTreeWidgetItem* pItem = m_plvwAlbumTracks->topLevelItem(i);
            auto* pTrack = reinterpret_cast<CTrack*>(pItem->data(0, ROLE_TRACK).toULongLong());
            // Compared by file name, as two file objects for the same track needn't be the same
            // object. Empty names are excluded so that they can't match each other.
            const bool bPlaying = pPlaying && pTrack && !pTrack->m_strFilename.empty() && pTrack->m_pMJFile &&
                                  FileGetFilename(pTrack->m_pMJFile) == strPlaying;
            if (pItem->data(0, ROLE_ICON).toBool() != bPlaying) {
                pItem->setData(0, ROLE_ICON, bPlaying);
                pItem->setIcon(0, bPlaying ? SharedIconAt(PLAYING_ICON) : QIcon());
                // Scrolls only at the moment a row becomes the playing one; the user can scroll
                // away afterwards without being pulled back on the next tick.
                if (bPlaying)
                    m_plvwAlbumTracks->scrollToItem(pItem);
            }
        }
    }

    if (m_plvwPlayingNow->topLevelItemCount() != nCount) {
        std::lock_guard<std::recursive_mutex> lock(Core().m_csPlaylist);
        // The old value is restored instead of false, so a caller that had already silenced the
        // handlers keeps them silent.
        const bool bWasUpdating = m_bUpdating;
        m_bUpdating = true;
        m_plvwPlayingNow->setUpdatesEnabled(false);
        m_plvwPlayingNow->clear();
        // The row that carried the icon is gone with the others. Setting -1 makes the last block
        // below put the icon on the new row even when the position is the same as before.
        s_nPlayingRow = -1;
        QList<QTreeWidgetItem*> lstRows;
        for (std::int32_t i = 0; i < nCount; ++i) {
            MJFilePtr pFile = PlaylistGetFile(pMJCurrentPlaylist, i);
            auto* pItem = new QTreeWidgetItem;
            pItem->setText(0, QString::number(i + 1));
            pItem->setText(2, QString::fromStdString(FileGetDurationText(pFile)));
            pItem->setText(1, QString::fromStdString(FileGetName(pFile)));
            pItem->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
            pItem->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            lstRows.push_back(pItem);
        }
        m_plvwPlayingNow->addTopLevelItems(lstRows);
        if (nPosition >= 0 && nPosition < nCount)
            m_plvwPlayingNow->scrollToItem(m_plvwPlayingNow->topLevelItem(nPosition));
        m_plvwPlayingNow->setUpdatesEnabled(true);
        m_plvwPlayingNow->update();
        m_bUpdating = bWasUpdating;
    }

    // topLevelItem returns null for an index outside the list, so -1 needs no special case. After
    // a rebuild with position 4, the old row -1 gives nothing, row 4 gets the icon and 4 is
    // stored.
    if (s_nPlayingRow != nPosition) {
        if (QTreeWidgetItem* pOld = m_plvwPlayingNow->topLevelItem(s_nPlayingRow))
            pOld->setIcon(0, QIcon());
        if (QTreeWidgetItem* pNew = m_plvwPlayingNow->topLevelItem(nPosition))
            pNew->setIcon(0, SharedIconAt(PLAYING_ICON));
        s_nPlayingRow = nPosition;
    }
}
