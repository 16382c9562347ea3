/*
 * Runs the main window around a music host and a loaded album browser plug-in: toolbar, menus,
 * status bar, preferences, first start and exit. Button presses, menu entries, the Space key and
 * desktop media controls end in calls on m_pHost, and UpdateStatus then carries the player's state
 * back to the toolbar, the labels and the MPRIS object. Library scans run on m_thrScan and hand
 * their results to the window's thread through queued calls, with m_bScanning marking the time
 * between. The player bar, the MPRIS object and the plug-in work on the current host, so
 * ChangeHost, the destructor and FinishForExit take them down in a fixed order before the host
 * goes.
 */
#include "app/shell/ShellWindow.h"

#include "app/shell/FirstStart.h"
#include "app/shell/Mpris.h"
#include "app/shell/PlayerBar.h"
#include "app/shell/Preferences.h"
#include "app/shell/Secrets.h"
#include "app/shell/ShellSettings.h"

#include "host/mpd/MpdHost.h"

#include "platform/InstallPaths.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QTimer>
#include <QtCore/QTimerEvent>
#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>

// Draws the toolbar symbols in code, on a transparent 24 by 24 pixmap. A name that matches none of
// the branches gives an empty icon rather than an error.
QIcon ShellIcon(const char* szName)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter dc(&pm);
    dc.setRenderHint(QPainter::Antialiasing);
    const QColor clr(40, 70, 120);
    dc.setPen(Qt::NoPen);
    dc.setBrush(clr);
    // x is the left edge and w the width, whichever way the triangle points; it spans y 5 to 19
    // with its tip at y 12. For "play", x 7 and w 12 put the tip at x 19.
    auto triangle = [&](double x, double w, bool bRight) {
        QPainterPath path;
        if (bRight) {
            path.moveTo(x, 5);
            path.lineTo(x + w, 12);
            path.lineTo(x, 19);
        } else {
            path.moveTo(x + w, 5);
            path.lineTo(x, 12);
            path.lineTo(x + w, 19);
        }
        path.closeSubpath();
        dc.drawPath(path);
    };
    if (!std::strcmp(szName, "previous")) {
        // Mirror image of "next" about the middle of the pixmap: the bar covers x 5 to 7.5 here
        // and 16.5 to 19 there, and the triangle 8 to 19 here and 5 to 16 there.
        dc.drawRect(QRectF(5, 5, 2.5, 14));
        triangle(8, 11, false);
    } else if (!std::strcmp(szName, "play")) {
        triangle(7, 12, true);
    } else if (!std::strcmp(szName, "pause")) {
        dc.drawRect(QRectF(6, 5, 4, 14));
        dc.drawRect(QRectF(14, 5, 4, 14));
    } else if (!std::strcmp(szName, "stop")) {
        dc.drawRect(QRectF(6, 6, 12, 12));
    } else if (!std::strcmp(szName, "next")) {
        triangle(5, 11, true);
        dc.drawRect(QRectF(16.5, 5, 2.5, 14));
    } else if (!std::strcmp(szName, "rescan")) {
        // A circular arrow.
        QPen pen(clr, 2.5, Qt::SolidLine, Qt::RoundCap);
        dc.setPen(pen);
        dc.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // Starting at 100 degrees and sweeping 280 ends at 20 degrees, which leaves a gap at the
        // upper right for the arrowhead drawn below.
        dc.drawArc(QRectF(5, 5, 14, 14), 100 * 16, 280 * 16);
        dc.setPen(Qt::NoPen);
        dc.setBrush(clr);
        QPainterPath path;
        path.moveTo(11, 1.5);
        path.lineTo(16, 5.5);
        path.lineTo(11, 9.5);
        path.closeSubpath();
        dc.drawPath(path);
    }
    return QIcon(pm);
}

// Takes ownership of the host and builds the window around it, without loading the plug-in or
// starting a scan. The order matters: CreatePlayerBar needs m_ptbrPlayer, ApplyPlaybackSettings
// may write an error into m_plblTrack, and CreateMenus looks up the toolbar's actions by their
// object names.
CShellWindow::CShellWindow(std::unique_ptr<CShellHost> pHost) : m_pHost(std::move(pHost))
{
    setObjectName(QStringLiteral("MJFrame"));
    setWindowTitle(QString::fromStdString("Sleevery 2.0 - " + m_pHost->Describe()));

    auto* ptbr = addToolBar(QStringLiteral("Player"));
    ptbr->setObjectName(QStringLiteral("PlayerControls"));
    ptbr->setMovable(false);
    ptbr->setIconSize(QSize(24, 24));
    // Wraps a player command so that a HostError becomes a message box instead of escaping into
    // Qt's event loop. The status is refreshed whether the command worked or failed. The slots
    // capture guard by value, because it is a local that is gone when a button is pressed.
    auto guard = [this](const std::function<void()>& fn) {
        try {
            fn();
        } catch (const HostError& e) {
            MessageBox::Show(e.what(), MessageBox::MB_ICONEXCLAMATION);
        }
        UpdateStatus();
    };
    // The object names are what the plug-in's media keys look for.
    ptbr->addAction(ShellIcon("previous"), QStringLiteral("Previous"), this,
                    [this, guard] { guard([this] { m_pHost->Previous(); }); })
        ->setObjectName(QStringLiteral("MediaPreviousTrack"));
    m_pactPlayPause = ptbr->addAction(ShellIcon("play"), QStringLiteral("Play/Pause"), this,
                                      [this, guard] { guard([this] { m_pHost->PlayPause(); }); });
    m_pactPlayPause->setObjectName(QStringLiteral("MediaPlayPause"));
    ptbr->addAction(ShellIcon("stop"), QStringLiteral("Stop"), this,
                    [this, guard] { guard([this] { m_pHost->Stop(); }); })
        ->setObjectName(QStringLiteral("MediaStop"));
    ptbr->addAction(ShellIcon("next"), QStringLiteral("Next"), this,
                    [this, guard] { guard([this] { m_pHost->Next(); }); })
        ->setObjectName(QStringLiteral("MediaNextTrack"));
    ptbr->addSeparator();
    m_pactRescan = ptbr->addAction(ShellIcon("rescan"), QStringLiteral("Rescan Library"), this,
                                   [this] { Rescan(); });
    m_pactRescan->setObjectName(QStringLiteral("RescanLibrary"));
    // The tooltips name the keys; Tab reaches every button.
    for (QAction* pAction : ptbr->actions()) {
        // An action without a key here, such as Stop or the separator, gets an empty strKey and
        // keeps its default tooltip.
        const QString strName = pAction->objectName();
        const QString strKey = strName == "MediaPreviousTrack" ? QStringLiteral("Ctrl+Left")
            : strName == "MediaPlayPause"                       ? QStringLiteral("Space")
            : strName == "MediaNextTrack"                       ? QStringLiteral("Ctrl+Right")
                                                                : QString();
        if (!strKey.isEmpty())
            pAction->setToolTip(pAction->text() + " (" + strKey + ")");
        if (QWidget* pButton = ptbr->widgetForAction(pAction))
            pButton->setFocusPolicy(Qt::TabFocus);
    }
    ptbr->addSeparator();
    m_ptbrPlayer = ptbr;
    CreatePlayerBar();

    m_plblTrack = new QLabel(this);
    m_plblTrack->setObjectName(QStringLiteral("PlayingTrack"));
    m_plblScan = new QLabel(this);
    m_plblScan->setObjectName(QStringLiteral("ScanProgress"));
    statusBar()->addWidget(m_plblTrack, 1);
    statusBar()->addPermanentWidget(m_plblScan);
    m_plblScan->setText(QString::fromStdString(m_pHost->Describe()));
    // False means that this is not a fresh choice by the user, so an MPD server without a stored
    // setting is left as it is.
    ApplyPlaybackSettings(false);

    m_pContainer = new QWidget(this);
    auto* pLayout = new QVBoxLayout(m_pContainer);
    pLayout->setContentsMargins(0, 0, 0, 0);
    // Until the plug-in is there, the window says what it is waiting for.
    m_plblWaiting = new QLabel(QString::fromStdString("Reading the music library (" + m_pHost->Describe() + ")..."),
                               m_pContainer);
    m_plblWaiting->setAlignment(Qt::AlignCenter);
    pLayout->addWidget(m_plblWaiting);
    setCentralWidget(m_pContainer);
    CreateMenus();
    // Installed on the whole application, so the filter sees key presses before the focused widget
    // does; that is what lets Space pause while a list has the focus.
    qApp->installEventFilter(this);
    resize(1000, 700);
    m_timer.start(500, this);
    // A host that pushes its changes shows them at once; the timer keeps
    // the elapsed time and any trouble current.
    m_pHost->OnChange([this] { QMetaObject::invokeMethod(this, [this] { UpdateStatus(); }, Qt::QueuedConnection); });
    UpdateStatus();
}

