/*
 * Shows albums as icons, tiles or a details table over one model and one selection. The rows stand
 * in m_dqAlbums: SetAlbums sorts and installs them, SortByColumn reorders them, both between the
 * model's begin and end notices. Painting drives the artwork: albums awaiting a picture stand in
 * m_setPending, arrivals take them out and redraw them, and once none is left AfterPaint notes a
 * complete screen and starts a due read-ahead. The views hand their mouse and key events to the
 * control, which emits them as signals.
 */
#include "views/AlbumListCtrl.h"

#include "database/Records.h"
#include "artwork/ArtworkLists.h"
#include "artwork/ArtworkService.h"
#include "views/PaneHost.h"
#include "core/SkinColoursQt.h"
#include "controls/Widgets.h"
#include "core/SkinColours.h"
#include "core/SleeveryCore.h"
#include "database/DatabaseViews.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QResizeEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace {

// Every live control, for the picture notifications (GUI thread only).
std::set<CAlbumListCtrl*>& LiveControls()
{
    static std::set<CAlbumListCtrl*> setControls;
    return setControls;
}

// The flag is a plain bool and does not count, so the first SetBusy(false) ends the busy state
// however often it was set. A caller has to clear it on each of its return paths, as SortByColumn
// does.
void SetBusy(bool bBusy)
{
    g_bListBusy = bBusy;
    UpdateBusyCursor();
}

// The icon / tile view and the details view: both tell the control about
// mouse moves, wheel turns and keys before handling them, and paint the
// empty message.
std::atomic<std::int64_t> g_nFirstCompleteScreen{0};

// Keeps the steady-clock time, in nanoseconds, of the first complete screen. Zero stands for "none
// yet", so later calls change nothing until ResetFirstCompleteScreenTime puts the zero back.
void NoteCompleteScreen()
{
    if (g_nFirstCompleteScreen.load(std::memory_order_relaxed))
        return;
    g_nFirstCompleteScreen = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
}

// A template because QListView and QTreeView need the same overrides but share no class of ours.
// Positions are handed over in viewport coordinates together with the viewport, and the control
// maps them to its own; only the wheel position is global.
template <class Base>
class CAlbumViewT : public Base {
public:
    explicit CAlbumViewT(CAlbumListCtrl* pCtrl) : Base(pCtrl), m_pCtrl(pCtrl)
    {
        // Without tracking, Qt sends move events only while a button is held, and ListMouseMove
        // would miss plain hovering.
        this->setMouseTracking(true);
        this->viewport()->setMouseTracking(true);
        // Qt then delivers every right press to mousePressEvent and makes no context menu event of
        // it, so RightClick comes from OnViewRightPress or the menu key alone.
        this->setContextMenuPolicy(Qt::PreventContextMenu);
    }

protected:
    void mouseMoveEvent(QMouseEvent* pEvent) override
    {
        m_pCtrl->OnViewMouseMove(this->viewport(), pEvent->position().toPoint());
        Base::mouseMoveEvent(pEvent);
    }
    void wheelEvent(QWheelEvent* pEvent) override
    {
        m_pCtrl->OnViewWheel(pEvent->globalPosition().toPoint(), pEvent->angleDelta().y());
        Base::wheelEvent(pEvent);
    }
    void keyPressEvent(QKeyEvent* pEvent) override
    {
        // True means the control has used the key, and the view must not act on it as well. All
        // other keys go on to the view's own navigation and selection.
        if (m_pCtrl->OnViewKeyDown(pEvent->key(), pEvent->modifiers())) {
            pEvent->accept();
            return;
        }
        Base::keyPressEvent(pEvent);
    }
    void mousePressEvent(QMouseEvent* pEvent) override
    {
        // The press selects first, as the right click expects.
        Base::mousePressEvent(pEvent);
        if (pEvent->button() == Qt::RightButton)
            m_pCtrl->OnViewRightPress(this->viewport(), pEvent->position().toPoint());
    }
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override
    {
        Base::mouseDoubleClickEvent(pEvent);
        if (pEvent->button() == Qt::LeftButton)
            m_pCtrl->OnViewDoubleClick(this->viewport(), pEvent->position().toPoint());
    }
    void resizeEvent(QResizeEvent* pEvent) override
    {
        Base::resizeEvent(pEvent);
        // The icons wrap to the new width now, not after the view's delay.
        if constexpr (std::is_same_v<Base, QListView>)
            this->doItemsLayout();
    }
    void paintEvent(QPaintEvent* pEvent) override
    {
        // With no rows the base class is not called at all, so PaintEmpty has to fill the
        // background itself. AfterPaint is skipped too, which means an empty list never counts as
        // a complete screen.
        if (this->model() && this->model()->rowCount() == 0) {
            QPainter dc(this->viewport());
            m_pCtrl->PaintEmpty(this->viewport(), dc);
            return;
        }
        Base::paintEvent(pEvent);
        // This comes after the base class has painted, so AfterPaint sees the pending set as this
        // paint left it.
        if (this->model())
            m_pCtrl->AfterPaint(this);
    }

private:
    CAlbumListCtrl* m_pCtrl;
};

using CAlbumIconView = CAlbumViewT<QListView>;
using CAlbumDetailsView = CAlbumViewT<QTreeView>;

} // namespace

// ---------------------------------------------------------------------------

std::int64_t FirstCompleteScreenTime()
{
    return g_nFirstCompleteScreen.load();
}

void ResetFirstCompleteScreenTime()
{
    g_nFirstCompleteScreen = 0;
}

// May be called from any thread that RunOnGuiThread accepts; the control set is walked on the GUI
// thread only. The album pointer is just compared with stored ones on this path, not read through.
// Null asks each control to check all of its pending albums.
void NotifyAlbumPictureArrived(CAlbum* pAlbum)
{
    RunOnGuiThread([pAlbum] {
        for (CAlbumListCtrl* pCtrl : LiveControls())
            pCtrl->PicturesArrived(pAlbum);
    });
}

