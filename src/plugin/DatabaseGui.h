#pragma once
// The GUI side of the database worker: the worker runs on a thread of its
// own and hands every view call to the GUI thread in order; the Open and
// New commands start it. One worker at a time: Open and New are refused
// with a message while one runs.

#include "database/Database.h"
#include "database/DatabaseViews.h"

#include <functional>
#include <string>

// Opens a database. With bOpenDirectly, sets "LastUsed" to strPath and
// loads it; otherwise asks for the file (strPath preselected). True when a
// load was started.
bool OpenDatabase(const std::string& strPath, bool bOpenDirectly);

// Runs the New Database Wizard; on Finish starts a build with its values,
// which replace the Database settings once the database is built. Returns
// the wizard's result.
// strSuggested: the database path the wizard offers when none is set yet.
bool NewDatabase(const std::string& strSuggested = {});

// Starts the worker on its thread (GUI thread only); a build uses the
// settings given (default: the Database settings). False, with the
// message, when a worker runs already. A worker that succeeds writes the
// settings file, so "LastUsed" survives whatever ends the program.
bool StartDatabaseWorker(EDatabaseWorkerMode nMode, const CDatabaseSettings* pBuild = nullptr);

// True from the start of a worker until its end has reached the GUI thread.
bool IsDatabaseWorkerActive();
// Builds and loads that failed since the library was loaded.
std::int32_t FailedDatabaseWorkers();

// Processes GUI events until the worker has ended or nWaitMs passed; true
// when it ended. GUI thread only.
bool WaitDatabaseWorker(int nWaitMs);

// The text shown when Open or New is refused.
inline constexpr const char* WORKER_BUSY_MESSAGE =
    "A database is being built or loaded. Please wait until it has finished, then try again.";

// Called on the GUI thread when a worker has ended, with its result.
void SetDatabaseWorkerEndedCallback(std::function<void(bool bSuccess)> fnEnded);

// Filling the panes after a load; installed by the overview and the album
// details pane. Both run on the GUI thread.
void SetDatabaseFillHooks(std::function<void()> fnFillTrees, std::function<void()> fnFillOverview);

// The views the worker talks to: every call reaches the GUI thread in the
// order it was made; the loader calls run on the calling thread.
class CDatabaseGuiViews : public IDatabaseViews {
public:
    std::int32_t CurrentPane() override;
    void SwitchPane(std::int32_t nPane) override;
    void EnableMainWindow(bool bEnable) override;
    void SetListBusy(bool bBusy) override;
    void ResetPanes(std::uint32_t nFlags) override;
    void StopPictureLoader() override;
    void StartPictureLoader() override;
    void FillTrees() override;
    void FillOverview() override;
    void ReloadFirstNames() override;

    // The pane shown when the worker started (the worker's remembered view).
    std::int32_t m_nRememberedPane = PANE_LOG;
};

CDatabaseGuiViews& DatabaseGuiViews();
