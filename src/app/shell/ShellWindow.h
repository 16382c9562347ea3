#pragma once
// The host shell's main window: the host's own playback and rescan
// controls, a status bar, and the plug-in's control window filling the rest.

#include "app/shell/PluginLoader.h"
#include "app/shell/ShellHost.h"

#include <QtCore/QBasicTimer>
#include <QtWidgets/QMainWindow>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class CMpris;
class CPlayerBar;
class CFirstStartPage;
class CPreferencesDialog;
struct LibraryChoice;

class CShellWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit CShellWindow(std::unique_ptr<CShellHost> pHost);
    ~CShellWindow() override;

    // Scans the library in the background; fnDone runs on the GUI thread.
    void Rescan(std::function<void(bool bOk)> fnDone = {});
    bool Scanning() const { return m_bScanning; }
    // The start-up: fnStart loads the plug-in. A build (bBuild) needs the
    // library scanned, so it waits for the host's rescan, as does any start
    // on a catalogue that cannot serve yet (ShowsBeforeRescan); otherwise an
    // open or a plain start goes ahead at once with the catalogue as it is
    // while the rescan runs on its worker. fnScanned runs when that rescan
    // ends. Both run on the GUI thread, fnStart always first.
    void Start(bool bBuild, std::function<void(bool bScanOk)> fnStart, std::function<void()> fnScanned = {});

    // Loads the plug-in into the window and calls Init with the host; a
    // database path given is built (bBuild) or opened as the first view.
    bool LoadPlugin(std::string& strError, const std::string& strDatabase = {}, bool bBuild = false);
    void UnloadPlugin();

    // The window of the program itself: closing it ends the process, so the
    // plug-in terminates without freeing what it holds (unless the program
    // owns the clipboard, which Qt hands on at its normal end).
    void SetEndsProcess(bool bEnds) { m_bEndsProcess = bEnds; }
    // After the event loop: when the plug-in was terminated that way, waits
    // for the rescan, finishes the host's writes and returns true; the
    // caller then ends the process without destructors. False: the normal
    // tear-down is due.
    bool FinishForExit();

    CPluginLoader& Plugin() { return m_loader; }
    QWidget* ControlWindow() const { return m_loader.ControlWindow(); }
    CShellHost& Host() { return *m_pHost; }
    CPlayerBar* PlayerBar() const { return m_pPlayerBar; }
    CMpris* Mpris() const { return m_pMpris; }
    QAction* PlayPauseAction() const { return m_pactPlayPause; }

    // Window state: with bKeep (the program's window, not a screenshot's)
    // the size, maximized state, place (X11) and menu bar are kept in the
    // settings on exit and once a move or resize has settled.
    void SetKeepsWindowState(bool bKeep) { m_bKeepsState = bKeep; }
    // Shows the window as it was left (maximized or at its size and place).
    void ShowAsKept();
    // Writes the window's state now.
    void KeepWindowState();
    // A later start handed over: raises and activates the window, leaving
    // it maximized or not as it is (a minimized one comes back).
    void Present();

    // The Preferences dialog of the shell, modal; its pages come from
    // AddPreferencesPages. strPage: the page shown first ("" the first).
    void ShowPreferences(const QString& strPage = {});
    // The pages, in their order; a new page of the shell is added here.
    void AddPreferencesPages(CPreferencesDialog& dialog);
    // The Playback group's ReplayGain values to the host: at start and
    // after the Playback page (bChosen); MPD only once the user has chosen.
    void ApplyPlaybackSettings(bool bChosen);
    // The library the Library page shows: the host's, with the password.
    LibraryChoice CurrentLibrary();
    // Takes a library chosen on the Library page: new folders of the same
    // host are rescanned (then Update Database is offered); another host,
    // once the user agrees, restarts the plug-in on it.
    void ApplyLibrary(const LibraryChoice& choice);
    // Terminates the plug-in, replaces the host and starts the plug-in on
    // the new one; no object of the old host outlives it.
    // fnLoaded runs once the plug-in runs on it.
    void ChangeHost(std::unique_ptr<CShellHost> pHost, std::function<void()> fnLoaded = {});
    // Runs when the plug-in was loaded again after a host change (tests).
    std::function<void(bool bLoaded)> m_fnRestarted;
    // After the start's rescan: when the library changed after the database
    // shown was written, the status bar says so with an Update button.
    void OfferUpdate();
    QWidget* UpdateNotice() const { return m_pwndUpdate; }

    // A first start (no database chosen yet), once the plug-in runs: with
    // music in the library the first database is made (the wizard, or at
    // once when bUnattended); without, the first-start page asks where the
    // music is.
    void FirstStart(bool bUnattended);
    CFirstStartPage* FirstStartPage() const { return m_pFirstStart; }
    // Takes the library chosen on the first-start page; once it is read,
    // the wizard opens.
    void ChooseFirstLibrary(const LibraryChoice& choice);

    // The menu bar's entry of a plug-in command, by its id; null when the
    // plug-in does not list it.
    QAction* CommandAction(const std::string& strId) const;
    // Runs a plug-in command as its menu entry does.
    void RunCommand(const std::string& strId);
    // Reads the plug-in's commands' states into their entries.
    void RefreshCommands();
    // The shell's own menu entries by their object names ("Quit",
    // "Preferences", "PlayPause", "Stop", "Next", "Previous", "UserGuide",
    // "ShowMenuBar").
    QAction* ShellAction(const QString& strName) const;

    // Offers the player on the session bus (MPRIS).
    void StartMpris();
    // Reads the player's status and shows it everywhere.
    void UpdateStatus();
    // The cover file for a track: the database's picture of its album, else
    // the track's embedded picture on a file the window owns (the previous
    // one is deleted). "" when there is none.
    std::string PictureOf(const std::string& strFile);

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void moveEvent(QMoveEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;
    // Space in a list, tree, slider or read-only text toggles pause.
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;
    // Space that no child took toggles pause.
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    // The state is written once the window has stopped moving or resizing.
    void KeepWindowStateOnceSettled();
    void ForgetEmbeddedPicture();
    void CreatePlayerBar();
    void CreateMenus();
    QMenu* Menu(const std::string& strPath);
    void AddPluginCommands();
    void RemovePluginCommands();
    // F1: the user guide installed with the program, in the desktop's browser.
    void ShowUserGuide();
    void ShowFirstStartPage();
    void HideFirstStartPage();
    void StartFirstDatabase(bool bWizard);
    // Opens the host a choice names and keeps it as the library (with the
    // password); null after saying why not (strBefore, the reason, strAfter).
    std::unique_ptr<CShellHost> OpenChosenHost(const LibraryChoice& choice, const std::string& strBefore,
                                               const std::string& strAfter);
    // After a rescan that followed new folders: offers Update Database.
    void OfferDatabaseUpdate();

    std::unique_ptr<CShellHost> m_pHost;
    CPluginLoader m_loader;
    QWidget* m_pContainer = nullptr;
    QLabel* m_plblTrack = nullptr;
    QLabel* m_plblScan = nullptr;
    QLabel* m_plblWaiting = nullptr;
    QWidget* m_pwndUpdate = nullptr;
    QLabel* m_plblUpdate = nullptr;
    QAction* m_pactRescan = nullptr;
    QAction* m_pactPlayPause = nullptr;
    QToolBar* m_ptbrPlayer = nullptr;
    CFirstStartPage* m_pFirstStart = nullptr;
    // The menus by their path ("&View/&Go To"); where plug-in entries go in
    // a top menu (before that entry; null: at its end).
    std::map<std::string, QMenu*> m_mapMenus;
    std::map<std::string, QAction*> m_mapInsertBefore;
    std::map<std::string, QAction*> m_mapCommands;
    std::vector<QMenu*> m_vecPluginMenus;
    std::vector<QAction*> m_vecPluginSeparators;
    QAction* m_pactPlayerBar = nullptr;
    CPlayerBar* m_pPlayerBar = nullptr;
    CMpris* m_pMpris = nullptr;
    std::string m_strEmbeddedPicture;  // the file PictureOf made last
    QBasicTimer m_timer;
    QBasicTimer m_timerSettle;  // a move or resize that settles is kept
    bool m_bKeepsState = false;
    std::thread m_thrScan;
    std::atomic<bool> m_bScanning{false};
    bool m_bEndsProcess = false;
    bool m_bTerminatedForExit = false;
};

// The glyphs of the shell's buttons, painted: "previous", "play", "pause",
// "stop", "next", "rescan".
class QIcon;
QIcon ShellIcon(const char* szName);
