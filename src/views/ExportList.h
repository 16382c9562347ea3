#pragma once
// Writes the rows of a list to a text file the user picks: one line per
// row, the columns separated by TAB, trailing blanks and TABs removed, LF
// line ends.

#include <string>

class CAlbumListCtrl;
class QAbstractItemModel;
class QAbstractItemView;

// Default names of the two lists that export.
inline constexpr const char* EXPORT_NAME_DETAILS = "SleeveryData";
inline constexpr const char* EXPORT_NAME_LOG = "SleeveryLog";

// Asks for the file (the file dialog service; tests answer it) and writes
// the list; the closing message goes through the message box service.
// Returns the number of rows written, -1 when cancelled or failed.
int ExportList(const std::string& strDefaultName, const QAbstractItemModel* pList);
int ExportList(const std::string& strDefaultName, const QAbstractItemView* pList);
// An album list writes its sixteen columns whatever view it shows.
int ExportList(const std::string& strDefaultName, const CAlbumListCtrl* pList);

// The text of the lines alone (each ending in LF).
std::string ExportLines(const QAbstractItemModel* pList, int* pnRows = nullptr);
// One row's line without its LF.
std::string ExportLine(const QAbstractItemModel* pList, int nRow);