void NotifyAlbumPicturesArrived()
{
    NotifyAlbumPictureArrived(nullptr);
}

// ScreenToCome stands left of the || on purpose: it also requests a repaint, so every control must
// be asked even after one has answered true. The other order would skip the rest.
bool AlbumListScreensToCome()
{
    bool bToCome = false;
    for (CAlbumListCtrl* pCtrl : LiveControls())
        bToCome = pCtrl->ScreenToCome() || bToCome;
    return bToCome;
}

CAlbumListCtrl::CAlbumListCtrl(QWidget* pParent, int nId) : QWidget(pParent), m_nId(nId)
{
    setObjectName(QStringLiteral("AlbumList%1").arg(nId));
    m_bCaptionCentred = Core().m_bIconCaptionCentred;

    m_pModel = new CAlbumListModel(m_dqAlbums, this, this);
    // The model gets the address of the control's set, so both work on the same pending albums.
    // The code here only takes albums out or clears the set.
    m_pModel->SetPendingSet(&m_setPending);
    m_pDelegate = new CAlbumListDelegate(this);

    auto* pIcon = new CAlbumIconView(this);
    pIcon->setObjectName(QStringLiteral("AlbumIcons"));
    // List mode with left-to-right flow and wrapping makes the grid; SetView later uses this same
    // widget for tiles, changing only the grid size. The delegate is set on this view alone, and
    // the details view keeps Qt's own.
    pIcon->setViewMode(QListView::ListMode);
    pIcon->setFlow(QListView::LeftToRight);
    pIcon->setWrapping(true);
    pIcon->setResizeMode(QListView::Adjust);
    pIcon->setMovement(QListView::Static);
    pIcon->setLayoutMode(QListView::SinglePass);
    pIcon->setUniformItemSizes(true);
    pIcon->setSelectionMode(QAbstractItemView::ExtendedSelection);
    pIcon->setSelectionBehavior(QAbstractItemView::SelectRows);
    pIcon->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pIcon->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    pIcon->setItemDelegate(m_pDelegate);
    pIcon->setModel(m_pModel);
    m_pIconView = pIcon;

    auto* pDetails = new CAlbumDetailsView(this);
    pDetails->setObjectName(QStringLiteral("AlbumDetails"));
    pDetails->setRootIsDecorated(false);
    pDetails->setItemsExpandable(false);
    pDetails->setUniformRowHeights(true);
    pDetails->setAllColumnsShowFocus(true);
    pDetails->setSelectionMode(QAbstractItemView::ExtendedSelection);
    pDetails->setSelectionBehavior(QAbstractItemView::SelectRows);
    pDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt's built-in sorting stays off because the order lives in m_dqAlbums: a click on a heading
    // goes through sectionClicked to SortByColumn.
    pDetails->setSortingEnabled(false);
    pDetails->setIconSize(QSize(16, 16));
    pDetails->setTextElideMode(Qt::ElideRight);
    pDetails->setModel(m_pModel);
    pDetails->header()->setSectionsClickable(true);
    pDetails->header()->setSectionsMovable(false);
    pDetails->header()->setStretchLastSection(false);
    pDetails->header()->setSortIndicatorShown(false);
    m_pDetailsView = pDetails;

    // One selection model for both views.
    QItemSelectionModel* pOldIcon = m_pIconView->selectionModel();
    // Each view made its own selection model in setModel, and setSelectionModel does not delete
    // the one it replaces. They are deleted only after both views have the shared one, so no view
    // is left pointing at a deleted model.
    QItemSelectionModel* pOldDetails = m_pDetailsView->selectionModel();
    m_pSelection = new QItemSelectionModel(m_pModel, this);
    m_pIconView->setSelectionModel(m_pSelection);
    m_pDetailsView->setSelectionModel(m_pSelection);
    delete pOldIcon;
    delete pOldDetails;

    connect(m_pSelection, &QItemSelectionModel::selectionChanged, this, &CAlbumListCtrl::OnSelectionChanged);
    connect(m_pSelection, &QItemSelectionModel::currentChanged, this,
            [this] { ReadAhead(CurrentView(), true); });
    // The list named by the signal is ignored: an arrival for any picture size takes the album out
    // of the pending set and redraws it.
    connect(&ArtworkService::Instance(), &ArtworkService::Arrived, this,
            [this](std::int32_t lAlbumId, ArtworkList) { OnPictureArrived(lAlbumId); });
    // Pictures are asked for two screens ahead of the scroll, so the screen
    // they are on shows whole.
    for (QAbstractItemView* pView : {static_cast<QAbstractItemView*>(m_pIconView),
                                     static_cast<QAbstractItemView*>(m_pDetailsView)}) {
        // The last scroll value of this view, one per view, held by the connected lambda so that
        // it lasts between calls. A value equal to the last one counts as scrolling down.
        auto pLast = std::make_shared<int>(0);
        connect(pView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, pView, pLast](int nValue) {
            const bool bDown = nValue >= *pLast;
            *pLast = nValue;
            ReadAhead(pView, bDown);
        });
    }
    connect(m_pDetailsView->header(), &QHeaderView::sectionClicked, this,
            [this](int nSection) { SortByColumn(nSection); });

    m_pStack = new QStackedLayout(this);
    m_pStack->setContentsMargins(0, 0, 0, 0);
    m_pStack->addWidget(m_pIconView);
    m_pStack->addWidget(m_pDetailsView);
    m_pStack->setCurrentWidget(m_pIconView);
    setFocusProxy(m_pIconView);
    setFocusPolicy(Qt::StrongFocus);

    // Icon view until SetView says otherwise.
    m_bIconView = true;
    // Relies on m_bIconView being true already: otherwise the cell size would be computed but no
    // grid laid out.
    SetIconCaptionHeight(m_nCaptionHeight);
    LiveControls().insert(this);
}

