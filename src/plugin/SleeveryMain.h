#pragma once
// The plug-in's process-wide controller: the window-free core plus the
// panes, the pane table, the fonts and the commands that need windows.

#include "database/DatabaseViews.h"
#include "core/SleeveryCore.h"
#include "controls/Widgets.h"
#include "views/PaneHost.h"

#include <QtCore/QPoint>
#include <QtCore/QStringList>
#include <QtGui/QCursor>
#include <QtGui/QFont>
#include <QtGui/QPainter>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QMenu;
class QWidget;
class CAlbum;
class CPane;
class CPaneMain;
class CPaneLog;

// PANE_MAIN 0, PANE_OVERVIEW 1000, PANE_ALBUMDETAILS 2000, PANE_LOG 3000.
inline constexpr std::int32_t PANE_DETAILS = PANE_ALBUMDETAILS;

// Set by the control window when it is created.
extern bool g_bWinXP;
extern int g_nBarHeight;


class CSleeveryMain : public CSleeveryCore {
public:
    CSleeveryMain();
    ~CSleeveryMain();

    // Init / Terminate of the control. StartUp returns the error that ended
    // it early (S_OK otherwise); what it built is released by ShutDown.
    HRESULT StartUp(const MJHostPtr& pDisp);
    void ShutDown();

    void SwitchPane(std::int32_t nKey);

    // Puts the album's tracks, in GetAlbumTracks order, into the host's
    // playing list and starts playback at nOffset in that order. Host
    // failures propagate as HostError.
    void PlayAlbum(CAlbum* pAlbum, std::int32_t nOffset, bool bAppend, bool bStart);
    // The same over files already in play order.
    void PlayFiles(const std::vector<std::string>& vecFiles, std::int32_t nOffset,
                   bool bAppend, bool bStart);

    // Descendant widgets of pParent, except those in setExceptions (whose
    // own descendants are still visited).
    static void EnableChildWindows(QWidget* pParent, const std::set<QWidget*>& setExceptions,
                                   bool bEnable);
    // Appends a separator and a "Sort By" submenu holding a list's column
    // headings, ids nFirstId + column, the current sort column checked. The
    // submenu is returned, owned by pMenu.
    static QMenu* BuildSortByMenu(const QStringList& lstHeadings, int nCurrent, QMenu* pMenu,
                                  int nFirstId);
    static std::vector<std::string> GetVersionStrings(const std::vector<std::string>& vecNames);
    // Pixel-sized font, weight 700 when bold else 400, antialiased.
    static std::unique_ptr<QFont> MakeFont(const std::string& strFace, int nHeight, bool bBold);
    // The wizard page header band: etched bottom edge, icon 1, the caption.
    void DrawPageHeader(QWidget* pWindow, QPainter& dc, const std::string& strText);
    // Sets g_bListBusy and shows the wait cursor; EndWaitCursor shows the
    // arrow again and leaves the flag for the caller to clear.
    QCursor BeginWaitCursor();
    QCursor EndWaitCursor();

    // Every pane; used by the settings load and save.
    void LoadPaneSettings();
    void SavePaneSettings();
    void ResetPanes(unsigned nFlags);

    CPane* GetPane(std::int32_t nKey) const;
    CPaneMain* PaneMain() const { return m_pPaneMain; }
    CPaneLog* PaneLog() const { return m_pPaneLog; }

    std::map<std::int32_t, CPane*> m_mapPanes;
    CPane* m_pCurrentPane = nullptr;

    std::unique_ptr<QFont> m_pfntCombo;
    std::unique_ptr<QFont> m_pfntWizardCaption;
    std::unique_ptr<QFont> m_pfntList;
    std::unique_ptr<QFont> m_pfntListBold;

    CPaneMain* m_pPaneMain = nullptr;
    CPane* m_pPaneOverview = nullptr;
    CPane* m_pPaneDetails = nullptr;
    CPaneLog* m_pPaneLog = nullptr;

    // A database the host asks to build or open at start-up instead of the
    // settings' first view (used once, then cleared).
    std::string m_strStartupDatabase;
    bool m_bStartupBuild = false;
    // The album PlayAlbum played last (not appended); 0 none.
    std::int32_t m_lLastPlayedAlbum = 0;
    // The process ends after ShutDown: it writes everything and frees nothing.
    bool m_bProcessEnding = false;

    // Whether the Control key is down now; tests replace it.
    std::function<bool()> m_fnControlKeyDown;
};

// The one controller; Core() refers to the same object.
CSleeveryMain& Main();
