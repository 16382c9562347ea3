// The database worker on its own thread, and the Open and New commands.

#include "plugin/DatabaseGui.h"

#include "controls/FileDialogs.h"
#include "dialogs/WizardNewDatabase.h"
#include "artwork/ArtworkLists.h"
#include "views/Pane.h"
#include "plugin/PaneMain.h"
#include "plugin/PluginLinks.h"
#include "core/Services.h"
#include "plugin/SleeveryMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// A worker still running when the process ends is left to the end.
struct CWorkerThread {
    std::thread m_thread;
    ~CWorkerThread()
    {
        if (m_thread.joinable())
            m_thread.detach();
    }
};
CWorkerThread g_worker;
std::thread& g_thread = g_worker.m_thread;
std::atomic<bool> g_bActive{false};
// Read and written on the GUI thread only.
std::int32_t g_nFailedWorkers = 0;
std::function<void(bool)> g_fnEnded;
std::function<void()> g_fnFillTrees;
std::function<void()> g_fnFillOverview;
MessageBox::Handler g_prevMessageHandler;
// The loader a load starts begins once the worker has written its last
// lines, so the two never write the activity log at the same time.
thread_local bool t_bInWorker = false;
std::atomic<bool> g_bLoaderPending{false};

bool OnGuiThread()
{
    QCoreApplication* pApp = QCoreApplication::instance();
    return !pApp || QThread::currentThread() == pApp->thread();
}

// While the worker runs, its message boxes are shown by the GUI thread
// (through the handler that was installed before) and it waits for the
// answer.
int MarshalMessage(const MessageBox::Request& request)
{
    MessageBox::Handler handler = g_prevMessageHandler;
    if (!handler)
        handler = MessageBox::StderrHandler;
    if (OnGuiThread())
        return handler(request);
    int nResult = MessageBox::IDOK;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { nResult = handler(request); }, Qt::BlockingQueuedConnection);
    return nResult;
}

void OnWorkerEnded(bool bSuccess)
{
    if (!bSuccess)
        ++g_nFailedWorkers;
    if (g_thread.joinable())
        g_thread.join();
    MessageBox::SetHandler(g_prevMessageHandler);
    g_prevMessageHandler = nullptr;
    g_bActive = false;
    // What was opened or built is in the settings file at once, not only at
    // a shut-down that may never come.
    if (bSuccess)
        SaveAllSettings();
    if (g_fnEnded)
        g_fnEnded(bSuccess);
}

bool RefuseWhileBusy()
{
    if (!g_bActive && !DatabaseWorkerRunning())
        return false;
    ShowMessage(MessageBox::MB_ICONEXCLAMATION, "%s", WORKER_BUSY_MESSAGE);
    return true;
}

} // namespace

CDatabaseGuiViews& DatabaseGuiViews()
{
    static CDatabaseGuiViews views;
    return views;
}

std::int32_t CDatabaseGuiViews::CurrentPane()
{
    return m_nRememberedPane;
}

void CDatabaseGuiViews::SwitchPane(std::int32_t nPane)
{
    RunOnGuiThread([nPane] { Main().SwitchPane(nPane); });
}

void CDatabaseGuiViews::EnableMainWindow(bool bEnable)
{
    RunOnGuiThread([bEnable] {
        if (CPaneMain* pMain = Main().PaneMain())
            pMain->setEnabled(bEnable);
    });
}

void CDatabaseGuiViews::SetListBusy(bool bBusy)
{
    g_bListBusy = bBusy;
    RunOnGuiThread([] { UpdateBusyCursor(); });
}

void CDatabaseGuiViews::ResetPanes(std::uint32_t nFlags)
{
    RunOnGuiThread([nFlags] { Main().ResetPanes(nFlags); });
}

void CDatabaseGuiViews::StopPictureLoader()
{
    StopBackgroundLoading();
}

void CDatabaseGuiViews::StartPictureLoader()
{
    if (t_bInWorker) {
        g_bLoaderPending = true;
        return;
    }
    StartBackgroundLoading();
}