CAlbumListCtrl::~CAlbumListCtrl()
{
    // Notifications walk the set when they run, not when they are posted, so one still waiting in
    // the event queue no longer reaches this control.
    LiveControls().erase(this);
}

QFont CAlbumListCtrl::ListFont() const
{
    const QFont* pFont = PaneHost().ListFont();
    return pFont ? *pFont : font();
}

QFont CAlbumListCtrl::ListBoldFont() const
{
    // The pane's bold font wins; without one, the list font is copied and made bold, so the shared
    // font itself stays unchanged.
    if (const QFont* pFont = PaneHost().ListBoldFont())
        return *pFont;
    QFont fnt = ListFont();
    fnt.setBold(true);
    return fnt;
}

void CAlbumListCtrl::InitColumns()
{
    QHeaderView* pHeader = m_pDetailsView->header();
    const QFont fnt = ListFont();
    m_pIconView->setFont(fnt);
    m_pDetailsView->setFont(fnt);
    for (int i = 0; i < ALBUM_LIST_COLUMNS; ++i) {
        const int nWidth = g_aAlbumListColumns[i].nWidth;
        // A width of zero or less in the column table means "as wide as the heading needs".
        pHeader->resizeSection(i, nWidth > 0 ? nWidth : pHeader->sectionSizeHint(i));
    }
    SetIconCaptionHeight(Core().m_nIconCaptionHeight);
    SetTileWidth(Core().m_nTileWidth);
    // The model now reports no rows, while m_dqAlbums keeps its content. The pending set is
    // cleared because no row is left to wait for a picture.
    m_pModel->BeginReset();
    m_pModel->EndReset(0);
    m_setPending.clear();
}

AlbumListGeometry CAlbumListCtrl::Geometry() const
{
    AlbumListGeometry geo;
    // The size of the large image list counts when there is one; until then it is derived from the
    // artwork settings, so the cells have a size from the start.
    geo.sizeThumb = GetArtworkImageSize(ArtworkList::Large);
    if (geo.sizeThumb.isEmpty())
        geo.sizeThumb = LargeImageSizeFor(ArtworkSettings());
    geo.nCaptionHeight = m_nCaptionHeight;
    geo.nTileWidth = m_nTileWidth;
    return geo;
}

// The details view has no grid, so it answers with an invalid QSize, which callers can tell by
// isValid().
QSize CAlbumListCtrl::ItemSpacing() const
{
    if (m_bTileView)
        return Geometry().TileSpacing();
    if (m_bIconView)
        return Geometry().IconSpacing();
    return QSize();
}

// Shared by icons and tiles, which are one widget with different grid sizes. The mode comes from
// the argument, but the callers check their mode flag first, so the flags have to be right before
// they call.
void CAlbumListCtrl::ApplyGridLayout(bool bTiles)
{
    m_pModel->SetDecorate(false);
    m_pIconView->setGridSize(bTiles ? Geometry().TileSpacing() : Geometry().IconSpacing());
    // A new item size: the uniform-size cache and the layout start again.
    m_pIconView->setUniformItemSizes(false);
    m_pIconView->setUniformItemSizes(true);
    m_pIconView->doItemsLayout();
    m_pIconView->viewport()->update();
}

// The height and the cell size are stored in every view, but the grid is laid out only in icon
// view. A change made while another view is up takes effect when SetView calls this again with the
// stored height.
void CAlbumListCtrl::SetIconCaptionHeight(int nHeight)
{
    m_nCaptionHeight = nHeight;
    const QSize cell = Geometry().IconCell();
    m_nCellWidth = cell.width();
    m_nCellHeight = cell.height();
    if (m_bIconView)
        ApplyGridLayout(false);
}

void CAlbumListCtrl::SetTileWidth(int nWidth)
{
    m_nTileWidth = nWidth;
    if (m_bTileView)
        ApplyGridLayout(true);
}

void CAlbumListCtrl::SetCaptionCentred(bool bCentred)
{
    m_bCaptionCentred = bCentred;
    // Only the painting of the caption changes, not the cell size, so no new layout is needed.
    if (m_bIconView)
        m_pIconView->viewport()->repaint();
}

void CAlbumListCtrl::SetFixedCaption(bool bFixed, const std::string& strCaption)
{
    m_bFixedCaption = bFixed;
    m_strFixedCaption = strCaption;
    m_pIconView->viewport()->update();
}

// Codes 2 and LVV_TILE both give tiles, LVV_ICON gives icons and any other code gives details. The
// three flags are set before SetIconCaptionHeight or SetTileWidth is called, since those lay out
// the grid only when their flag is on.
void CAlbumListCtrl::SetView(int nCode)
{
    // Asked before the flags change, because CurrentView() then names the new view and the old
    // one's focus would be missed.
    const bool bHadFocus = ListHasFocus();
    // While this is set AfterPaint does nothing, so a paint in the middle of the switch is neither
    // reported as a screen nor noted as complete.
    m_bSuspendDraw = true;
    PaneHost().SetViewButtons(nCode);
    m_bIconView = nCode == LVV_ICON;
    m_bTileView = nCode == 2 || nCode == LVV_TILE;
    m_bDetailsView = !m_bIconView && !m_bTileView;
    if (m_bIconView) {
        SetIconCaptionHeight(m_nCaptionHeight);
    } else if (m_bTileView) {
        SetTileWidth(m_nTileWidth);
    } else {
        m_pModel->SetDecorate(true);
    }
    QAbstractItemView* pView = CurrentView();
    m_pStack->setCurrentWidget(pView);
    setFocusProxy(pView);
    if (bHadFocus)
        pView->setFocus();
    m_bSuspendDraw = false;
    pView->viewport()->update();
    // The selection is shared and outlives the switch, but each view has its own scroll position,
    // so the first selected row is brought into sight in the new one.
    const int nFirst = GetFirstSelected();
    if (nFirst >= 0)
        EnsureVisible(nFirst);
}

