// The controller: start-up, shut-down, the pane table and the commands that
// need windows.

#include "plugin/SleeveryMain.h"

#include "database/ActivityLog.h"
#include "database/Records.h"
#include "host/api/HostApi.h"
#include "plugin/DatabaseGui.h"
#include "artwork/ArtworkLists.h"
#include "plugin/ControlWindow.h"
#include "views/Pane.h"
#include "plugin/PaneMain.h"
#include "plugin/PluginLinks.h"
#include "platform/Registry.h"
#include "core/Services.h"
#include "views/CaptionBar.h"
#include "views/PaneAlbumDetails.h"
#include "views/PaneLog.h"
#include "views/PaneOverview.h"
#include "views/AlbumListCtrl.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QActionGroup>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

bool g_bWinXP = true;
int g_nBarHeight = 32;

namespace {
const char* const MODULE = "SleeveryMain";

// The panes' way up to the controller and the main pane frame.
class CControllerPaneHost final : public IPaneHost {
public:
    void PlayAlbum(CAlbum* pAlbum, std::int32_t nOffset, bool bAppend, bool bStart) override
    {
        Main().PlayAlbum(pAlbum, nOffset, bAppend, bStart);
    }
    // The overview and details panes come from their own members, other keys from the pane table.
    // The result is null until StartUp has created the pane, so callers have to check it.
    CPane* GetPane(std::int32_t nKey) override
    {
        const CSleeveryMain& main = Main();
        if (nKey == PANE_OVERVIEW)
            return main.m_pPaneOverview;
        if (nKey == PANE_ALBUMDETAILS)
            return main.m_pPaneDetails;
        return main.GetPane(nKey);
    }
    // While m_pPaneMain is null, before StartUp has finished building the frame or after a full
    // ShutDown, button calls are dropped and IsButtonChecked answers false.
    void SetViewButtons(int nViewCode) override
    {
        if (CPaneMain* pMain = Main().PaneMain())
            pMain->SetViewButtons(nViewCode);
    }
    void EnableButton(int nCommandId, bool bEnable) override
    {
        if (CPaneMain* pMain = Main().PaneMain())
            pMain->EnableButton(nCommandId, bEnable);
    }
    bool IsButtonChecked(int nCommandId) override
    {
        CPaneMain* pMain = Main().PaneMain();
        return pMain && pMain->IsButtonChecked(nCommandId);
    }
    void CheckButton(int nCommandId) override
    {
        // Two checks are needed: the frame may not exist yet, and Button may have no action for
        // the command.
        if (CPaneMain* pMain = Main().PaneMain())
            if (QAction* pAction = pMain->Button(nCommandId))
                pAction->setChecked(true);
    }
    void RepaintFrame() override
    {
        // Updating the frame alone would not reliably repaint its children, so each descendant is
        // marked too. findChildren searches the whole tree below the frame, not just the direct
        // children.
        if (CPaneMain* pMain = Main().PaneMain()) {
            pMain->update();
            for (QWidget* pChild : pMain->findChildren<QWidget*>())
                pChild->update();
        }
    }
    bool DatabaseWorkerActive() override { return IsDatabaseWorkerActive(); }
    // The controller keeps ownership of the three fonts handed out here. The pointers are null
    // before StartUp creates the fonts, and they dangle once ShutDown resets them, so a pane
    // should ask again and not store them.
    const QFont* ListFont() override { return Main().m_pfntList.get(); }
    const QFont* ListBoldFont() override { return Main().m_pfntListBold.get(); }
    const QFont* ComboFont() override { return Main().m_pfntCombo.get(); }
    void DrawPageHeader(QWidget* pWindow, QPainter& dc, const std::string& strText) override
    {
        Main().DrawPageHeader(pWindow, dc, strText);
    }
};

// Defined ahead of g_bPaneHostSet, because objects in one source file are initialised in order of
// definition and the host has to come before its registration.
CControllerPaneHost g_paneHost;
// Registered as the library loads, before any pane can ask.
[[maybe_unused]] const bool g_bPaneHostSet = (SetPaneHost(&g_paneHost), true);
// The comma expression is a way to run the call during static initialisation; the resulting true
// has no use of its own.
[[maybe_unused]] const bool g_bArtworkLinksSet =
    (SetArtworkLinks({NotifyAlbumPictureArrived, IsDatabaseWorkerActive, AlbumListScreensToCome}), true);
[[maybe_unused]] const bool g_bArtworkCheckSet = (InstallArtworkBuildCheck(), true);
} // namespace