// Builds the bar on the current host, which it is given by reference, so the bar must be deleted
// before that host. ChangeHost does so and then calls this again; the new bar lands at the end of
// the toolbar, after the separator.
void CShellWindow::CreatePlayerBar()
{
    m_pPlayerBar = new CPlayerBar(*m_pHost, m_ptbrPlayer);
    m_pactPlayerBar = m_ptbrPlayer->addWidget(m_pPlayerBar);
    connect(m_pPlayerBar, &CPlayerBar::Changed, this, [this] { UpdateStatus(); });
}

// Builds the shell's own menus and records in m_mapInsertBefore where plug-in entries go. The map
// keys keep their ampersand, so a plug-in's path has to begin with "&File", not "File", to reach
// the existing menu.
void CShellWindow::CreateMenus()
{
    // Every entry also belongs to the window, so its key works while the
    // menu bar is hidden.
    auto add = [this](QMenu* pMenu, const QString& strName, const QString& strText, const QString& strKey,
                      std::function<void()> fn) {
        QAction* pAction = pMenu->addAction(strText, this, std::move(fn));
        pAction->setObjectName(strName);
        if (!strKey.isEmpty())
            pAction->setShortcut(QKeySequence(strKey));
        addAction(pAction);
        return pAction;
    };
    for (const char* szMenu : {"&File", "&View", "&Playback", "&Settings", "&Help"}) {
        QMenu* pMenu = menuBar()->addMenu(QString::fromUtf8(szMenu));
        pMenu->setObjectName(QString::fromUtf8(szMenu).remove('&') + "Menu");
        m_mapMenus[szMenu] = pMenu;
        // Null means append at the end. File and Settings replace it below, so plug-in entries
        // stay above Quit and above Preferences.
        m_mapInsertBefore[szMenu] = nullptr;
        connect(pMenu, &QMenu::aboutToShow, this, [this] { RefreshCommands(); });
    }
    QMenu* pFile = m_mapMenus["&File"];
    m_mapInsertBefore["&File"] = pFile->addSeparator();
    add(pFile, QStringLiteral("Quit"), QStringLiteral("&Quit"), QStringLiteral("Ctrl+Q"), [this] { close(); });

    // The player's commands; Space is the window's (see the event filter),
    // so the entry only shows it.
    QMenu* pPlayback = m_mapMenus["&Playback"];
    // The text after the tab is shown in the menu's shortcut column but registers no shortcut,
    // which would compete with the event filter for the key.
    add(pPlayback, QStringLiteral("PlayPause"), QStringLiteral("&Play/Pause\tSpace"), {},
        [this] { m_pactPlayPause->trigger(); });
    for (const char* szName : {"MediaStop", "MediaNextTrack", "MediaPreviousTrack"}) {
        // Found among the window's children by name, so the toolbar must exist by now. The new
        // entries are called "Stop", "Next" and "Previous", which keeps them from being found in
        // place of the buttons they trigger.
        QAction* pToolbar = findChild<QAction*>(QString::fromUtf8(szName));
        const bool bStop = !std::strcmp(szName, "MediaStop");
        const bool bNext = !std::strcmp(szName, "MediaNextTrack");
        add(pPlayback, bStop ? QStringLiteral("Stop") : bNext ? QStringLiteral("Next") : QStringLiteral("Previous"),
            bStop ? QStringLiteral("&Stop") : bNext ? QStringLiteral("&Next") : QStringLiteral("Pre&vious"),
            bStop ? QString() : bNext ? QStringLiteral("Ctrl+Right") : QStringLiteral("Ctrl+Left"),
            [pToolbar] { pToolbar->trigger(); });
    }

    QMenu* pSettings = m_mapMenus["&Settings"];
    QAction* pShowMenu = add(pSettings, QStringLiteral("ShowMenuBar"), QStringLiteral("Show &Menu Bar"),
                             QStringLiteral("Ctrl+M"), [this] {
                                 // The bar's own visibility decides, not the action's check mark;
                                 // the mark is set again from it each time the Settings menu
                                 // opens. Ctrl+M brings a hidden bar back, as the action belongs
                                 // to the window too.
                                 menuBar()->setVisible(!menuBar()->isVisible());
                                 KeepWindowState();
                             });
    pShowMenu->setCheckable(true);
    pShowMenu->setChecked(true);
    connect(pSettings, &QMenu::aboutToShow, this, [this, pShowMenu] { pShowMenu->setChecked(menuBar()->isVisible()); });
    pSettings->addSeparator();
    m_mapInsertBefore["&Settings"] =
        add(pSettings, QStringLiteral("Preferences"), QStringLiteral("&Preferences..."), {}, [this] { ShowPreferences(); });

    QMenu* pHelp = m_mapMenus["&Help"];
    add(pHelp, QStringLiteral("UserGuide"), QStringLiteral("&User Guide"), QStringLiteral("F1"), [this] { ShowUserGuide(); });
}

