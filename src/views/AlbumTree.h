#pragma once
// One album tree of the details pane: the three groupings (artist, genre,
// rank) of a set of albums, their node keys and the artist-name transforms.

#include "database/Records.h"

#include <QtCore/QString>

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

class QTreeWidget;
class QTreeWidgetItem;

// Item data of the group nodes; any value above NK_LAST is an album.
enum NodeKind : std::uint32_t {
    NK_ARTISTROOT = 100,
    NK_ARTIST = 101,
    NK_GENREROOT = 200,
    NK_GENRE = 202,        // genre nodes and the artist nodes below them
    NK_RANKROOT = 300,
    NK_RANK = 301,
    NK_RANKARTIST = 302,
    NK_LAST = 303
};

// View codes of the four trees, in view order.
inline constexpr int IDC_TREE_LIBRARY = 2005;
inline constexpr int IDC_TREE_NEW = 2006;
inline constexpr int IDC_TREE_FAVOURITES = 2007;
inline constexpr int IDC_TREE_COMPLETED = 2008;

// The name shown for an artist: "The X" as "X, The" with bMoveThe, else
// "First Rest" as "Rest, First" when FIRST is in the (upper-cased) set.
std::string ArtistDisplayName(const std::string& strName, bool bMoveThe,
                              const std::set<std::string>& setFirstNames);
// The same for an album's artist with the controller's settings.
std::string AlbumArtistDisplayName(const CAlbum& album);

// The item data of a tree item: its NodeKind, or the album's address.
std::uintptr_t TreeItemData(const QTreeWidgetItem* pItem);
// The album of an album item, null for group nodes.
CAlbum* TreeItemAlbum(const QTreeWidgetItem* pItem);

// What an album's items in every tree are made of, worked out once per
// album however many trees hold it.
struct AlbumTreeEntry {
    std::string m_strArtist;      // the shown artist name
    QString m_qstrArtist;
    QString m_qstrAlbum;
    QString m_qstrGenre;
    std::string m_strArtistKey;   // the node keys, upper-cased
    std::string m_strGenreKey;
    std::string m_strGenreArtistKey;
    std::string m_strRankKey;
    std::string m_strRankArtistKey;
    QString m_qstrRank;           // with the two sorting characters
    bool m_bArtistComplete = false;

    explicit AlbumTreeEntry(const CAlbum& album);
};

class CAlbumTree {
public:
    QTreeWidget* m_pTVW = nullptr;
    QTreeWidgetItem* m_hArtistRoot = nullptr;
    QTreeWidgetItem* m_hGenreRoot = nullptr;
    QTreeWidgetItem* m_hRankRoot = nullptr;
    std::int32_t m_nViewId = 0;
    bool m_bFirstList = true;
    std::int32_t m_nListSelection = -1;
    std::unordered_map<std::string, QTreeWidgetItem*> m_mapNodes;
    QTreeWidgetItem* m_hListedNode = nullptr;

    // Listed node none, no remembered selection, first list pending.
    void Reset();
    // Deletes every item (the roots too) and the node map.
    void DeleteAll();
    // DeleteAll, then the three roots "Artist/Album", "Genre", "Rank",
    // held apart from the view until SortAndFinish: items added to a tree
    // outside a view cost no model signals.
    void InsertRoots();
    // Inserts one album under all three groupings; its three items go to
    // the slot. False (after an assertion report) when an insert failed.
    bool AddAlbum(CAlbum& album, AlbumTreeItems& slot);
    bool AddAlbum(CAlbum& album, const AlbumTreeEntry& entry, AlbumTreeItems& slot);
    // Sorts the group levels by text ignoring case, empties the node map,
    // drops the two sorting characters of the rank nodes and puts the roots
    // into the view.
    void SortAndFinish();

private:
    QTreeWidgetItem* FindOrAdd(const std::string& strUpperKey, QTreeWidgetItem* pParent, const QString& strText,
                               std::uint32_t nKind, int nIcon);
};

// Sorts the children of one item by text ignoring case (one level).
void SortTreeChildren(QTreeWidgetItem* pItem);