int CAlbumListCtrl::GetView() const
{
    if (m_bTileView)
        return LVV_TILE;
    return m_bIconView ? LVV_ICON : LVV_DETAILS;
}

std::pair<int, int> CAlbumListCtrl::ShownRows(QAbstractItemView* pView) const
{
    // Rows run top to bottom in both views (the icons wrap line by line),
    // so the first and last row on screen are found by halving; a corner of
    // the viewport may fall between items or beside the last one.
    const QRect rc = pView->viewport()->rect();
    // The pair {-1, -1} stands for "no row on screen"; callers test nFirst < 0 before using either
    // number.
    const int nCount = GetItemCount();
    if (rc.isEmpty() || nCount == 0)
        return {-1, -1};
    auto rectOf = [&](int nRow) { return pView->visualRect(m_pModel->index(nRow, 0)); };
    // Finds the first row for which fnPast holds, or nCount if there is none. It works only when
    // fnPast is false up to some row and true from there on, which holds for tops and bottoms
    // growing with the row number. It asks for few rectangles even in a long list.
    auto firstWhere = [&](const std::function<bool(int)>& fnPast) {
        int nLo = 0, nHi = nCount;
        while (nLo < nHi) {
            const int nMid = nLo + (nHi - nLo) / 2;
            if (fnPast(nMid))
                nHi = nMid;
            else
                nLo = nMid + 1;
        }
        return nLo;
    };
    // Example: four icons per line, rectangles 100 high, viewport 0 to 249, scrolled by 150. Rows
    // 0-3 end at -51 and rows 4-7 at 49, so nFirst is 4. The line of rows 16-19 is the first to
    // start below 249, at 250, so nLast is 15.
    const int nFirst = firstWhere([&](int r) { return rectOf(r).bottom() >= rc.top(); });
    if (nFirst >= nCount || rectOf(nFirst).top() > rc.bottom())
        return {-1, -1};
    const int nLast = firstWhere([&](int r) { return rectOf(r).top() > rc.bottom(); }) - 1;
    return {nFirst, std::max(nFirst, nLast)};
}

// The picture size must match the view, since ReadAhead uses it both to cancel old requests and to
// make new ones.
ArtworkList CAlbumListCtrl::PaintedList() const
{
    return m_bDetailsView ? ArtworkList::Small : m_bTileView ? ArtworkList::Medium : ArtworkList::Large;
}

// Asks for the pictures just beyond the screen and cancels those no longer near it. Only the
// current view counts, as the hidden one's scroll bar may move too. The cache of composed pictures
// is set to three pages plus the rows asked for: with 10 rows a page and 20 ahead, 50.
void CAlbumListCtrl::ReadAhead(QAbstractItemView* pView, bool bDown)
{
    if (pView != CurrentView())
        return;
    const auto [nFirst, nLast] = ShownRows(pView);
    if (nFirst < 0)
        return;
    const int nCount = GetItemCount();
    // Example: rows 20 to 29 of 45 are on screen, so nPage is 10. Scrolling down asks for 30 to
    // 44, cut at the last row; scrolling up asks for 0 to 19. At either end of the list nFrom
    // exceeds nTo and nothing is added.
    const int nPage = nLast - nFirst + 1;
    // Two screens in the scroll direction, nothing further.
    const int nFrom = bDown ? nLast + 1 : std::max(0, nFirst - 2 * nPage);
    const int nTo = bDown ? std::min(nCount - 1, nLast + 2 * nPage) : nFirst - 1;
    std::vector<int> vecRows;
    for (int r = nFrom; r <= nTo; ++r)
        vecRows.push_back(r);
    // And the screen round the current item when it is off the screen.
    if (const QModelIndex current = m_pSelection->currentIndex();
        current.isValid() && (current.row() < nFirst || current.row() > nLast))
        for (int r = std::max(0, current.row() - nPage / 2); r <= std::min(nCount - 1, current.row() + nPage / 2); ++r)
            vecRows.push_back(r);
    // The rows round the current item may overlap the rows ahead, so an id can occur twice here,
    // while setNear holds each album once.
    std::vector<std::int32_t> vecIds;
    std::unordered_set<CAlbum*> setNear;
    for (int r : vecRows)
        if (CAlbum* pAlbum = GetAlbumAt(r)) {
            vecIds.push_back(pAlbum->m_lId);
            setNear.insert(pAlbum);
        }
    // The rows on screen are not asked for here, but they belong to setNear so that their open
    // requests are not cancelled below.
    for (int r = nFirst; r <= nLast; ++r)
        setNear.insert(GetAlbumAt(r));
    // A picture asked for that is now out of that reach is not wanted.
    const ArtworkList list = PaintedList();
    // The id is read through the stored pointer, so albums in the pending set must still exist.
    // The loop has no step of its own because erase already returns the next position.
    for (auto it = m_setPending.begin(); it != m_setPending.end();) {
        if (setNear.count(*it)) {
            ++it;
            continue;
        }
        ArtworkService::Instance().Cancel((*it)->m_lId, list);
        it = m_setPending.erase(it);
    }
    // The pictures of the list this view paints are composed ahead as well.
    SetComposedCapacity(3 * static_cast<std::size_t>(nPage) + vecIds.size());
    if (!vecIds.empty())
        ArtworkService::Instance().ReadAhead(vecIds, list);
}