// The function-local static is built on the first call, so start-up code of other source files can
// call Main() in whatever order that code runs.
CSleeveryMain& Main()
{
    static CSleeveryMain s_main;
    return s_main;
}

CSleeveryCore& Core()
{
    return Main();
}

// The defaults are set before settings are read, so a value missing from the store can keep its
// default. The keyboard is asked when the function is called, not here.
CSleeveryMain::CSleeveryMain()
{
    SetGeneralDefaults();
    m_fnControlKeyDown = [] {
        return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
    };
}

// The panes are raw pointers, so nothing here deletes them; ShutDown does that, except when the
// process is ending.
CSleeveryMain::~CSleeveryMain() = default;

// Builds the plug-in in dependency order: settings, skin state, artwork, fonts, hooks, panes, then
// the first view. An exception ends the sequence where it is and is turned into the returned
// HRESULT; the parts already built wait for ShutDown.
HRESULT CSleeveryMain::StartUp(const MJHostPtr& pDisp)
{
    // The controller is a static object that outlives ShutDown, so both flags must be cleared in
    // case the plug-in is started again in the same process.
    m_bShuttingDown = false;
    m_bProcessEnding = false;
    // Comes before the try block, so that a failing start can already show its message.
    InstallMessageBoxHandler();
    m_pMJHost = pDisp;
    HRESULT hr = S_OK;
    try {
        ReadHostArtworkDir();
        LoadAllSettings();

        // A skin counts as active when skinning is supported and the host answers with a value
        // above 0. The settings are loaded first because this choice depends on them.
        if (!m_bSupportSkinning)
            m_bSkinActive = false;
        else
            m_bSkinActive = HostSkinWindow(m_pMJHost, 0, -1) > 0;
        if (!m_bSupportSkinning)
            HostSkinSwitch(m_pMJHost, 0);

        // The sample records of the previews are static and need no step.
        InitArtwork();
        BuildSharedIconList();
        InstallKeyHooks();

        // A caption or combo font that cannot be made is reported but does not stop the start;
        // DrawPageHeader checks its font for null before using it.
        m_pfntCombo = MakeFont("Tahoma", 14, false);
        if (!m_pfntCombo)
            AssertReport(MODULE, __LINE__, "m_pfntCombo");
        m_pfntWizardCaption = MakeFont("Tahoma", 12, true);
        if (!m_pfntWizardCaption)
            AssertReport(MODULE, __LINE__, "m_pfntWizardCaption");
        // The host's own list font comes first, so the lists match the host; Tahoma 13 is the
        // fallback when it offers none.
        if (std::optional<QFont> fntHost = ReadHostListFont())
            m_pfntList = std::make_unique<QFont>(*fntHost);
        else
            m_pfntList = MakeFont("Tahoma", 13, false);
        // A copy of the list font with just the weight changed, so face and size follow whichever
        // font was chosen above.
        m_pfntListBold = std::make_unique<QFont>(*m_pfntList);
        m_pfntListBold->setWeight(QFont::Bold);

        // The hooks capture nothing and look the panes up through Main() when they run. That is
        // why they can be installed before the panes exist.
        ArtworkViewHooks hooks;
        hooks.fnEnableImageSizeSelector = [](bool bEnable) {
            if (CPaneMain* pMain = Main().PaneMain(); pMain && pMain->m_pcboImageSize)
                pMain->m_pcboImageSize->setEnabled(bEnable);
        };
        // Each pane in the table refreshes its pictures. The details pane also gets
        // WM_DETAILS_FOCUSLIST, but just while it is the current pane. The cast is needed because
        // m_pPaneDetails is declared as a plain CPane.
        hooks.fnRefreshImages = [] {
            for (auto& [nKey, pPane] : Main().m_mapPanes)
                pPane->RefreshImages(0);
            auto* pDetails = dynamic_cast<CPaneAlbumDetails*>(Main().m_pPaneDetails);
            if (pDetails && Main().m_pCurrentPane == pDetails)
                pDetails->OnPaneMessage(WM_DETAILS_FOCUSLIST);
        };
        hooks.fnTreeBackColor = [] { return TreeBackColour(); };
        SetArtworkViewHooks(hooks);
        SetDatabaseViews(&DatabaseGuiViews());

        // Each pane is stored twice, in its own member and in m_mapPanes. The table is for loops
        // and lookups by key and owns nothing; the members are what ShutDown deletes. A new pane
        // needs both entries, and a delete there.
        m_pPaneMain = new CPaneMain(g_hwndMain);
        m_mapPanes[PANE_MAIN] = m_pPaneMain;
        m_pPaneOverview = new CPaneOverview(g_hwndMain);
        m_mapPanes[PANE_OVERVIEW] = m_pPaneOverview;
        m_pPaneDetails = new CPaneAlbumDetails(g_hwndMain);
        m_mapPanes[PANE_DETAILS] = m_pPaneDetails;
        m_pPaneLog = new CPaneLog(g_hwndMain);
        m_mapPanes[PANE_LOG] = m_pPaneLog;
        // The log pane has to exist before it can be the sink.
        InstallLogSink(m_pPaneLog);
        // After a load: the album trees and the overview list.
        SetDatabaseFillHooks([] {
            // The pane is looked up at each call, and the cast gives null when there is none, so a
            // load that ends without a pane fills nothing.
            if (auto* pDetails = dynamic_cast<CPaneAlbumDetails*>(Main().m_pPaneDetails))
                pDetails->FillTrees(false);
        }, [] {
            if (auto* pOverview = dynamic_cast<CPaneOverview*>(Main().m_pPaneOverview))
                pOverview->Refilter();
        });
        // The panes are arranged once all four exist and before a view is chosen.
        if (auto* pControl = dynamic_cast<CControlWindow*>(g_hwndMain))
            pControl->LayoutPanes();

        // Three ways to the first view. A database requested for this start wins over the last
        // used one; the last used one is opened when that setting is on and a name is stored;
        // otherwise the pane shown last comes up without a database.
        std::string strLastUsed = LastUsedDatabase();
        if (!m_strStartupDatabase.empty()) {
            // A moved-from string has an unspecified value, so the clear() after it is what makes
            // sure the request is used once and is not found by a later start.
            const std::string strPath = std::move(m_strStartupDatabase);
            m_strStartupDatabase.clear();
            SwitchPane(m_nLastPane);
            StartDatabaseCommand(strPath, m_bStartupBuild);
        } else if (LoadLastAtStartup() && !strLastUsed.empty())
            OpenDatabaseCommand(strLastUsed, true);
        else
            SwitchPane(m_nLastPane);

        if (!m_bSupportSkinning)
            HostSkinSwitch(m_pMJHost, 1);
        m_bFirstTime = false;
    } catch (const HostError& e) {
        // HostError has its own handler because it carries a code worth returning to the host;
        // other exceptions become E_FAIL.
        hr = e.Code();
        ShowMessage(MessageBox::MB_ICONSTOP, "Sleevery 2.0 could not start: %s", e.what());
    } catch (const std::exception& e) {
        // Nothing may cross into the host as an exception.
        hr = E_FAIL;
        ShowMessage(MessageBox::MB_ICONSTOP, "Sleevery 2.0 could not start: %s", e.what());
    }
    return hr;
}

