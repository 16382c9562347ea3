#pragma once
// The album list control: every list of albums in the plug-in. Icon, tile
// and details views over one virtual model of m_dqAlbums and one selection
// model, so switching the view keeps the selection.

#include "views/AlbumListDelegate.h"
#include "views/AlbumListModel.h"

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

#include <deque>
#include <string>
#include <cstdint>
#include <unordered_set>
#include <vector>

class CAlbum;
class QAbstractItemView;
class QItemSelection;
class QItemSelectionModel;
class QListView;
class QStackedLayout;
class QTreeView;

// Notification codes, kept for the owners that name them.
inline constexpr int NM_LISTMOUSEMOVE = 1026;
inline constexpr int NM_LISTMOUSEWHEEL = 1027;
inline constexpr int NM_LISTKEYDOWN = 1028;

// The list view's own control identifier of the overview.
inline constexpr int IDC_OVERVIEW_LIST = 1001;

// Tells every album list that the album's picture is now in the artwork
// lists; the items that were drawn without it are repainted. Any thread.
void NotifyAlbumPictureArrived(CAlbum* pAlbum);
// The same for every album whose picture arrived (after a bulk load).
void NotifyAlbumPicturesArrived();
// Whether a shown album list has not yet handed its screen to the
// loader's run (ArtworkLinks::fnScreensToCome). GUI thread.
bool AlbumListScreensToCome();

// The steady clock (nanoseconds since its epoch) when an album list first
// finished a paint with albums on it and every one of their pictures in;
// 0 before then. Once per process.
std::int64_t FirstCompleteScreenTime();
// Back to 0 (tests).
void ResetFirstCompleteScreenTime();

// The keys that open an item's context menu (Menu, Shift+F10) and that
// play it (Return, Enter), in the album lists and the trees.
bool IsMenuKey(int nKey, Qt::KeyboardModifiers mods);
bool IsEnterKey(int nKey);

class CAlbumListCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CAlbumListCtrl(QWidget* pParent, int nId = 0);
    ~CAlbumListCtrl() override;

    int GetDlgCtrlID() const { return m_nId; }

    // Columns, widths, image lists, fonts, caption height and tile width
    // from the General settings; item count 0.
    void InitColumns();

    void SetAlbums(const std::deque<CAlbum*>& dqAlbums);
    void SetAlbums(const std::vector<CAlbum*>& vecAlbums);
    void SetView(int nCode);
    int GetView() const;
    void SetIconCaptionHeight(int nHeight);
    void SetTileWidth(int nWidth);
    void SetCaptionCentred(bool bCentred);
    void SetFixedCaption(bool bFixed, const std::string& strCaption = std::string());
    // What a click on the heading of column n does.
    void SortByColumn(int nColumn);

    // Element i of m_dqAlbums; std::out_of_range "invalid deque<T> subscript"
    // outside it.
    CAlbum* GetAlbumAt(int nIndex) const;
    int FindAlbum(const CAlbum* pAlbum) const;
    // The selected albums in item order; returns their number.
    int GetSelectedAlbums(std::deque<CAlbum*>& dqOut) const;
    int GetFirstSelected() const;
    int GetSelectedCount() const;
    void SelectItem(int nIndex, bool bScroll);
    void ClearSelection();
    void ClearItems();
    void RefreshImageLists();

    int GetItemCount() const { return m_pModel->ItemCount(); }
    // The item under a point in the control's coordinates, -1 for none.
    int HitTest(QPoint ptClient) const;
    // The item's drawn cell (icon, tile) or row (details), in the control's
    // coordinates; empty when the item is not laid out.
    QRect GetItemRect(int nIndex) const;
    void EnsureVisible(int nIndex);
    // Repaints the items showing these albums.
    void RedrawAlbum(const CAlbum* pAlbum);
    // The albums drawn with the default picture, waiting for their own.
    bool HasPendingPicture(const CAlbum* pAlbum) const { return m_setPending.count(const_cast<CAlbum*>(pAlbum)) != 0; }
    void PicturesArrived(CAlbum* pAlbum);
    // After a paint of the view: hands the first screen to the loader's run,
    // notes a complete screen and then reads ahead of it.
    void AfterPaint(QAbstractItemView* pView);
    // Whether the shown view is still to hand its screen to the loader's
    // run (it is asked to paint).
    bool ScreenToCome();
    std::unordered_set<CAlbum*>* PendingSet() { return &m_setPending; }

    // Geometry of the icon and tile cells now.
    AlbumListGeometry Geometry() const;
    QSize CellSize() const { return {m_nCellWidth, m_nCellHeight}; }
    // The spacing of the active icon or tile view (empty in details view).
    QSize ItemSpacing() const;

    QAbstractItemView* CurrentView() const;
    QListView* IconView() const { return m_pIconView; }
    QTreeView* DetailsView() const { return m_pDetailsView; }
    CAlbumListModel* Model() const { return m_pModel; }
    QItemSelectionModel* SelectionModel() const { return m_pSelection; }
    CAlbumListDelegate* Delegate() const { return m_pDelegate; }
    // The heading texts in column order.
    QStringList ColumnHeadings() const;
    // Whether the control has the keyboard focus (its view has it).
    bool ListHasFocus() const;
    void FocusList();

    // The font the items are painted with, and its bold form.
    QFont ListFont() const;
    QFont ListBoldFont() const;

    // Members, in the order the behaviour lists them.
    std::deque<CAlbum*> m_dqAlbums;
    bool m_bSortAscending = true;
    int m_nSortColumn = 0;
    int m_nTileWidth = 300;
    bool m_bTileView = false;
    bool m_bIconView = false;
    bool m_bSuspendDraw = false;
    bool m_bFixedCaption = false;
    std::string m_strFixedCaption;
    int m_nCaptionHeight = 75;
    int m_nCellWidth = 0;
    int m_nCellHeight = 0;
    bool m_bCaptionCentred = false;

    // The text painted when the list is empty.
    static constexpr const char* EMPTY_TEXT = "There are no items to show.";