void CAlbumListCtrl::AfterPaint(QAbstractItemView* pView)
{
    if (pView != CurrentView() || !isVisible() || m_bSuspendDraw)
        return;
    // Each artwork run is reported once per control: m_nScreenRun holds the last one reported, and
    // run 0 means there is none. The ids on screen go to ArtworkScreenShown, and a read-ahead
    // becomes due.
    if (const std::uint64_t nRun = ArtworkScreenRun(); nRun && nRun != m_nScreenRun && GetItemCount() > 0) {
        const auto [nFirst, nLast] = ShownRows(pView);
        if (nFirst >= 0) {
            // Set only when rows were really on screen; otherwise the run stays open and the next
            // paint tries again.
            m_nScreenRun = nRun;
            std::vector<std::int32_t> vecIds;
            for (int r = nFirst; r <= nLast; ++r)
                if (const CAlbum* pAlbum = GetAlbumAt(r))
                    vecIds.push_back(pAlbum->m_lId);
            ArtworkScreenShown(nRun, vecIds);
            m_bReadAheadDue = true;
        }
    }
    // Some picture is still awaited. Its arrival redraws the album, which leads back here, so the
    // steps below wait for the paint that finds the set empty.
    if (!m_setPending.empty())
        return;
    NoteCompleteScreen();
    // The exchange takes the due mark and clears it in one step, so a reported run starts one
    // read-ahead and not one for every repaint.
    if (std::exchange(m_bReadAheadDue, false))
        ReadAhead(pView, true);
}

// True promises that a paint will come and report the current run, and the update below brings it
// about. The tests therefore follow those of AfterPaint: a control that would not paint, or has no
// rows, must answer false, or a caller would wait in vain.
bool CAlbumListCtrl::ScreenToCome()
{
    const std::uint64_t nRun = ArtworkScreenRun();
    QAbstractItemView* pView = CurrentView();
    // A minimized window paints nothing until it is shown again; its
    // pictures are asked for as it paints then.
    if (!nRun || nRun == m_nScreenRun || !isVisible() || window()->isMinimized() || GetItemCount() == 0
        || pView->viewport()->rect().isEmpty())
        return false;
    pView->viewport()->update();
    return true;
}

// Looks for the album by id among the pending ones; an id nobody waits for is ignored. Erasing
// inside the loop is possible only because the function returns at once, before the invalid
// iterator is used again.
void CAlbumListCtrl::OnPictureArrived(std::int32_t lAlbumId)
{
    for (CAlbum* pAlbum : m_setPending)
        if (pAlbum->m_lId == lAlbumId) {
            m_setPending.erase(pAlbum);
            RedrawAlbum(pAlbum);
            return;
        }
}

QAbstractItemView* CAlbumListCtrl::CurrentView() const
{
    if (m_bDetailsView)
        return m_pDetailsView;
    return m_pIconView;
}

bool CAlbumListCtrl::ListHasFocus() const
{
    const QAbstractItemView* pView = CurrentView();
    // Both are asked because the focus may sit on the scroll area itself or on its viewport.
    return pView->hasFocus() || pView->viewport()->hasFocus();
}

void CAlbumListCtrl::FocusList()
{
    CurrentView()->setFocus();
}

QStringList CAlbumListCtrl::ColumnHeadings() const
{
    QStringList lst;
    for (int i = 0; i < ALBUM_LIST_COLUMNS; ++i)
        lst << QString::fromLatin1(g_aAlbumListColumns[i].szHeading);
    return lst;
}

// ---------------------------------------------------------------------------
// Items

namespace {

// A run of rows that one list has and the other lacks.
struct RowRun {
    std::size_t nFirst;  // in the longer list
    std::size_t nCount;
};

// The runs by which the longer list exceeds the shorter, when the shorter
// is the longer with rows left out (same order) and the runs are few.
bool FewRunsApart(const std::deque<CAlbum*>& dqLong, const std::deque<CAlbum*>& dqShort, std::vector<RowRun>& vecRuns)
{
    // Example: long list A B C D E F, short list A D F. B opens run {1, 1}, C lengthens it to {1,
    // 2}, D matches, E opens {4, 1} and F matches, so the runs are {1, 2} and {4, 1}. Beyond 16
    // runs the answer is false and the caller resets the whole list.
    constexpr std::size_t MAX_RUNS = 16;
    vecRuns.clear();
    std::size_t j = 0;
    for (std::size_t i = 0; i < dqLong.size(); ++i) {
        if (j < dqShort.size() && dqLong[i] == dqShort[j]) {
            ++j;
            continue;
        }
        if (!vecRuns.empty() && vecRuns.back().nFirst + vecRuns.back().nCount == i) {
            ++vecRuns.back().nCount;
        } else {
            if (vecRuns.size() == MAX_RUNS)
                return false;
            vecRuns.push_back({i, 1});
        }
    }
    // Only when every row of the short list was met in order is it the long one with rows left
    // out. A foreign or misplaced album stops j before the end.
    return j == dqShort.size();
}

} // namespace