void CDatabaseGuiViews::FillTrees()
{
    auto fn = [] {
        if (g_fnFillTrees)
            g_fnFillTrees();
    };
    if (OnGuiThread()) {
        fn();
        return;
    }
    // The worker waits: the fill's own log line then comes before the
    // worker's next ones, at the load's indent.
    QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

void CDatabaseGuiViews::FillOverview()
{
    RunOnGuiThread([] {
        if (g_fnFillOverview)
            g_fnFillOverview();
    });
}

void CDatabaseGuiViews::ReloadFirstNames()
{
    // The message about a missing file belongs to the GUI thread.
    RunOnGuiThread([] { LoadArtistFirstNames(Core().m_strArtistFirstNames, Core().m_setFirstNames); });
}

void SetDatabaseWorkerEndedCallback(std::function<void(bool)> fnEnded)
{
    g_fnEnded = std::move(fnEnded);
}

void SetDatabaseFillHooks(std::function<void()> fnFillTrees, std::function<void()> fnFillOverview)
{
    g_fnFillTrees = std::move(fnFillTrees);
    g_fnFillOverview = std::move(fnFillOverview);
}

bool IsDatabaseWorkerActive()
{
    return g_bActive;
}

std::int32_t FailedDatabaseWorkers()
{
    return g_nFailedWorkers;
}

bool StartDatabaseWorker(EDatabaseWorkerMode nMode, const CDatabaseSettings* pBuild)
{
    if (RefuseWhileBusy())
        return false;
    if (g_thread.joinable())
        g_thread.join();
    CDatabaseGuiViews& views = DatabaseGuiViews();
    views.m_nRememberedPane = Main().m_nLastPane;
    // The first database's albums are what the user wants to see next, not
    // the log a first start shows.
    if (nMode == DBW_BUILD && DatabaseSettings().m_strLastUsed.empty())
        views.m_nRememberedPane = PANE_OVERVIEW;
    SetDatabaseViews(&views);
    // The panes let go of the records before the worker destroys them.
    Main().ResetPanes(0);
    g_prevMessageHandler = MessageBox::SetHandler(MarshalMessage);
    g_bActive = true;
    g_bLoaderPending = false;
    std::optional<CDatabaseSettings> build;
    if (pBuild)
        build = *pBuild;
    g_thread = std::thread([nMode, build] {
        t_bInWorker = true;
        bool bSuccess = false;
        try {
            bSuccess = DatabaseWorker(nMode, build ? &*build : nullptr);
        } catch (const std::exception& e) {
            ShowMessage(MessageBox::MB_ICONSTOP, "The database could not be %s: %s",
                        nMode == DBW_BUILD ? "built" : "loaded", e.what());
        }
        if (g_bLoaderPending.exchange(false))
            StartBackgroundLoading();
        RunOnGuiThread([bSuccess] { OnWorkerEnded(bSuccess); });
    });
    return true;
}

bool WaitDatabaseWorker(int nWaitMs)
{
    if (!g_bActive)
        return true;
    QElapsedTimer timer;
    timer.start();
    // Not an event loop of its own: once the application was told to quit
    // (its window closed while a build or load runs) every loop ends at
    // once, and the worker's calls would never be answered.
    while (g_bActive && timer.elapsed() < nWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (g_bActive)
            QThread::msleep(2);
    }
    return !g_bActive;
}

bool OpenDatabase(const std::string& strPath, bool bOpenDirectly)
{
    if (RefuseWhileBusy())
        return false;
    std::string strChosen = strPath;
    if (!bOpenDirectly) {
        FileDialogRequest request;
        request.nKind = FileDialogRequest::Open;
        request.strTitle = "Select the database to open";
        request.strFilter = "Database Files (*.sl2)|*.sl2|All Files (*.*)|*.*||";
        request.strInitial = strPath;
        request.bMustExist = true;
        request.pOwner = g_hwndMain;
        std::optional<std::string> chosen = RunFileDialog(request);
        if (!chosen)
            return false;
        strChosen = *chosen;
    }
    DatabaseSettings().m_strLastUsed = strChosen;
    return StartDatabaseWorker(DBW_LOAD);
}

bool NewDatabase(const std::string& strSuggested)
{
    if (RefuseWhileBusy())
        return false;
    // The wizard shows "LastUsed"; a suggestion stands in for an empty one
    // while it runs, and the setting itself changes only with the build.
    std::string& strLastUsed = DatabaseSettings().m_strLastUsed;
    const std::string strWas = strLastUsed;
    if (strLastUsed.empty())
        strLastUsed = strSuggested;
    const std::optional<CDatabaseSettings> settings = RunNewDatabaseWizard();
    strLastUsed = strWas;
    if (!settings)
        return false;
    StartDatabaseWorker(DBW_BUILD, &*settings);
    return true;
}