// Searches the actions attached to the window, which include the shell's menu entries and, once
// loaded, the plug-in's commands. The first match wins; null means no such name.
QAction* CShellWindow::ShellAction(const QString& strName) const
{
    for (QAction* pAction : actions())
        if (pAction->objectName() == strName)
            return pAction;
    return nullptr;
}

// Returns the menu for a slash-separated path and creates the missing levels by calling itself for
// the parent. For "&View/A/B" with only "&View" present, it makes "&View/A" first and then B
// inside it. Created menus are recorded parent before child, an order RemovePluginCommands relies
// on.
QMenu* CShellWindow::Menu(const std::string& strPath)
{
    if (auto it = m_mapMenus.find(strPath); it != m_mapMenus.end())
        return it->second;
    const std::size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos) {
        // A top menu the shell does not have: before Settings.
        auto* pMenu = new QMenu(QString::fromStdString(strPath), menuBar());
        menuBar()->insertMenu(m_mapMenus["&Settings"]->menuAction(), pMenu);
        m_mapMenus[strPath] = pMenu;
        m_vecPluginMenus.push_back(pMenu);
        return pMenu;
    }
    QMenu* pParent = Menu(strPath.substr(0, nSlash));
    auto* pMenu = new QMenu(QString::fromStdString(strPath.substr(nSlash + 1)), pParent);
    const std::string strTop = strPath.substr(0, strPath.find('/'));
    // The insertion point belongs to the top menu itself, so it applies to direct children alone.
    // In deeper menus, and in top menus made for the plug-in, the null appends at the end.
    QAction* pBefore = pParent == m_mapMenus[strTop] ? m_mapInsertBefore[strTop] : nullptr;
    pParent->insertMenu(pBefore, pMenu);
    m_mapMenus[strPath] = pMenu;
    m_vecPluginMenus.push_back(pMenu);
    return pMenu;
}

// Rebuilds the plug-in's menu entries from the list it reports. The old ones are removed first, so
// calling this again does not double them; without a plug-in, or when the list cannot be had, the
// menus stay at the shell's own entries.
void CShellWindow::AddPluginCommands()
{
    RemovePluginCommands();
    IShellCommands* pCommands = m_loader.Commands();
    std::vector<ShellCommand> vecCommands;
    if (!pCommands || FAILED(pCommands->GetCommands(vecCommands)))
        return;
    for (const ShellCommand& command : vecCommands) {
        QMenu* pMenu = Menu(command.strMenu);
        const std::string strTop = command.strMenu.substr(0, command.strMenu.find('/'));
        QAction* pBefore = pMenu == m_mapMenus[strTop] ? m_mapInsertBefore[strTop] : nullptr;
        // A separator asked for at the head of an empty menu is dropped, as it would divide
        // nothing.
        if (command.bSeparatorBefore && !pMenu->isEmpty())
            m_vecPluginSeparators.push_back(pMenu->insertSeparator(pBefore));
        auto* pAction = new QAction(QString::fromStdString(command.strText), pMenu);
        pAction->setObjectName(QString::fromStdString(command.strId));
        // A key the plug-in handles itself is just shown beside the text. Registering it as a
        // shortcut would let the window take the key press first.
        if (command.bKeyInPlugin && !command.strShortcut.empty())
            pAction->setText(QString::fromStdString(command.strText + "\t" + command.strShortcut));
        else if (!command.strShortcut.empty())
            pAction->setShortcut(QKeySequence(QString::fromStdString(command.strShortcut)));
        pAction->setCheckable(command.bCheckable);
        // Copied, because the command list is gone by the time the action is triggered. The slot
        // passes the id and not a pointer into the plug-in.
        const std::string strId = command.strId;
        connect(pAction, &QAction::triggered, this, [this, strId] { RunCommand(strId); });
        pMenu->insertAction(pBefore, pAction);
        addAction(pAction);
        m_mapCommands[strId] = pAction;
    }
    RefreshCommands();
}

// Deletes what AddPluginCommands and Menu made, and does nothing when there is none. Actions and
// separators go before the menus that are their parents: deleting a menu deletes its children, and
// the pointers kept here would then be deleted a second time.
void CShellWindow::RemovePluginCommands()
{
    for (auto& [strId, pAction] : m_mapCommands)
        delete pAction;
    m_mapCommands.clear();
    for (QAction* pSeparator : m_vecPluginSeparators)
        delete pSeparator;
    m_vecPluginSeparators.clear();
    // Submenus first: each is in the map under its path.
    for (auto it = m_vecPluginMenus.rbegin(); it != m_vecPluginMenus.rend(); ++it)
        for (auto itMap = m_mapMenus.begin(); itMap != m_mapMenus.end(); ++itMap)
            if (itMap->second == *it) {
                m_mapMenus.erase(itMap);
                break;
            }
    // Newest first, so a submenu goes before the parent that would otherwise delete it. The map
    // entries were erased in the loop above while the pointers could still be compared.
    for (auto it = m_vecPluginMenus.rbegin(); it != m_vecPluginMenus.rend(); ++it)
        delete *it;
    m_vecPluginMenus.clear();
}

QAction* CShellWindow::CommandAction(const std::string& strId) const
{
    auto it = m_mapCommands.find(strId);
    return it == m_mapCommands.end() ? nullptr : it->second;
}

// Brings enabled and checked states in line with what the plug-in reports now. It runs when a menu
// opens, after a command and on the half-second timer, since a disabled action also ignores its
// shortcut. A command that has no action is passed over.
void CShellWindow::RefreshCommands()
{
    IShellCommands* pCommands = m_loader.Commands();
    std::vector<ShellCommand> vecCommands;
    if (!pCommands || FAILED(pCommands->GetCommands(vecCommands)))
        return;
    for (const ShellCommand& command : vecCommands)
        if (QAction* pAction = CommandAction(command.strId)) {
            pAction->setEnabled(command.bEnabled);
            if (command.bCheckable)
                pAction->setChecked(command.bChecked);
        }
}

// Runs a plug-in command by id. Only E_FAIL with a text brings up a message; other results pass
// silently. States and status are read again afterwards, as a command may have changed either.
void CShellWindow::RunCommand(const std::string& strId)
{
    IShellCommands* pCommands = m_loader.Commands();
    if (!pCommands)
        return;
    std::string strError;
    if (pCommands->RunCommand(strId, strError) == E_FAIL && !strError.empty())
        MessageBox::Show(strError, MessageBox::MB_ICONEXCLAMATION);
    RefreshCommands();
    UpdateStatus();
}

void CShellWindow::ShowUserGuide()
{
    const std::string strGuide = InstallPaths::Prefix() + "/share/doc/sleevery/user-guide.html";
    if (!QFileInfo::exists(QString::fromLocal8Bit(strGuide.c_str()))) {
        MessageBox::Show("The user guide is not installed: '" + strGuide + "' is missing.",
                         MessageBox::MB_ICONEXCLAMATION);
        return;
    }
    std::string strError;
    if (!Shell::OpenFile(strGuide, &strError))
        MessageBox::Show("Could not open the user guide '" + strGuide + "': " + strError,
                         MessageBox::MB_ICONEXCLAMATION);
}