// Turns the present rows into dqSorted by removing or inserting runs. False means nothing was
// changed and the caller must reset. Equal sizes are refused because rows then cannot merely be
// missing on one side; a row count that differs from m_dqAlbums, as after ClearItems, is refused
// because the model and the deque are out of step.
bool CAlbumListCtrl::MoveRowsTo(const std::deque<CAlbum*>& dqSorted)
{
    if (static_cast<std::size_t>(GetItemCount()) != m_dqAlbums.size() || dqSorted.size() == m_dqAlbums.size() ||
        m_dqAlbums.empty() || dqSorted.empty())
        return false;
    std::vector<RowRun> vecRuns;
    if (dqSorted.size() < m_dqAlbums.size()) {
        if (!FewRunsApart(m_dqAlbums, dqSorted, vecRuns))
            return false;
        // From the last run, so the earlier rows keep their numbers.
        for (auto it = vecRuns.rbegin(); it != vecRuns.rend(); ++it) {
            const int nFirst = static_cast<int>(it->nFirst);
            // The last row is inclusive, hence the -1. The deque changes strictly between
            // BeginRemove and EndRemove, as Qt requires of a model. For runs {1, 2} and {4, 1} row
            // 4 goes first, then rows 1 to 2.
            m_pModel->BeginRemove(nFirst, nFirst + static_cast<int>(it->nCount) - 1);
            const auto itFirst = m_dqAlbums.begin() + static_cast<std::ptrdiff_t>(it->nFirst);
            m_dqAlbums.erase(itFirst, itFirst + static_cast<std::ptrdiff_t>(it->nCount));
            m_pModel->EndRemove(static_cast<int>(m_dqAlbums.size()));
        }
        return true;
    }
    if (!FewRunsApart(dqSorted, m_dqAlbums, vecRuns))
        return false;
    // Insertion runs from the front, since nFirst counts in the finished list: with the earlier
    // runs in place it is also the right position here. From A D F, inserting B C at 1 gives A B C
    // D F, and E then fits at 4.
    for (const RowRun& run : vecRuns) {
        const int nFirst = static_cast<int>(run.nFirst);
        m_pModel->BeginInsert(nFirst, nFirst + static_cast<int>(run.nCount) - 1);
        const auto itFrom = dqSorted.begin() + static_cast<std::ptrdiff_t>(run.nFirst);
        m_dqAlbums.insert(m_dqAlbums.begin() + static_cast<std::ptrdiff_t>(run.nFirst), itFrom,
                          itFrom + static_cast<std::ptrdiff_t>(run.nCount));
        m_pModel->EndInsert(static_cast<int>(m_dqAlbums.size()));
    }
    return true;
}

// Works on a sorted copy, so the caller's order is untouched. Whichever way the rows change, the
// outcome is the same: the first album is current, it alone is selected, and the list is scrolled
// to it.
void CAlbumListCtrl::SetAlbums(const std::deque<CAlbum*>& dqAlbums)
{
    std::deque<CAlbum*> dqSorted = dqAlbums;
    if (dqSorted.size() > 1)
        SortAlbums(dqSorted, m_nSortColumn, IsNumericColumn(m_nSortColumn), m_bSortAscending);
    // A search that adds or takes a few runs of albums moves just those
    // rows; the view keeps its layout of the others.
    if (MoveRowsTo(dqSorted)) {
        // Moved rows keep their selection, unlike a reset, so it is cleared here to make both ways
        // end alike.
        m_pSelection->clearSelection();
    } else {
        m_pModel->BeginReset();
        m_dqAlbums = std::move(dqSorted);
        m_setPending.clear();
        m_pModel->EndReset(static_cast<int>(m_dqAlbums.size()));
    }
    if (!m_dqAlbums.empty()) {
        const QModelIndex index = m_pModel->index(0, 0);
        // NoUpdate moves only the current index, the start for keyboard moves; SelectItem then
        // does the selecting.
        m_pSelection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        SelectItem(0, true);
    }
}

void CAlbumListCtrl::SetAlbums(const std::vector<CAlbum*>& vecAlbums)
{
    SetAlbums(std::deque<CAlbum*>(vecAlbums.begin(), vecAlbums.end()));
}

// Checked against m_dqAlbums and not against the model's row count. The -1 that FindAlbum or
// GetFirstSelected gives for "none" raises an exception here, so callers must test for it first.
CAlbum* CAlbumListCtrl::GetAlbumAt(int nIndex) const
{
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_dqAlbums.size())
        throw std::out_of_range("invalid deque<T> subscript");
    return m_dqAlbums[static_cast<std::size_t>(nIndex)];
}

int CAlbumListCtrl::FindAlbum(const CAlbum* pAlbum) const
{
    auto it = std::find(m_dqAlbums.begin(), m_dqAlbums.end(), pAlbum);
    return it == m_dqAlbums.end() ? -1 : static_cast<int>(it - m_dqAlbums.begin());
}

std::vector<int> CAlbumListCtrl::SelectedRows() const
{
    std::vector<int> vecRows;
    const int nCount = GetItemCount();
    for (const QItemSelectionRange& range : m_pSelection->selection()) {
        for (int r = range.top(); r <= range.bottom(); ++r)
            if (r < nCount)
                vecRows.push_back(r);
    }
    // Selection ranges come in no fixed order and may overlap, so the rows are sorted and made
    // unique. GetFirstSelected relies on this for the topmost row.
    std::sort(vecRows.begin(), vecRows.end());
    vecRows.erase(std::unique(vecRows.begin(), vecRows.end()), vecRows.end());
    return vecRows;
}

int CAlbumListCtrl::GetSelectedAlbums(std::deque<CAlbum*>& dqOut) const
{
    dqOut.clear();
    for (int r : SelectedRows())
        dqOut.push_back(GetAlbumAt(r));
    return static_cast<int>(dqOut.size());
}

int CAlbumListCtrl::GetFirstSelected() const
{
    const std::vector<int> vecRows = SelectedRows();
    return vecRows.empty() ? -1 : vecRows.front();
}

int CAlbumListCtrl::GetSelectedCount() const
{
    return static_cast<int>(SelectedRows().size());
}

// Expects ascending rows. Neighbours are joined into one range across all columns: 2, 3, 4, 7
// becomes 2-4 and 7-7. All ranges go to the selection model in one call, and they are added to the
// selection without clearing it.
void CAlbumListCtrl::SelectRows(const std::vector<int>& vecRows)
{
    QItemSelection sel;
    std::size_t i = 0;
    while (i < vecRows.size()) {
        std::size_t j = i;
        while (j + 1 < vecRows.size() && vecRows[j + 1] == vecRows[j] + 1)
            ++j;
        sel.select(m_pModel->index(vecRows[i], 0), m_pModel->index(vecRows[j], ALBUM_LIST_COLUMNS - 1));
        i = j + 1;
    }
    if (!sel.isEmpty())
        m_pSelection->select(sel, QItemSelectionModel::Select);
}

