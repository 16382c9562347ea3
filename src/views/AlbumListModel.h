#pragma once
// The virtual table model behind every album list: row i is element i of
// the control's album deque, column c is display text c of that album. It
// stores nothing per row; the deque belongs to the control.

#include "artwork/ArtworkLists.h"

#include <QtCore/QAbstractTableModel>

#include <deque>
#include <unordered_set>

class CAlbum;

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
    // The album of a row, for delegates and the owner.
    static constexpr int AlbumRole = Qt::UserRole + 1;
    // The display text as its bytes (paths need not be UTF-8).
    static constexpr int BytesRole = Qt::UserRole + 2;

    explicit CAlbumListModel(const std::deque<CAlbum*>& dqAlbums, QObject* pParent = nullptr);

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
    const std::deque<CAlbum*>& m_dqAlbums;
    int m_nItemCount = 0;
    bool m_bDecorate = true;
    std::unordered_set<CAlbum*>* m_psetPending = nullptr;
};

// The album's picture from one artwork list: its own picture when it is in
// the lists; while it is not loaded yet, the neutral placeholder for an
// album with artwork and the default picture for one without, and the
// album goes into pset (when given) so it is repainted once its picture
// arrives. The album list control draws every picture through here.
QImage AlbumListPicture(CAlbum* pAlbum, ArtworkList list, std::unordered_set<CAlbum*>* pset);