namespace {

// What a build still running gets of an ending process before the host's
// calls that wait are cut short.
constexpr int SHUTDOWN_WAIT_MS = 5000;

} // namespace

// Takes the plug-in apart in the opposite direction: worker first, then hooks and picture loading,
// settings, links to the panes, and last the panes, database and artwork. When the process is
// ending it stops after saving and unlinking.
void CSleeveryMain::ShutDown()
{
    m_bShuttingDown = true;
    // A build or load still running would lose its records under it: it
    // ends first (its view calls need this thread meanwhile). A process
    // that ends gives it 5 s; then the host's calls that still wait (a
    // server that does not answer) are cut short, so the build ends soon,
    // saving what it has when it can complete.
    if (m_bProcessEnding && !WaitDatabaseWorker(SHUTDOWN_WAIT_MS) && IsDatabaseWorkerActive()) {
        // Reached when the worker is still active after the 5000 ms; the division shows the limit
        // as 5 s.
        Log("The program is ending: the host's calls still waiting after %d s are cut short", SHUTDOWN_WAIT_MS / 1000);
        if (Core().m_pMJHost)
            Core().m_pMJHost->CutShortCalls();
    }
    // There is no time limit here. Each round waits up to a second and asks again, because nothing
    // below may run while the worker still uses the records.
    while (IsDatabaseWorkerActive())
        WaitDatabaseWorker(1000);
    RemoveKeyHooks();
    StopBackgroundLoading();

    // Must precede the clearing of m_mapPanes, since SavePaneSettings walks that table and would
    // otherwise save no pane.
    SaveAllSettings();
    Registry::Flush();

    // The log sink and the fill hooks lead to panes, so they are cut before those panes are
    // deleted.
    InstallLogSink(nullptr);
    SetDatabaseFillHooks({}, {});
    if (m_bProcessEnding) {
        // Hundreds of thousands of records, tree items and pictures would
        // be freed one by one for nothing: the process ends next.
        SetDatabaseViews(nullptr);
        return;
    }

    m_pfntCombo.reset();
    m_pfntList.reset();
    m_pfntWizardCaption.reset();
    m_pfntListBold.reset();

    // The table and the current pane are cleared before the first delete, so a loop or lookup by
    // key cannot meet a pane that is already gone.
    m_mapPanes.clear();
    m_pCurrentPane = nullptr;
    delete m_pPaneOverview;
    m_pPaneOverview = nullptr;
    delete m_pPaneLog;
    m_pPaneLog = nullptr;
    delete m_pPaneDetails;
    m_pPaneDetails = nullptr;
    // The main pane goes last: the others reach its buttons through the pane host, and such a call
    // during their destruction still finds it.
    delete m_pPaneMain;
    m_pPaneMain = nullptr;

    SetDatabaseViews(nullptr);
    // No picture request in flight may reach the albums cleared next.
    StopBackgroundLoading();
    // The panes are gone by now, so no tree or list can show a record while it is being freed.
    ClearDatabase(true);
    // Also drops our connections to the host's screens, whose code goes
    // when the host unloads the plug-in.
    FreeArtwork();
    // A build's host file list is the worker's own and went with it.
    m_pMJHost.reset();
}