// Restores the kept size and place, then shows the window. Without a kept width the size set in
// the constructor stays. The size is set before maximizing, so that un-maximizing has a normal
// size to return to.
void CShellWindow::ShowAsKept()
{
    const WindowSettings kept = ReadWindowSettings();
    if (kept.nWidth > 0)
        resize(kept.nWidth, kept.nHeight);
    // Wayland does not let a program place its window.
    if (kept.bHasPlace && QGuiApplication::platformName() == QLatin1String("xcb"))
        move(kept.nX, kept.nY);
    menuBar()->setVisible(kept.bMenuBar);
    if (kept.bMaximized)
        showMaximized();
    else
        show();
}

// Writes size, place, maximized state and menu bar to the settings, unless m_bKeepsState is off.
// It stops the settle timer first, because this save already covers what that one would have
// written.
void CShellWindow::KeepWindowState()
{
    if (!m_bKeepsState)
        return;
    m_timerSettle.stop();
    WindowSettings settings;
    // The normal size, which un-maximizing gives back.
    const QRect rc = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    // normalGeometry can be invalid when the window never had a normal size; the present size
    // stands in then.
    const QSize size = rc.isValid() ? rc.size() : this->size();
    settings.nWidth = size.width();
    settings.nHeight = size.height();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QPoint pt = isMaximized() ? normalGeometry().topLeft() : pos();
        settings.bHasPlace = true;
        settings.nX = pt.x();
        settings.nY = pt.y();
    } else {
        // The place cannot be known here, so the stored one is written back. A session on Wayland
        // thus does not wipe out the place kept under X11.
        const WindowSettings was = ReadWindowSettings();
        settings.bHasPlace = was.bHasPlace;
        settings.nX = was.nX;
        settings.nY = was.nY;
    }
    settings.bMaximized = isMaximized();
    // A child of a hidden window reports itself as not visible, whatever its own setting. While
    // the window is hidden, the bar is therefore recorded as shown.
    settings.bMenuBar = menuBar()->isVisible() || !isVisible();
    KeepWindowSettings(settings);
}

// Brings the window to the front. Clearing just the minimized flag leaves a maximized window
// maximized.
void CShellWindow::Present()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    if (!isVisible())
        show();
    raise();
    activateWindow();
}

// Each call starts the 700 ms anew, so dragging or resizing, which sends a stream of events, leads
// to one save after the last of them. Events before the window is shown are ignored; they come
// from setting it up.
void CShellWindow::KeepWindowStateOnceSettled()
{
    if (m_bKeepsState && isVisible())
        m_timerSettle.start(700, this);
}

void CShellWindow::moveEvent(QMoveEvent* pEvent)
{
    QMainWindow::moveEvent(pEvent);
    KeepWindowStateOnceSettled();
}

void CShellWindow::resizeEvent(QResizeEvent* pEvent)
{
    QMainWindow::resizeEvent(pEvent);
    KeepWindowStateOnceSettled();
}

void CShellWindow::changeEvent(QEvent* pEvent)
{
    QMainWindow::changeEvent(pEvent);
    if (pEvent->type() == QEvent::WindowStateChange && !isMinimized())
        KeepWindowStateOnceSettled();
}

// Blocks until the dialog closes. The dialog and its pages live no longer than this call, which is
// why the Library page's choice is passed on through a timer with its own copy.
void CShellWindow::ShowPreferences(const QString& strPage)
{
    CPreferencesDialog dialog(this);
    AddPreferencesPages(dialog);
    if (!strPage.isEmpty())
        dialog.ShowPage(strPage);
    dialog.exec();
}

void CShellWindow::AddPreferencesPages(CPreferencesDialog& dialog)
{
    dialog.AddPage(new CLibraryPage(CurrentLibrary(), [this](const LibraryChoice& choice) {
        // After the dialog has gone: what follows may ask the user.
        QTimer::singleShot(0, this, [this, choice] { ApplyLibrary(choice); });
    }));
    dialog.AddPage(new CPlaybackPage(ReadPlaybackSettings(), m_pHost->Library().bMpd,
                                     [this](const ReplayGainOptions& options) {
                                         KeepPlaybackSettings(options);
                                         ApplyPlaybackSettings(true);
                                     }));
}

// Sends the stored replay gain options to the host. bChosen is true when the user has just picked
// them, and that overrides the rule below. A failure goes to the track label and not to a message
// box, since this also runs while the window is being built.
void CShellWindow::ApplyPlaybackSettings(bool bChosen)
{
    bool bStored = false;
    const ReplayGainOptions options = ReadPlaybackSettings(&bStored);
    // MPD keeps its own mode until the user chooses one here.
    if (m_pHost->Library().bMpd && !bStored && !bChosen)
        return;
    try {
        m_pHost->SetReplayGain(options);
    } catch (const HostError& e) {
        m_plblTrack->setText(QString::fromStdString(e.what()));
    }
}

// Describes the library in use in the form the Library page edits. ApplyLibrary compares a new
// choice with this result, so a field filled in differently here would make an unchanged choice
// look like a change.
LibraryChoice CShellWindow::CurrentLibrary()
{
    const ShellOptions options = m_pHost->Library();
    LibraryChoice choice;
    choice.bMpd = options.bMpd;
    choice.vecFolders = options.vecLibraries;
    if (!options.bMpd) {
        // The address the Library page offers for MPD: the one chosen last.
        const std::string strKept = ReadLibrarySettings().strMpdAddress;
        MpdAddress address;
        std::string strError;
        if (!strKept.empty() && ParseMpdAddress(strKept, address, strError)) {
            choice.strMpdHost = address.strHost;
            choice.nMpdPort = address.nPort;
            // The key must match the one OpenChosenHost saves under: "mpd:" followed by the
            // address. If the two forms differed, the password would not be found again.
            choice.strMpdPassword = FindSecret("mpd:" + address.Display());
        }
        choice.strMpdMusicDir = MpdStoredMusicDir();
        return choice;
    }
    MpdAddress address;
    std::string strError;
    if (ParseMpdAddress(options.strMpd, address, strError)) {
        choice.strMpdHost = address.strHost;
        choice.nMpdPort = address.nPort;
        choice.strMpdPassword = FindSecret("mpd:" + address.Display());
    }
    choice.strMpdMusicDir = options.optMpdMusicDir.value_or("");
    return choice;
}