void CAlbumListCtrl::SelectItem(int nIndex, bool bScroll)
{
    if (nIndex < 0 || nIndex >= GetItemCount())
        return;
    SelectRows({nIndex});
    if (bScroll)
        EnsureVisible(nIndex);
}

void CAlbumListCtrl::ClearSelection()
{
    m_pSelection->clearSelection();
}

// Makes the model report no rows but leaves m_dqAlbums filled. The sort column and direction are
// kept as well; only the arrow in the header is hidden, so the next SetAlbums still sorts as
// before.
void CAlbumListCtrl::ClearItems()
{
    setUpdatesEnabled(false);
    m_pModel->BeginReset();
    m_setPending.clear();
    m_pModel->EndReset(0);
    m_bSortShown = false;
    UpdateSortIndicator();
    setUpdatesEnabled(true);
    update();
}

void CAlbumListCtrl::RefreshImageLists()
{
    // The lists may have a new thumbnail size: the cells follow it.
    m_setPending.clear();
    // In icon view this lays out the grid anew. In tile view it only updates the stored cell size,
    // which is why SetTileWidth has to follow.
    SetIconCaptionHeight(m_nCaptionHeight);
    if (m_bTileView)
        SetTileWidth(m_nTileWidth);
    CurrentView()->viewport()->update();
}

void CAlbumListCtrl::EnsureVisible(int nIndex)
{
    if (nIndex < 0 || nIndex >= GetItemCount())
        return;
    if (nIndex == 0 && !m_bDetailsView) {
        // The first icon is at the origin of the flow: no need to lay out
        // every item (as scrollTo would) to find it.
        m_pIconView->verticalScrollBar()->setValue(m_pIconView->verticalScrollBar()->minimum());
        m_pIconView->horizontalScrollBar()->setValue(m_pIconView->horizontalScrollBar()->minimum());
        return;
    }
    CurrentView()->scrollTo(m_pModel->index(nIndex, 0));
}

// Takes a point in the control's coordinates and gives the row or -1. In the grid views indexAt
// also finds the item for points in the spacing round it, so the point must lie in the cell
// rectangle as well.
int CAlbumListCtrl::HitTest(QPoint ptClient) const
{
    QAbstractItemView* pView = CurrentView();
    const QPoint pt = pView->viewport()->mapFrom(this, ptClient);
    if (!pView->viewport()->rect().contains(pt))
        return -1;
    const QModelIndex index = pView->indexAt(pt);
    if (!index.isValid())
        return -1;
    if (!m_bDetailsView && !CAlbumListDelegate::CellRect(pView->visualRect(index), index).contains(pt))
        return -1;
    return index.row();
}

QRect CAlbumListCtrl::GetItemRect(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetItemCount())
        return QRect();
    QAbstractItemView* pView = CurrentView();
    QRect rc;
    if (m_bDetailsView) {
        // First and last column together give the whole row. The result may reach beyond the
        // viewport when the columns are wider than it or the row is scrolled off.
        const QRect rcFirst = pView->visualRect(m_pModel->index(nIndex, 0));
        const QRect rcLast = pView->visualRect(m_pModel->index(nIndex, ALBUM_LIST_COLUMNS - 1));
        rc = rcFirst.united(rcLast);
    } else {
        const QModelIndex index = m_pModel->index(nIndex, 0);
        rc = CAlbumListDelegate::CellRect(pView->visualRect(index), index);
    }
    if (rc.isEmpty())
        return QRect();
    return QRect(pView->viewport()->mapTo(this, rc.topLeft()), rc.size());
}

void CAlbumListCtrl::RedrawAlbum(const CAlbum* pAlbum)
{
    const int nIndex = FindAlbum(pAlbum);
    // The row is also checked against the model's count, since the deque can still hold albums
    // that the model no longer shows.
    if (nIndex >= 0 && nIndex < GetItemCount())
        CurrentView()->update(m_pModel->index(nIndex, 0));
}

void CAlbumListCtrl::PicturesArrived(CAlbum* pAlbum)
{
    if (m_setPending.empty())
        return;
    if (pAlbum) {
        // An album that was not pending is not redrawn: its erase returns 0.
        if (m_setPending.erase(pAlbum))
            RedrawAlbum(pAlbum);
        return;
    }
    // Every album whose picture is in by now.
    std::vector<CAlbum*> vecArrived;
    // The arrived albums are collected first and erased afterwards, because erasing from the set
    // while walking it would invalidate the loop's iterator.
    for (CAlbum* p : m_setPending)
        if (p->m_nImageIndex >= 0)
            vecArrived.push_back(p);
    for (CAlbum* p : vecArrived) {
        m_setPending.erase(p);
        RedrawAlbum(p);
    }
}

// ---------------------------------------------------------------------------
// Sorting