// Makes one pane visible and the others hidden. The old pane hears of it first, while it is still
// the current one. An unknown key hides them all and leaves m_pCurrentPane null.
void CSleeveryMain::SwitchPane(std::int32_t nKey)
{
    if (m_pCurrentPane)
        m_pCurrentPane->OnDeactivate();
    if (m_pPaneMain)
        m_pPaneMain->SelectView(nKey);
    m_pCurrentPane = nullptr;
    for (auto& [nPaneKey, pPane] : m_mapPanes) {
        // The main pane is the frame around the others, so it takes no part in showing and hiding.
        if (nPaneKey == PANE_MAIN)
            continue;
        if (nPaneKey == nKey)
            m_pCurrentPane = pPane;
        pPane->SendPaneMessage(WM_PANE_SHOW, nPaneKey == nKey ? 1 : 0);
    }
    // StartUp opens this pane when no database is to be loaded.
    m_nLastPane = nKey;
}

// Turns an album into a list of file names in display order and leaves the host work to PlayFiles.
// nOffset counts in that order, so 0 is the first track shown.
void CSleeveryMain::PlayAlbum(CAlbum* pAlbum, std::int32_t nOffset, bool bAppend, bool bStart)
{
    if (!pAlbum) {
        AssertReport(MODULE, __LINE__, "pAlbum");
        return;
    }
    // The order the album's track list shows (by location when so set), so
    // that the discs of a multi-disc album do not interleave.
    if (!bAppend)
        m_lLastPlayedAlbum = pAlbum->m_lId;
    std::vector<CTrack*> vecTracks;
    GetAlbumTracks(*pAlbum, vecTracks);
    std::vector<std::string> vecFiles;
    vecFiles.reserve(vecTracks.size());
    for (const CTrack* pTrack : vecTracks)
        vecFiles.push_back(pTrack->m_strFilename);
    PlayFiles(vecFiles, nOffset, bAppend, bStart);
}