// Puts a choice from the Preferences into effect. Going from folders to folders is done in place
// on the present host, followed by a scan. Any other change needs a new host and restarts the
// plug-in, so the user is asked first. An unchanged choice returns without doing anything, except
// on a one-off folder host, where it is carried through.
void CShellWindow::ApplyLibrary(const LibraryChoice& choice)
{
    const ShellOptions current = m_pHost->Library();
    const LibraryChoice was = CurrentLibrary();
    if (!choice.bMpd && !current.bMpd && !m_pHost->OneOff()) {
        if (choice.vecFolders == current.vecLibraries)
            return;
        if (m_bScanning) {
            MessageBox::Show("The library is being scanned; change its folders when the scan has finished.",
                             MessageBox::MB_ICONEXCLAMATION);
            return;
        }
        // The host takes the new list before the removed folders are forgotten. Going from A and B
        // to B and C, the loop finds A missing and forgets it, B keeps its tracks, and the scan
        // below reads C. The comparison works on the copy taken at the top.
        m_pHost->SetLibraries(choice.vecFolders);
        // A folder taken out here is forgotten with its tracks; one that only
        // goes offline keeps them.
        for (const std::string& strFolder : current.vecLibraries)
            if (std::find(choice.vecFolders.begin(), choice.vecFolders.end(), strFolder) == choice.vecFolders.end())
                m_pHost->ForgetLibrary(strFolder);
        // The MPD address is written back unchanged, so the Library page can still offer it when
        // the user goes back to MPD.
        KeepLibrarySettings({"folders", ReadLibrarySettings().strMpdAddress});
        setWindowTitle(QString::fromStdString("Sleevery 2.0 - " + m_pHost->Describe()));
        Rescan([this](bool bOk) {
            if (bOk)
                OfferDatabaseUpdate();
        });
        return;
    }
    if (choice.bMpd && current.bMpd && choice.MpdAddress() == was.MpdAddress()
        && choice.strMpdPassword == was.strMpdPassword && choice.strMpdMusicDir == was.strMpdMusicDir)
        return;
    // One folder is named and any other number is counted: three give "3 folders".
    const std::string strNew = choice.bMpd ? "MPD at " + choice.MpdAddress()
                                           : choice.vecFolders.size() == 1
        ? choice.vecFolders.front()
        : std::to_string(choice.vecFolders.size()) + " folders";
    if (MessageBox::Show("Sleevery starts its album browser again to use the library " + strNew +
                             ". Continue?",
                         MessageBox::MB_YESNO | MessageBox::MB_ICONEXCLAMATION) != MessageBox::IDYES)
        return;
    // Asked after the answer, because the question may stay open for a while and what counts is
    // whether a scan is running at this moment.
    if (m_bScanning) {
        MessageBox::Show("The library is being scanned; change it when the scan has finished.",
                         MessageBox::MB_ICONEXCLAMATION);
        return;
    }
    // The new host is opened while the old one is still in use, so a failure costs nothing but the
    // message.
    std::unique_ptr<CShellHost> pHost =
        OpenChosenHost(choice, "The library " + strNew + " could not be opened: ", "\n\nSleevery keeps the library it has.");
    if (!pHost)
        return;
    ChangeHost(std::move(pHost));
}

// Opens a host for the choice and, once that has worked, stores the choice for the next start. On
// a HostError it shows the text between strBefore and strAfter and returns null, with the password
// and library settings untouched.
std::unique_ptr<CShellHost> CShellWindow::OpenChosenHost(const LibraryChoice& choice, const std::string& strBefore,
                                                         const std::string& strAfter)
{
    ShellOptions options = choice.Options();
    options.bKeepLibrary = true;
    std::unique_ptr<CShellHost> pHost;
    try {
        pHost = CreateShellHost(options);
        if (choice.bMpd)
            MpdStoreMusicDir(choice.strMpdMusicDir.empty() ? std::string() : MpdMusicDir(pHost->Host()));
    } catch (const HostError& e) {
        MessageBox::Show(strBefore + e.what() + strAfter, MessageBox::MB_ICONEXCLAMATION);
        return nullptr;
    }
    // The password is stored for MPD alone, as the left side of the test decides whether
    // KeepSecret is called. Session means it could not be stored for longer, which the user is
    // told below.
    const bool bSession =
        choice.bMpd && KeepSecret("mpd:" + choice.MpdAddress(), choice.strMpdPassword) == SecretPlace::Session;
    KeepLibrarySettings({choice.bMpd ? "mpd" : "folders",
                         choice.bMpd ? choice.MpdAddress() : ReadLibrarySettings().strMpdAddress});
    if (bSession)
        MessageBox::Show("No secret service is running: the password is kept until Sleevery ends.",
                         MessageBox::MB_ICONNONE);
    return pHost;
}

void CShellWindow::OfferDatabaseUpdate()
{
    IShellAutomation* pAuto = m_loader.Automation();
    const std::string strDatabase = StoredLastUsedDatabase();
    if (!pAuto || strDatabase.empty())
        return;
    if (MessageBox::Show("The library's folders have changed. Update the database '" + strDatabase + "' now?",
                         MessageBox::MB_YESNO) == MessageBox::IDYES)
        pAuto->UpdateDatabase();
}

// Starts the first database when the host already has music, and otherwise asks for a library.
// bUnattended turns the wizard off but does not suppress the page.
void CShellWindow::FirstStart(bool bUnattended)
{
    if (m_pHost->HasMusic())
        StartFirstDatabase(!bUnattended);
    else
        ShowFirstStartPage();
}

void CShellWindow::StartFirstDatabase(bool bWizard)
{
    if (IShellCommands* pCommands = m_loader.Commands())
        pCommands->StartFirstDatabase(FirstDatabasePath(), bWizard);
}

// Puts the choice page in the container in place of the plug-in's control, which is hidden and not
// destroyed. A second call while the page is up does nothing.
void CShellWindow::ShowFirstStartPage()
{
    if (m_pFirstStart)
        return;
    m_pFirstStart = new CFirstStartPage([this](const LibraryChoice& choice) {
        // Deferred to the event loop, because ChooseFirstLibrary can end in deleting the page, and
        // this callback is called from that page.
        QTimer::singleShot(0, this, [this, choice] { ChooseFirstLibrary(choice); });
    }, m_pContainer);
    if (QWidget* pControl = ControlWindow())
        pControl->hide();
    m_pContainer->layout()->addWidget(m_pFirstStart);
    m_pFirstStart->show();
    m_pFirstStart->m_pbtnFolder->setFocus();
}

void CShellWindow::HideFirstStartPage()
{
    delete m_pFirstStart;
    m_pFirstStart = nullptr;
    if (QWidget* pControl = ControlWindow())
        pControl->show();
}

