#pragma once
// The "Album Overview" list of the details pane and the attribute commands
// (New, Rank, Favourite) of the album context menu.

#include <cstdint>
#include <deque>

class CAlbum;
class CAlbumListCtrl;
class QTreeWidget;

// Attribute command ids.
inline constexpr int ID_NEW_TODAY = 10000;
inline constexpr int ID_NEW_DATE = 10001;
inline constexpr int ID_NEW_NO = 10002;
inline constexpr int ID_RANK_NONE = 10100;
inline constexpr int ID_RANK_FIRST = 10101;
inline constexpr int ID_RANK_LAST = 10110;
inline constexpr int ID_FAVOURITE_YES = 10200;
inline constexpr int ID_FAVOURITE_NO = 10201;

// One row per album list column: the heading with ":" and the album's
// display text (row 0 in icon view: the album name).
void FillAlbumInfo(CAlbum& album, const CAlbumListCtrl& list, QTreeWidget& lvwInfo);

// Applies one attribute command to every album (lNewDate: the date of
// ID_NEW_TODAY / ID_NEW_DATE). Returns true when the command changes New
// or Favourite, so that the New and Favourites trees need a rebuild.
bool ApplyAttributeCommand(int nCommand, const std::deque<CAlbum*>& dqAlbums, std::int32_t lNewDate);