// Replaces or extends the host's playing list. The lock is held throughout, so two commands cannot
// mix their files; it is recursive, so the thread holding it may enter again.
void CSleeveryMain::PlayFiles(const std::vector<std::string>& vecFiles, std::int32_t nOffset,
                              bool bAppend, bool bStart)
{
    std::lock_guard<std::recursive_mutex> lock(m_csPlaylist);
    // The Control key can turn playing into appending, but not the other way round.
    if (!bAppend && m_fnControlKeyDown && m_fnControlKeyDown())
        bAppend = true;

    MJCurrentPlaylistPtr pMJCurrentPlaylist = HostGetCurrentPlaylist(m_pMJHost);
    if (!pMJCurrentPlaylist) {
        AssertReport(MODULE, __LINE__, "pMJCurrentPlaylist != 0");
        return;
    }
    if (!bAppend)
        PlaylistClear(pMJCurrentPlaylist);
    // Read after the clearing, so the same index sum serves both cases. Appending three files to a
    // list of 10 puts them at 10, 11 and 12; after a clear they go to 0, 1 and 2.
    const std::int32_t nBase = PlaylistGetCount(pMJCurrentPlaylist);
    std::int32_t i = 0;
    for (const std::string& strFile : vecFiles)
        PlaylistAddFile(pMJCurrentPlaylist, strFile, nBase + i++);

    MJPlaybackPtr pMJPlayback = HostGetPlayback(m_pMJHost);
    if (!pMJPlayback) {
        AssertReport(MODULE, __LINE__, "pMJPlayback != 0");
        return;
    }
    // Appending leaves the position and the playback state as they are.
    if (bAppend)
        return;
    // With a cleared list nBase is 0, so an nOffset of 3 starts at the fourth file.
    PlaylistSetPosition(pMJCurrentPlaylist, nBase + nOffset);
    // State 0 starts playing whatever bStart says, state 1 resumes when bStart is set, and in
    // other states the new position is the sole change.
    const std::int32_t nState = PlaybackGetState(pMJPlayback);
    if (nState == 0)
        PlaybackPlay(pMJPlayback);
    else if (nState == 1 && bStart)
        PlaybackResume(pMJPlayback);
}

void CSleeveryMain::EnableChildWindows(QWidget* pParent, const std::set<QWidget*>& setExceptions,
                                       bool bEnable)
{
    ::EnableChildWindows(pParent, setExceptions, bEnable);
}

// The leading :: picks the free function of the same name; without it this member would call
// itself without end. The same holds for the other forwarding members here.
QMenu* CSleeveryMain::BuildSortByMenu(const QStringList& lstHeadings, int nCurrent, QMenu* pMenu,
                                      int nFirstId)
{
    return ::BuildSortByMenu(lstHeadings, nCurrent, pMenu, nFirstId);
}

std::vector<std::string> CSleeveryMain::GetVersionStrings(const std::vector<std::string>& vecNames)
{
    return ::GetVersionStrings(vecNames);
}

std::unique_ptr<QFont> CSleeveryMain::MakeFont(const std::string& strFace, int nHeight, bool bBold)
{
    return ::MakeFont(strFace, nHeight, bBold);
}

// Draws a band 32 pixels high from the painter's origin, so dc must start at the window's top left
// corner.
void CSleeveryMain::DrawPageHeader(QWidget* pWindow, QPainter& dc, const std::string& strText)
{
    if (!pWindow)
        return;
    const int nWidth = pWindow->width();
    // Etched edge: a shadow line over a highlight line.
    const QPalette& pal = pWindow->palette();
    dc.setPen(pal.color(QPalette::Dark));
    dc.drawLine(0, 30, nWidth - 1, 30);
    dc.setPen(pal.color(QPalette::Light));
    dc.drawLine(0, 31, nWidth - 1, 31);
    dc.drawImage(QPoint(0, 0), PaintSharedIcon(1));
    // Leaves 30 pixels free on both sides, the left one for the icon: a window 640 wide gives text
    // from 30 to 610.
    QRect rcText(30, 0, nWidth - 60, 32);
    QFont fntOld = dc.font();
    if (m_pfntWizardCaption)
        dc.setFont(*m_pfntWizardCaption);
    dc.setPen(pal.color(QPalette::WindowText));
    dc.drawText(rcText, Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs,
                QString::fromStdString(strText));
    // The font is put back for the caller; the pen stays at the window text colour.
    dc.setFont(fntOld);
}

QCursor CSleeveryMain::BeginWaitCursor()
{
    return ::BeginWaitCursor();
}

QCursor CSleeveryMain::EndWaitCursor()
{
    return ::EndWaitCursor();
}

void CSleeveryMain::LoadPaneSettings()
{
    for (auto& [nKey, pPane] : m_mapPanes)
        pPane->LoadSettings();
}

void CSleeveryMain::SavePaneSettings()
{
    for (auto& [nKey, pPane] : m_mapPanes)
        pPane->SaveSettings();
}

void CSleeveryMain::ResetPanes(unsigned nFlags)
{
    for (auto& [nKey, pPane] : m_mapPanes)
        pPane->Reset(nFlags);
}

// Uses find because operator[] would add a null entry for an unknown key, and the loops over the
// table call each pane without a check.
CPane* CSleeveryMain::GetPane(std::int32_t nKey) const
{
    auto it = m_mapPanes.find(nKey);
    return it == m_mapPanes.end() ? nullptr : it->second;
}