// Acts on the first-start page's choice and ignores it while a scan is running. The page stays up
// until a library has proved usable, so after a failed scan, an empty folder or an unreachable MPD
// the user can choose again.
void CShellWindow::ChooseFirstLibrary(const LibraryChoice& choice)
{
    if (m_bScanning)
        return;
    if (!choice.bMpd) {
        if (!m_pHost->SetLibraries(choice.vecFolders))
            return;
        KeepLibrarySettings({"folders", ReadLibrarySettings().strMpdAddress});
        setWindowTitle(QString::fromStdString("Sleevery 2.0 - " + m_pHost->Describe()));
        const std::string strFolder = choice.vecFolders.empty() ? std::string() : choice.vecFolders.front();
        Rescan([this, strFolder](bool bOk) {
            if (!bOk)
                return;
            if (!m_pHost->HasMusic()) {
                MessageBox::Show("No music was found in '" + strFolder + "'. Choose the folder that holds your music.",
                                 MessageBox::MB_ICONEXCLAMATION);
                return;
            }
            HideFirstStartPage();
            StartFirstDatabase(true);
        });
        return;
    }
    std::unique_ptr<CShellHost> pHost =
        OpenChosenHost(choice, "", "\n\nMake sure MPD is running and reachable, then try again.");
    if (!pHost)
        return;
    HideFirstStartPage();
    // StartFirstDatabase needs the plug-in, which ChangeHost unloads and loads again, so it is
    // passed along to run after a successful load.
    ChangeHost(std::move(pHost), [this] { StartFirstDatabase(true); });
}

// Swaps the host under a living window. What refers to the old host goes first: plug-in, scan
// thread, change callback, MPRIS object and player bar; then the pointer is replaced and the same
// parts are built on the new host. No events may be processed between deleting the player bar and
// making the new one, since UpdateStatus uses it unchecked.
void CShellWindow::ChangeHost(std::unique_ptr<CShellHost> pHost, std::function<void()> fnLoaded)
{
    // The plug-in goes first: its Terminate releases every object it holds
    // of the old host.
    UnloadPlugin();
    if (m_thrScan.joinable())
        m_thrScan.join();
    m_pHost->OnChange({});
    // Remembered because the object is about to be deleted; it is made again later only if it was
    // running before.
    const bool bMpris = m_pMpris != nullptr;
    delete m_pMpris;
    m_pMpris = nullptr;
    m_ptbrPlayer->removeAction(m_pactPlayerBar);
    delete m_pPlayerBar;
    m_pPlayerBar = nullptr;
    ForgetEmbeddedPicture();
    m_pHost = std::move(pHost);

    CreatePlayerBar();
    ApplyPlaybackSettings(false);
    setWindowTitle(QString::fromStdString("Sleevery 2.0 - " + m_pHost->Describe()));
    m_plblScan->setText(QString::fromStdString(m_pHost->Describe()));
    m_plblWaiting = new QLabel(QString::fromStdString("Reading the music library (" + m_pHost->Describe() + ")..."),
                               m_pContainer);
    m_plblWaiting->setAlignment(Qt::AlignCenter);
    m_pContainer->layout()->addWidget(m_plblWaiting);
    m_pHost->OnChange([this] { QMetaObject::invokeMethod(this, [this] { UpdateStatus(); }, Qt::QueuedConnection); });
    if (bMpris)
        StartMpris();
    UpdateStatus();
    // The scan's result is ignored here: the plug-in is loaded even when the scan failed. fnLoaded
    // needs a loaded plug-in, while m_fnRestarted is told of either outcome.
    Start(false, [this, fnLoaded](bool) {
        std::string strError;
        const bool bLoaded = LoadPlugin(strError);
        if (!bLoaded)
            MessageBox::Show("The plug-in could not be loaded: " + strError, MessageBox::MB_ICONSTOP);
        if (bLoaded && fnLoaded)
            fnLoaded();
        if (m_fnRestarted)
            m_fnRestarted(bLoaded);
    });
}

// Silences the host first, so no further change is reported to a window that is going. The plug-in
// is unloaded while the host still exists, and the scan thread is joined because destroying a
// joinable std::thread ends the program.
CShellWindow::~CShellWindow()
{
    m_pHost->OnChange({});
    UnloadPlugin();
    if (m_thrScan.joinable())
        m_thrScan.join();
    ForgetEmbeddedPicture();
}

// Finds a picture file for a track: the plug-in's album picture first, then the one embedded in
// the track. Empty means there is none. The temporary file from the previous call is deleted at
// the start, so a returned embedded picture is good until the next call.
std::string CShellWindow::PictureOf(const std::string& strFile)
{
    ForgetEmbeddedPicture();
    std::string strPicture;
    if (IShellAutomation* pAuto = m_loader.Automation())
        pAuto->GetAlbumPicture(strFile, strPicture);
    if (!strPicture.empty())
        return strPicture;
    // No cover file: the picture in the track itself, on a file of its own
    // that lives until the next track's (a new name each time, so a client
    // that keeps pictures by address never shows the last one).
    std::string strEmbedded;
    try {
        strEmbedded = m_pHost->EmbeddedPicture(strFile);
    } catch (const HostError&) {
        // No picture then; the track plays on.
    }
    // Just the embedded picture's file is remembered. A cover path returned above is never stored
    // here, so ForgetEmbeddedPicture cannot delete a file that belongs to the album.
    m_strEmbeddedPicture = strEmbedded;
    return strEmbedded;
}

void CShellWindow::ForgetEmbeddedPicture()
{
    if (!m_strEmbeddedPicture.empty())
        std::remove(m_strEmbeddedPicture.c_str());
    m_strEmbeddedPicture.clear();
}

// Connects the desktop's media controls to the window and the host. A second call does nothing.
// The closing UpdateStatus passes the current state on, so clients need not wait for the next
// timer tick.
void CShellWindow::StartMpris()
{
    if (m_pMpris)
        return;
    MprisLinks links;
    links.fnRaise = [this] { Present(); };
    links.fnQuit = [this] { close(); };
    links.fnPlayBrowserAlbum = [this] {
        IShellAutomation* pAuto = m_loader.Automation();
        if (!pAuto)
            return false;
        std::string strError;
        const HRESULT hr = pAuto->PlayBrowserAlbum(strError);
        if (FAILED(hr) && !strError.empty())
            throw HostError(hr, strError);
        // True means S_OK exactly. Another success code gives false, a failure with a text has
        // already been thrown, and a failure without one gives false as well.
        return hr == S_OK;
    };
    links.fnPictureOf = [this](const std::string& strFile) { return PictureOf(strFile); };
    links.fnChanged = [this] { UpdateStatus(); };
    m_pMpris = new CMpris(*m_pHost, std::move(links), this);
    m_pMpris->Start();
    UpdateStatus();
}

