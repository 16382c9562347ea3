#pragma once
// Small widget helpers shared by the panes, the dialogs and the controller:
// the owner window, the busy flag with its wait cursor, fonts, menus.

#include <QtCore/QStringList>
#include <QtGui/QCursor>
#include <QtGui/QFont>

#include <atomic>
#include <memory>
#include <set>
#include <string>

class QMenu;
class QWidget;

// The control window, owner of the plug-in's dialogs and message boxes; set
// by the control window when it is created.
extern QWidget* g_hwndMain;

// The process-wide busy flag: while set the control window shows the wait
// cursor over all its children. Set by the worker and long commands.
extern std::atomic<bool> g_bListBusy;

// Shows or removes the wait cursor after g_bListBusy changed.
void UpdateBusyCursor();
// Sets g_bListBusy and shows the wait cursor; EndWaitCursor shows the
// arrow again and leaves the flag for the caller to clear.
QCursor BeginWaitCursor();
QCursor EndWaitCursor();

// Pixel-sized font, bold or normal weight, antialiased; a height below 1
// becomes 1.
QFont PixelFont(const std::string& strFace, int nPixelHeight, bool bBold);
// The same on the heap (weight 700 when bold else 400).
std::unique_ptr<QFont> MakeFont(const std::string& strFace, int nHeight, bool bBold);

// Descendant widgets of pParent, except those in setExceptions (whose own
// descendants are still visited).
void EnableChildWindows(QWidget* pParent, const std::set<QWidget*>& setExceptions, bool bEnable);

// Appends a separator and a "Sort By" submenu holding a list's column
// headings, ids nFirstId + column, the current sort column checked. The
// submenu is returned, owned by pMenu.
QMenu* BuildSortByMenu(const QStringList& lstHeadings, int nCurrent, QMenu* pMenu, int nFirstId);