void CAlbumListCtrl::UpdateSortIndicator()
{
    QHeaderView* pHeader = m_pDetailsView->header();
    pHeader->setSortIndicatorShown(m_bSortShown);
    if (m_bSortShown)
        pHeader->setSortIndicator(m_nSortColumn, m_bSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Reorders the deque alone and tells nobody. The caller has to put it between the model's two
// layout signals, or the views keep showing the old order.
void CAlbumListCtrl::SortList()
{
    SortAlbums(m_dqAlbums, m_nSortColumn, IsNumericColumn(m_nSortColumn), m_bSortAscending);
}

void CAlbumListCtrl::SortByColumn(int nColumn)
{
    if (nColumn < 0 || nColumn >= ALBUM_LIST_COLUMNS)
        return;
    // A second click on the same column turns the direction round; any other column starts
    // ascending.
    m_bSortAscending = nColumn == m_nSortColumn ? !m_bSortAscending : true;
    m_nSortColumn = nColumn;
    SetBusy(true);
    m_bSortShown = true;
    UpdateSortIndicator();
    const int nCount = GetItemCount();
    // Fewer than two rows need no sorting, but column, direction and arrow have changed already
    // and apply to the next SetAlbums.
    if (nCount < 2) {
        SetBusy(false);
        return;
    }

    // The selection is remembered by album and not by row, as the sort gives the rows new numbers.
    // It is cleared before the layout signals, so Qt has no selected rows to carry over.
    std::unordered_set<const CAlbum*> setSelected;
    for (int r : SelectedRows())
        setSelected.insert(m_dqAlbums[static_cast<std::size_t>(r)]);
    m_pSelection->clearSelection();

    emit m_pModel->layoutAboutToBeChanged();
    SortList();
    emit m_pModel->layoutChanged();

    std::vector<int> vecRows;
    // Stops once all remembered albums are found. Walking upwards gives the ascending rows that
    // SelectRows needs, and makes the front one the topmost to scroll to.
    for (int r = 0; r < nCount && vecRows.size() < setSelected.size(); ++r)
        if (setSelected.count(m_dqAlbums[static_cast<std::size_t>(r)]))
            vecRows.push_back(r);
    SelectRows(vecRows);

    CurrentView()->viewport()->update();
    if (!vecRows.empty())
        EnsureVisible(vecRows.front());
    SetBusy(false);
}

// ---------------------------------------------------------------------------
// Notifications

void CAlbumListCtrl::OnSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    // Reports the lowest of the newly selected rows, so selecting many at once emits one signal. A
    // change that only deselects leaves nLast at -1 and emits nothing.
    int nLast = -1;
    for (const QItemSelectionRange& range : selected)
        nLast = std::max(nLast, range.bottom());
    if (nLast >= 0 && nLast < GetItemCount())
        emit ItemSelected(nLast);
}

void CAlbumListCtrl::OnViewMouseMove(QWidget* pViewport, QPoint pt)
{
    emit ListMouseMove(pViewport->mapTo(this, pt));
}

void CAlbumListCtrl::OnViewWheel(QPoint ptGlobal, int nDelta)
{
    emit ListMouseWheel(ptGlobal, nDelta);
}

// Example: an item of 200 by 150 gives the point 170, 120 from its corner. A row of 600 by 20
// gives 570, 0, as 20 - 30 is raised to 0. The inner max keeps the upper bound from falling below
// 0 for an empty rectangle, which std::clamp does not allow.
QPoint CAlbumListCtrl::MenuKeyPoint(const QRect& rcItem)
{
    // 30 pixels in from the bottom right corner, but never outside the item:
    // a details row is shorter than that.
    return rcItem.topLeft() + QPoint(std::clamp(rcItem.width() - 30, 0, std::max(0, rcItem.width() - 1)),
                                     std::clamp(rcItem.height() - 30, 0, std::max(0, rcItem.height() - 1)));
}

bool IsMenuKey(int nKey, Qt::KeyboardModifiers mods)
{
    return nKey == Qt::Key_Menu || (nKey == Qt::Key_F10 && (mods & Qt::ShiftModifier));
}

bool IsEnterKey(int nKey)
{
    return nKey == Qt::Key_Return || nKey == Qt::Key_Enter;
}

bool CAlbumListCtrl::OnViewKeyDown(int nKey, Qt::KeyboardModifiers mods)
{
    // Sent for every key, before it is known whether the control will use it.
    emit ListKeyDown(nKey);
    const bool bMenu = IsMenuKey(nKey, mods);
    if (!bMenu && !IsEnterKey(nKey))
        return false;
    const int nFirst = GetFirstSelected();
    // Enter and the menu key count as used even with nothing selected, so the view does not react
    // to them either.
    if (nFirst < 0)
        return true;
    if (!bMenu) {
        emit PlayKey((mods & Qt::ControlModifier) != 0);
        return true;
    }
    // Scrolls first, because the rectangle taken below depends on the scroll position.
    EnsureVisible(nFirst);
    // The part of the item on screen: a details row may be wider.
    const QWidget* pViewport = CurrentView()->viewport();
    const QRect rcVisible(pViewport->mapTo(this, QPoint(0, 0)), pViewport->size());
    // Example: a row 900 wide in a viewport 500 wide is cut to 500, so the point lies 470 from the
    // left and not at 870, off the screen.
    const QPoint pt = MenuKeyPoint(GetItemRect(nFirst).intersected(rcVisible));
    // The cursor moves to the menu point before the signal, so a handler that asks for the cursor
    // position finds the same place as the one it is given.
    QCursor::setPos(mapToGlobal(pt));
    emit RightClick(pt);
    return true;
}

void CAlbumListCtrl::OnViewRightPress(QWidget* pViewport, QPoint pt)
{
    emit RightClick(pViewport->mapTo(this, pt));
}

void CAlbumListCtrl::OnViewDoubleClick(QWidget* pViewport, QPoint pt)
{
    emit DoubleClick(pViewport->mapTo(this, pt));
}

void CAlbumListCtrl::PaintEmpty(QWidget* pViewport, QPainter& dc)
{
    const QRect rc = pViewport->rect();
    dc.fillRect(rc, pViewport->palette().color(QPalette::Base));
    dc.setFont(ListFont());
    const SkinColour clrText = GetTreeTextColor();
    dc.setPen(QColor(SkinRed(clrText), SkinGreen(clrText), SkinBlue(clrText)));
    // The top edge is lowered by 10 pixels, and long text wraps at the viewport's width.
    dc.drawText(rc.adjusted(0, 10, 0, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                QString::fromLatin1(EMPTY_TEXT));
}