// Turns a plain Space into play/pause where the focused widget has no better use for it. Key
// presses other than that go on unchanged.
bool CShellWindow::eventFilter(QObject* pObject, QEvent* pEvent)
{
    if (pEvent->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(pObject, pEvent);
    auto* pKey = static_cast<QKeyEvent*>(pEvent);
    QWidget* pFocus = QApplication::focusWidget();
    // The application filter sees the same press again for the window and for each parent it is
    // passed up to; testing for the focus widget makes it count once. The last test leaves
    // dialogs, which are windows of their own, alone.
    if (pKey->key() != Qt::Key_Space || pKey->modifiers() != Qt::NoModifier || pObject != pFocus || !pFocus
        || pFocus->window() != this)
        return QMainWindow::eventFilter(pObject, pEvent);
    // Lists, trees, sliders and text that cannot be edited have no Space
    // of their own that matters here: it is the pause key. Buttons, check
    // boxes and text boxes keep theirs.
    bool bPause = qobject_cast<QAbstractSlider*>(pFocus) != nullptr;
    if (qobject_cast<QAbstractItemView*>(pFocus))
        bPause = true;
    if (auto* pEdit = qobject_cast<QTextEdit*>(pFocus))
        bPause = pEdit->isReadOnly();
    if (auto* pEdit = qobject_cast<QPlainTextEdit*>(pFocus))
        bPause = pEdit->isReadOnly();
    if (!bPause)
        return QMainWindow::eventFilter(pObject, pEvent);
    // A held key is swallowed but does not trigger again, so playback does not flip on and off
    // while Space stays down.
    if (!pKey->isAutoRepeat())
        m_pactPlayPause->trigger();
    return true;
}

// Reached when the filter let a plain Space through and the focused widget did not take it, for
// instance when the window itself has the focus.
void CShellWindow::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Space && pEvent->modifiers() == Qt::NoModifier) {
        m_pactPlayPause->trigger();
        pEvent->accept();
        return;
    }
    QMainWindow::keyPressEvent(pEvent);
}

// Gets the library ready and calls fnStart, which must be set, then fnScanned, which may be empty.
// Without a scan at start both run from the event loop; with bBuild, or a host that has nothing to
// show yet, fnStart waits for the scan and gets its result; otherwise fnStart runs with true while
// the scan goes on. fnScanned follows a failed scan too. In no case does fnStart run before Start
// returns.
void CShellWindow::Start(bool bBuild, std::function<void(bool)> fnStart, std::function<void()> fnScanned)
{
    if (!m_pHost->RescanAtStart()) {
        QTimer::singleShot(0, this, [fnStart = std::move(fnStart), fnScanned = std::move(fnScanned)] {
            fnStart(true);
            if (fnScanned)
                fnScanned();
        });
        return;
    }
    if (bBuild || !m_pHost->ShowsBeforeRescan()) {
        Rescan([fnStart = std::move(fnStart), fnScanned = std::move(fnScanned)](bool bOk) {
            fnStart(bOk);
            if (fnScanned)
                fnScanned();
        });
        return;
    }
    // The scan first, so it reads the folders while the plug-in loads; its
    // end is queued to this thread and so always comes after fnStart.
    QTimer::singleShot(0, this, [this, fnStart = std::move(fnStart), fnScanned = std::move(fnScanned)] {
        Rescan([fnScanned](bool) {
            if (fnScanned)
                fnScanned();
        });
        fnStart(true);
    });
}

// Scans the library on a worker thread and calls fnDone in the window's thread with the result. A
// call made while a scan is running is dropped, and its fnDone is not called. Widgets and
// m_bScanning are touched in the window's thread alone, which is why the worker posts its progress
// and its end as queued calls.
void CShellWindow::Rescan(std::function<void(bool)> fnDone)
{
    if (m_bScanning)
        return;
    // A finished thread stays joinable until it is joined, and assigning to a joinable std::thread
    // ends the program. As m_bScanning is already off, the wait is short.
    if (m_thrScan.joinable())
        m_thrScan.join();
    m_bScanning = true;
    m_pactRescan->setEnabled(false);
    m_plblScan->setText(QStringLiteral("Scanning..."));
    m_thrScan = std::thread([this, fnDone = std::move(fnDone)] {
        std::string strSummary;
        std::vector<std::string> vecWarnings;
        std::vector<std::string> vecNotices;
        bool bOk = true;
        try {
            strSummary = m_pHost->Rescan([this](int nSeen, int nDone) {
                const QString strText = QString::fromStdString(m_pHost->RescanProgress(nSeen, nDone));
                QMetaObject::invokeMethod(
                    this, [this, strText] { m_plblScan->setText(strText); }, Qt::QueuedConnection);
            });
            vecWarnings = m_pHost->RescanWarnings();
            vecNotices = m_pHost->RescanNotices();
        } catch (const HostError& e) {
            strSummary = e.what();
            bOk = false;
        }
        // The results are captured by value, since the worker's locals are gone when this runs.
        QMetaObject::invokeMethod(
            this,
            [this, strSummary, vecWarnings, vecNotices, bOk, fnDone] {
                // Cleared before the messages and fnDone, so that fnDone may start another scan.
                m_bScanning = false;
                m_pactRescan->setEnabled(true);
                // An offline folder is what the user must see first.
                std::string strStatus = (bOk ? "Library: " : "Scan failed: ") + strSummary;
                // Notices replace the summary in the label, joined by semicolons: two of them, a
                // and b, read "a; b". The summary remains in the tooltip.
                if (!vecNotices.empty()) {
                    strStatus.clear();
                    for (const std::string& strNotice : vecNotices) {
                        strStatus += (strStatus.empty() ? "" : "; ") + strNotice;
                        std::fprintf(stderr, "sleevery: %s\n", strNotice.c_str());
                    }
                }
                m_plblScan->setText(QString::fromStdString(strStatus));
                m_plblScan->setToolTip(QString::fromStdString("Library: " + strSummary));
                if (!bOk)
                    MessageBox::Show("The library could not be scanned: " + strSummary,
                                     MessageBox::MB_ICONEXCLAMATION);
                // A folder that is missing or unreadable is said, not
                // silently left empty.
                std::string strWarning;
                for (const std::string& strWhat : vecWarnings)
                    strWarning += "\nCannot read " + strWhat;
                if (!strWarning.empty())
                    MessageBox::Show("Not all of the library could be read:\n" + strWarning,
                                     MessageBox::MB_ICONEXCLAMATION);
                if (fnDone)
                    fnDone(bOk);
            },
            Qt::QueuedConnection);
    });
}

