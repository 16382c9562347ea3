#pragma once
// The virtual table model behind every album list: row i is element i of
// the control's album deque, column c is display text c of that album. It
// stores nothing per row; the deque belongs to the control. Everything an
// item is drawn from is one of its roles, answered from the album and the
// control's look now, so the delegate reads nothing else.

#include "artwork/ArtworkLists.h"

#include <QtCore/QAbstractTableModel>

#include <deque>
#include <unordered_set>

class CAlbum;
class CAlbumListCtrl;

// View codes (the overview stores them in "ListviewStyle"); 2 is taken as
// tile view too.
inline constexpr int LVV_ICON = 0;
inline constexpr int LVV_DETAILS = 1;
inline constexpr int LVV_TILE = 3;

// One column of the details view.
struct AlbumListColumn {
    const char* szHeading;
    Qt::Alignment nAlign;
    int nWidth;  // -1: fit the heading
};

inline constexpr int ALBUM_LIST_COLUMNS = 16;
extern const AlbumListColumn g_aAlbumListColumns[ALBUM_LIST_COLUMNS];

class CAlbumListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Roles beside Qt's display, decoration and alignment roles of the
    // details view. A row without an album answers none.
    enum Role : int {
        AlbumRole = Qt::UserRole + 1,  // the album of a row, for the owner
        BytesRole,                     // the display text as its bytes (paths need not be UTF-8)
        ViewRole,                      // the list's view now: LVV_ICON, LVV_TILE or LVV_DETAILS
        SuspendDrawRole,               // bool: the view is being switched, items are not drawn
        PictureRole,                   // QImage: large (icons), 64x64 (tiles) or 16x16 (details)
        CaptionRole,                   // QByteArray: the fixed caption or the view's template expanded
        CaptionCentredRole,            // bool: icon caption lines centred
        FixedCaptionRole,              // bool: a fixed caption is shown
        CellSizeRole,                  // QSize: the icon cell or the tile item
        ThumbSizeRole,                 // QSize: the large pictures' W by H
        ListFocusedRole,               // bool: the list has the keyboard focus
        ListFontRole,                  // QFont: the font the items are painted with
        ListBoldFontRole,              // QFont: its bold form, for the first caption line
    };

    // pCtrl, when given, is the control whose look the roles tell.
    explicit CAlbumListModel(const std::deque<CAlbum*>& dqAlbums, QObject* pParent = nullptr,
                             const CAlbumListCtrl* pCtrl = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The item count, set apart from the deque (an emptied list keeps its
    // albums until the next SetAlbums).
    int ItemCount() const { return m_nItemCount; }
    void BeginReset() { beginResetModel(); }
    void EndReset(int nItemCount);
    // Rows first..last leave or arrive; the end gives the new item count.
    void BeginRemove(int nFirst, int nLast) { beginRemoveRows(QModelIndex(), nFirst, nLast); }
    void EndRemove(int nItemCount)
    {
        m_nItemCount = nItemCount;
        endRemoveRows();
    }
    void BeginInsert(int nFirst, int nLast) { beginInsertRows(QModelIndex(), nFirst, nLast); }
    void EndInsert(int nItemCount)
    {
        m_nItemCount = nItemCount;
        endInsertRows();
    }
    // The album of a row or null.
    CAlbum* AlbumAt(int nRow) const;
    // Whether column 0 carries the 16x16 picture (details view only).
    void SetDecorate(bool bDecorate) { m_bDecorate = bDecorate; }
    // Albums drawn before their picture was in the lists go into this set.
    void SetPendingSet(std::unordered_set<CAlbum*>* pset) { m_psetPending = pset; }

private:
    // The roles of the control's look; {} without a control.
    QVariant LookData(const CAlbum& album, int nRole) const;

    const std::deque<CAlbum*>& m_dqAlbums;
    const CAlbumListCtrl* m_pCtrl = nullptr;
    int m_nItemCount = 0;
    bool m_bDecorate = true;
    std::unordered_set<CAlbum*>* m_psetPending = nullptr;
};

// The album's picture from one artwork list: its own picture when it is in
// memory; while it is not, the neutral placeholder for an album with
// artwork and the default picture for one without, and the album goes into
// pset (when given) with its picture asked of the artwork service, so it is
// repainted once the picture arrives. Never reads or decodes. The album
// list control draws every picture through here.
QImage AlbumListPicture(CAlbum* pAlbum, ArtworkList list, std::unordered_set<CAlbum*>* pset);
