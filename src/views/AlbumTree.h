#pragma once
// One album tree of the details pane: the three groupings (artist, genre,
// rank) of a set of albums, their node keys and the artist-name transforms.

#include "database/Records.h"

#include <QtCore/QString>

#include <cstdint>
#include <map>
#include <set>
#include <string>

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

class CAlbumTree {
public:
    QTreeWidget* m_pTVW = nullptr;
    QTreeWidgetItem* m_hArtistRoot = nullptr;
    QTreeWidgetItem* m_hGenreRoot = nullptr;
    QTreeWidgetItem* m_hRankRoot = nullptr;
    std::int32_t m_nViewId = 0;
    bool m_bFirstList = true;
    std::int32_t m_nListSelection = -1;
    std::map<std::string, QTreeWidgetItem*> m_mapNodes;
    QTreeWidgetItem* m_hListedNode = nullptr;

    // Listed node none, no remembered selection, first list pending.
    void Reset();
    // Deletes every item (the roots too) and the node map.
    void DeleteAll();
    // DeleteAll, then the three roots "Artist/Album", "Genre", "Rank".
    void InsertRoots();
    // Inserts one album under all three groupings; its three items go to
    // the slot. False (after an assertion report) when an insert failed.
    bool AddAlbum(CAlbum& album, AlbumTreeItems& slot);
    // Sorts the group levels by text ignoring case, empties the node map
    // and drops the two sorting characters of the rank nodes.
    void SortAndFinish();

private:
    QTreeWidgetItem* FindOrAdd(const std::string& strKey, QTreeWidgetItem* pParent,
                               const std::string& strText, std::uint32_t nKind, int nIcon);
};

// Sorts the children of one item by text ignoring case (one level).
void SortTreeChildren(QTreeWidgetItem* pItem);