// Shows a notice with an Update button when the library has changed since the open database was
// built. It does nothing without a plug-in, without a current database, or when the host reports
// no change.
void CShellWindow::OfferUpdate()
{
    IShellAutomation* pAuto = m_loader.Automation();
    std::string strDatabase;
    std::int64_t nBuilt = 0;
    if (!pAuto || pAuto->CurrentDatabase(strDatabase, nBuilt) != S_OK)
        return;
    std::string strText;
    try {
        strText = m_pHost->ChangedSince(nBuilt);
    } catch (const HostError&) {
        return;  // the host's trouble is shown where the player is
    }
    if (strText.empty())
        return;
    std::fprintf(stderr, "sleevery: %s\n", strText.c_str());
    // Built on first use and then kept; later calls change the text and show it again.
    if (!m_pwndUpdate) {
        m_pwndUpdate = new QWidget(this);
        m_pwndUpdate->setObjectName(QStringLiteral("LibraryChanged"));
        auto* pLayout = new QHBoxLayout(m_pwndUpdate);
        pLayout->setContentsMargins(0, 0, 0, 0);
        m_plblUpdate = new QLabel(m_pwndUpdate);
        auto* pbtnUpdate = new QPushButton(QStringLiteral("Update"), m_pwndUpdate);
        pbtnUpdate->setObjectName(QStringLiteral("UpdateDatabase"));
        pbtnUpdate->setToolTip(QStringLiteral("Update Database: build it again, keeping the albums' marks"));
        pLayout->addWidget(m_plblUpdate);
        pLayout->addWidget(pbtnUpdate);
        statusBar()->addWidget(m_pwndUpdate);
        // The notice is read whole; the playing track gives way.
        m_plblTrack->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        connect(pbtnUpdate, &QPushButton::clicked, this, [this] {
            // Asked for again at the click, because the plug-in may have been unloaded or replaced
            // since the notice appeared. If the update is not accepted, the notice stays and can
            // be pressed again.
            IShellAutomation* p = m_loader.Automation();
            if (p && p->UpdateDatabase() == S_OK)
                m_pwndUpdate->hide();
        });
    }
    m_plblUpdate->setText(QString::fromStdString(strText));
    m_plblUpdate->setToolTip(QString::fromStdString(strText));
    m_pwndUpdate->show();
}

// Loads the plug-in into the container and gives it the host. A startup database is handed over
// after Load, which provides the interface, and before Init. If Load fails, the waiting label
// stays; if Init fails, strError gets the code and the plug-in remains loaded until UnloadPlugin.
bool CShellWindow::LoadPlugin(std::string& strError, const std::string& strDatabase, bool bBuild)
{
    if (!m_loader.Load(m_pContainer, strError))
        return false;
    if (!strDatabase.empty() && m_loader.Automation())
        m_loader.Automation()->SetStartupDatabase(strDatabase, bBuild);
    delete m_plblWaiting;
    m_plblWaiting = nullptr;
    m_pContainer->layout()->addWidget(m_loader.ControlWindow());
    m_loader.ControlWindow()->show();
    const HRESULT hr = m_loader.Init(m_pHost->Host());
    if (FAILED(hr)) {
        char sz[16];
        // Eight hex digits after "0x" make ten characters, which fit in sz. E_FAIL, for example,
        // reads "Init failed with 0x80004005".
        std::snprintf(sz, sizeof sz, "0x%08X", static_cast<unsigned>(hr));
        strError = std::string("Init failed with ") + sz;
        return false;
    }
    AddPluginCommands();
    if (IShellCommands* pCommands = m_loader.Commands())
        SetShellSettingsPeer([pCommands] { pCommands->SyncSettingsFile(false); },
                             [pCommands] { pCommands->SyncSettingsFile(true); });
    return true;
}

// Takes the plug-in out, starting with what could still call into it: the settings callbacks and
// the menu actions. It may be called with nothing loaded, as happens when the destructor follows a
// close.
void CShellWindow::UnloadPlugin()
{
    // Asked before Unload, while the loader can still tell whether a plug-in was in place.
    const bool bLoaded = m_loader.ControlWindow() != nullptr;
    SetShellSettingsPeer({}, {});
    RemovePluginCommands();
    m_loader.Unload();
    // The plug-in's save wrote the file it read at its start.
    if (bLoaded)
        WriteShellSettings();
}

// Saves the window's state while it is still on screen, then ends the plug-in in one of two ways.
// When closing ends the process and the clipboard is not ours, the plug-in is terminated without
// being unloaded, and FinishForExit does the rest. Otherwise it is unloaded in full.
void CShellWindow::closeEvent(QCloseEvent* pEvent)
{
    KeepWindowState();
    // Inside the event loop still, which the plug-in needs while a build or
    // load it waits for ends.
    if (m_bEndsProcess && !QGuiApplication::clipboard()->ownsClipboard()) {
        SetShellSettingsPeer({}, {});
        m_loader.TerminateForExit();
        WriteShellSettings();
        m_bTerminatedForExit = true;
        QMainWindow::closeEvent(pEvent);
        QCoreApplication::quit();
        return;
    }
    UnloadPlugin();
    QMainWindow::closeEvent(pEvent);
}

// Completes the short way out begun in closeEvent. False means that way was not taken and nothing
// was done here. The MPRIS object and the scan thread both use the host, so they are ended before
// Finish is called on it.
bool CShellWindow::FinishForExit()
{
    if (!m_bTerminatedForExit)
        return false;
    m_pHost->OnChange({});
    // Gives up the bus name with a call that waits, so what was answered
    // before (the Quit that ended us) has gone out.
    delete m_pMpris;
    m_pMpris = nullptr;
    if (m_thrScan.joinable())
        m_thrScan.join();
    ForgetEmbeddedPicture();
    m_pHost->Finish();
    return true;
}

void CShellWindow::timerEvent(QTimerEvent* pEvent)
{
    if (pEvent->timerId() == m_timerSettle.timerId()) {
        // KeepWindowState stops this timer, which would otherwise fire again every 700 ms.
        KeepWindowState();
        return;
    }
    if (pEvent->timerId() == m_timer.timerId()) {
        UpdateStatus();
        // The keys follow the commands' states.
        RefreshCommands();
    }
    else
        QMainWindow::timerEvent(pEvent);
}

// Reads the player's state from the host and shows it in the play button, the player bar, the
// MPRIS object and the track label. State 2 is playing, 1 is paused and anything else counts as
// stopped. If the host throws, the label shows its error and whatever was not yet updated keeps
// its last state.
void CShellWindow::UpdateStatus()
{
    std::string strText;
    try {
        const PlayerStatus status = m_pHost->Status();
        m_pactPlayPause->setIcon(ShellIcon(status.nState == 2 ? "pause" : "play"));
        m_pactPlayPause->setText(status.nState == 2   ? QStringLiteral("Pause")
                                 : status.nState == 1 ? QStringLiteral("Resume")
                                                      : QStringLiteral("Play"));
        // A negative entry means no track. Otherwise state 1 with artist A and title T gives
        // "Paused: A - T".
        if (status.nEntry >= 0)
            // A file without an artist tag is its title alone.
            strText = (status.nState == 2 ? "Playing: " : status.nState == 1 ? "Paused: " : "Stopped: ")
                + (status.strArtist.empty() ? std::string() : status.strArtist + " - ") + status.strTitle;
        else
            strText = "Nothing playing";
        const std::string strError = m_pHost->LastPlaybackError();
        if (!strError.empty())
            strText += "  (" + strError + ")";
        const std::string strTrouble = m_pHost->Trouble();
        // Trouble replaces the whole text, including a playback error appended just above, so it
        // is tested last.
        if (!strTrouble.empty())
            strText = strTrouble;
        m_pPlayerBar->ShowStatus(status);
        if (m_pMpris)
            m_pMpris->Update(status);
    } catch (const HostError& e) {
        strText = e.what();
    }
    m_plblTrack->setText(QString::fromStdString(strText));
}