signals:
    // NM_LISTMOUSEMOVE: a mouse move, before the view handles it (control
    // coordinates).
    void ListMouseMove(QPoint ptClient);
    // NM_LISTMOUSEWHEEL: a wheel turn, before the view handles it (screen
    // coordinates and the wheel delta).
    void ListMouseWheel(QPoint ptScreen, int nDelta);
    // NM_LISTKEYDOWN: every key press of the view.
    void ListKeyDown(int nKey);
    // The right click: a right button press, or the context-menu key with a
    // selection (the cursor was moved onto the item first). Control
    // coordinates of the click.
    void RightClick(QPoint ptClient);
    // A double click (control coordinates), whether on an item or not.
    void DoubleClick(QPoint ptClient);
    // Enter with a selection: play the selected albums, or append them
    // (Ctrl+Enter).
    void PlayKey(bool bAppend);
    // An item became selected (the last one of a change).
    void ItemSelected(int nIndex);

public:
    // Called by the views.
    void OnViewMouseMove(QWidget* pViewport, QPoint pt);
    void OnViewWheel(QPoint ptGlobal, int nDelta);
    // Returns true when the key was the context-menu key (Menu, Shift+F10)
    // or Enter and was handled.
    bool OnViewKeyDown(int nKey, Qt::KeyboardModifiers mods = Qt::NoModifier);
    // Where the context-menu key opens the menu of an item: inside it.
    static QPoint MenuKeyPoint(const QRect& rcItem);
    void OnViewRightPress(QWidget* pViewport, QPoint pt);
    void OnViewDoubleClick(QWidget* pViewport, QPoint pt);
    void PaintEmpty(QWidget* pViewport, class QPainter& dc);
    // The artwork list the view shown paints its pictures from.
    ArtworkList PaintedList() const;

private:
    // Asks for the pictures of the next two screens in the scroll direction
    // and of the screen round the current item; pictures not arrived yet
    // further away than that are no longer wanted.
    void ReadAhead(QAbstractItemView* pView, bool bDown);
    // The rows of the view's screen, first to last (-1, -1 when none).
    std::pair<int, int> ShownRows(QAbstractItemView* pView) const;
    void OnPictureArrived(std::int32_t lAlbumId);
    // The icon or tile grid again after a change of the item size.
    void ApplyGridLayout(bool bTiles);
    void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void SelectRows(const std::vector<int>& vecRows);
    std::vector<int> SelectedRows() const;
    void UpdateSortIndicator();
    // Sorts m_dqAlbums by the sort column and direction.
    void SortList();
    // Makes the rows dqSorted by removing or inserting a few runs of rows
    // (false, nothing done, when it differs otherwise).
    bool MoveRowsTo(const std::deque<CAlbum*>& dqSorted);

    int m_nId;
    CAlbumListModel* m_pModel = nullptr;
    QItemSelectionModel* m_pSelection = nullptr;
    CAlbumListDelegate* m_pDelegate = nullptr;
    QStackedLayout* m_pStack = nullptr;
    QListView* m_pIconView = nullptr;
    QTreeView* m_pDetailsView = nullptr;
    bool m_bDetailsView = false;
    bool m_bSortShown = false;
    std::unordered_set<CAlbum*> m_setPending;
    std::uint64_t m_nScreenRun = 0;  // the loader run last handed a screen
    bool m_bReadAheadDue = false;    // once the first screen is whole
};
