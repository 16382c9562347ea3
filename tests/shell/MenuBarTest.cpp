// The shell's menu bar with the plug-in loaded as the program loads it, on
// the embedded library host over a generated folder with a database built:
// every entry has a mnemonic of its own in its menu, every command runs by
// its mnemonic and by its key, Tab reaches the toolbars, the menu bar hides
// with Ctrl+M and its keys still work then.

#include "app/shell/PluginLoader.h"
#include "app/shell/Preferences.h"
#include "app/shell/Secrets.h"
#include "app/shell/ShellHost.h"
#include "app/shell/ShellWindow.h"
#include "platform/InstallPaths.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "shell/ShellTestLibrary.h"
#include "host_mpd/MpdServer.h"

#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

QChar Mnemonic(const QString& strText)
{
    const int n = strText.indexOf('&');
    return n >= 0 && n + 1 < strText.size() ? strText[n + 1].toLower() : QChar();
}

// Runs fnPress and returns the title of the modal window it opened, which
// is closed (rejected) at once; "" when none opened within 5 s.
QString CatchModal(QWidget* pWindow, const std::function<void()>& fnPress)
{
    QString strTitle;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (QWidget* pModal = QApplication::activeModalWidget()) {
            strTitle = pModal->windowTitle();
            if (auto* pDialog = qobject_cast<QDialog*>(pModal))
                pDialog->reject();
            else
                pModal->close();
        }
    });
    timer.start();
    fnPress();
    (void)QTest::qWaitFor([&] { return !strTitle.isEmpty(); }, 5000);
    timer.stop();
    QApplication::processEvents();
    // The window is active again, as it is on a desktop once a dialog ends.
    QApplication::setActiveWindow(pWindow);
    (void)QTest::qWaitForWindowActive(pWindow);
    return strTitle;
}

class MenuBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (ShellTestBin().isEmpty())
            GTEST_SKIP() << "SLEEVERY_TEST_BIN is not set";
        ASSERT_TRUE(m_dir.isValid());
        const QString strLibrary = m_dir.filePath("library");
        ASSERT_TRUE(MakeShellTestLibrary(strLibrary, 3));
        m_previous = MessageBox::SetHandler([this](const MessageBox::Request& request) {
            m_vecMessages.push_back(request.strText);
            return MessageBox::IDNO;
        });
        std::string strError;
        const std::string strPlugin = InstallPaths::BundledPlugin(ShellTestBin().toStdString());
        ASSERT_TRUE(SUCCEEDED(RunRegistration(strPlugin, true, strError))) << strError;
        Registry::Reload();
        m_pWindow = ShellWindowOn(strLibrary.toStdString());
        ASSERT_TRUE(RescanAndWait(*m_pWindow));
        m_pWindow->show();
        ASSERT_TRUE(m_pWindow->LoadPlugin(strError)) << strError;
        IShellAutomation* pAuto = m_pWindow->Plugin().Automation();
        ASSERT_NE(pAuto, nullptr);
        ASSERT_EQ(pAuto->NewDatabase(m_dir.filePath("albums.sl2").toStdString()), S_OK);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pAuto->IsBusy() == S_FALSE; }, 30000));
        QApplication::processEvents();
        QApplication::setActiveWindow(m_pWindow.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_pWindow.get()));
        m_vecMessages.clear();
    }
    void TearDown() override
    {
        m_pWindow.reset();
        MessageBox::SetHandler(m_previous);
    }

    // Opens a top menu by Alt and its mnemonic, then presses the letters
    // of the submenus and the entry.
    void PressMnemonics(char cMenu, const std::string& strPath)
    {
        if (QApplication::activeWindow() != m_pWindow.get()) {
            QApplication::setActiveWindow(m_pWindow.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(m_pWindow.get()));
        }
        QTest::keyClick(m_pWindow.get(), cMenu, Qt::AltModifier);
        for (char c : strPath) {
            QWidget* pPopup = QApplication::activePopupWidget();
            ASSERT_NE(pPopup, nullptr) << "no menu open for " << c;
            QTest::keyClick(pPopup, c);
        }
        QApplication::processEvents();
        // A menu left open (its entry was disabled) does not take the next keys.
        while (QWidget* pPopup = QApplication::activePopupWidget()) {
            ADD_FAILURE() << "a menu stayed open after " << cMenu << strPath;
            pPopup->close();
        }
    }

    // A key as the active window gets it.
    void Press(const QKeySequence& key)
    {
        if (QApplication::activeWindow() != m_pWindow.get()) {
            QApplication::setActiveWindow(m_pWindow.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(m_pWindow.get()));
        }
        QTest::keySequence(m_pWindow.get(), key);
        QApplication::processEvents();
    }

    QAction* Command(const char* szId) { return m_pWindow->CommandAction(szId); }
    QComboBox* ImageSize() { return m_pWindow->ControlWindow()->findChild<QComboBox*>(QStringLiteral("ImageSize")); }
    QComboBox* GoTo() { return m_pWindow->ControlWindow()->findChild<QComboBox*>(QStringLiteral("GoTo")); }

    QTemporaryDir m_dir;
    std::unique_ptr<CShellWindow> m_pWindow;
    std::vector<std::string> m_vecMessages;
    MessageBox::Handler m_previous;
};

TEST_F(MenuBarTest, EveryEntryHasAMnemonicOfItsOwnAndTheStandardKeys)
{
    std::set<QChar> setTop;
    std::function<void(QMenu*)> check = [&](QMenu* pMenu) {
        std::set<QChar> setSeen;
        for (QAction* pAction : pMenu->actions()) {
            if (pAction->isSeparator())
                continue;
            const QChar c = Mnemonic(pAction->text());
            EXPECT_FALSE(c.isNull()) << pAction->text().toStdString() << " has no mnemonic";
            EXPECT_TRUE(setSeen.insert(c).second)
                << pAction->text().toStdString() << " shares its mnemonic in " << pMenu->title().toStdString();
            if (pAction->menu())
                check(pAction->menu());
        }
    };
    for (QAction* pAction : m_pWindow->menuBar()->actions()) {
        EXPECT_TRUE(setTop.insert(Mnemonic(pAction->text())).second) << pAction->text().toStdString();
        ASSERT_NE(pAction->menu(), nullptr);
        check(pAction->menu());
    }
    EXPECT_EQ(setTop.size(), 5u);

    const std::vector<std::pair<QAction*, const char*>> keys = {
        {Command("file.new-database"), "Ctrl+N"}, {Command("file.open-database"), "Ctrl+O"},
        {Command("file.save-list"), "Ctrl+S"},    {Command("settings.options"), "Ctrl+,"},
        {Command("view.search"), "Ctrl+F"},       {m_pWindow->ShellAction("Quit"), "Ctrl+Q"},
        {m_pWindow->ShellAction("UserGuide"), "F1"}, {m_pWindow->ShellAction("ShowMenuBar"), "Ctrl+M"},
        {m_pWindow->ShellAction("Next"), "Ctrl+Right"}, {m_pWindow->ShellAction("Previous"), "Ctrl+Left"}};
    for (const auto& [pAction, szKey] : keys) {
        ASSERT_NE(pAction, nullptr) << szKey;
        EXPECT_EQ(pAction->shortcut(), QKeySequence(QString::fromUtf8(szKey))) << pAction->text().toStdString();
    }
    EXPECT_TRUE(m_pWindow->ShellAction("PlayPause")->text().endsWith("\tSpace"));
}

TEST_F(MenuBarTest, EveryCommandRunsByItsMnemonicAndByItsKey)
{
    // The dialogs: each opens by its entry and by its key.
    struct Dialog {
        char cMenu;
        const char* szPath;
        QKeySequence key;
        const char* szTitle;
    };
    const std::vector<Dialog> vecDialogs = {
        {'f', "n", QKeySequence("Ctrl+N"), "New Database Wizard - Step 1 of 6"},
        {'f', "o", QKeySequence("Ctrl+O"), "Select the database to open"},
        {'s', "o", QKeySequence("Ctrl+,"), "Sleevery 2.0 - Options"},
        {'s', "p", QKeySequence(), "Preferences"},
        {'h', "a", QKeySequence(), "About Sleevery"},
    };
    for (const Dialog& d : vecDialogs) {
        SCOPED_TRACE(d.szTitle);
        EXPECT_EQ(CatchModal(m_pWindow.get(), [&] { PressMnemonics(d.cMenu, d.szPath); }).toStdString(), d.szTitle);
        if (!d.key.isEmpty()) {
            EXPECT_EQ(CatchModal(m_pWindow.get(), [&] { Press(d.key); }).toStdString(), d.szTitle);
        }
    }

    // Update Database builds the file again, by its entry and by F5.
    IShellAutomation* pAuto = m_pWindow->Plugin().Automation();
    const QString strDatabase = m_dir.filePath("albums.sl2");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "entry" : "F5");
        const QDateTime written = QFileInfo(strDatabase).lastModified();
        QTest::qWait(20);
        if (i == 0)
            PressMnemonics('f', "u");
        else
            Press(QKeySequence(Qt::Key_F5));
        ASSERT_TRUE(QTest::qWaitFor([&] { return pAuto->IsBusy() == S_FALSE && QFileInfo(strDatabase).lastModified() != written; }, 30000));
    }

    // Go To and the views.
    PressMnemonics('v', "gl");
    EXPECT_EQ(GoTo()->currentText(), QStringLiteral("Activity Log"));
    // Save List works on the log.
    EXPECT_EQ(CatchModal(m_pWindow.get(), [&] { PressMnemonics('f', "s"); }).toStdString(), "Enter the name of the file to export to");
    EXPECT_EQ(CatchModal(m_pWindow.get(), [&] { Press(QKeySequence("Ctrl+S")); }).toStdString(),
              "Enter the name of the file to export to");
    PressMnemonics('v', "gd");
    EXPECT_EQ(GoTo()->currentText(), QStringLiteral("Album Details"));
    PressMnemonics('v', "go");
    EXPECT_EQ(GoTo()->currentText(), QStringLiteral("Overview"));
    // The views, on Album Details, whose list has all three.
    PressMnemonics('v', "gd");
    for (const auto& [c, szId] : std::vector<std::pair<char, const char*>>{
             {'t', "view.tiles"}, {'d', "view.details"}, {'i', "view.icons"}}) {
        PressMnemonics('v', std::string(1, c));
        m_pWindow->RefreshCommands();
        EXPECT_TRUE(Command(szId)->isChecked()) << szId;
    }
    PressMnemonics('v', "go");
    // A new size reloads the pictures, which keeps the sizes disabled.
    auto idle = [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return pAuto->IsBusy() == S_FALSE && ImageSize()->isEnabled(); }, 30000));
        m_pWindow->RefreshCommands();
    };
    // Each size by its own letter, then back to the first.
    const std::vector<std::pair<char, int>> vecSizes = {{'1', 1}, {'5', 2}, {'0', 3}, {'x', 4},
                                                        {'2', 5}, {'c', 6}, {'7', 0}};
    for (const auto& [c, nIndex] : vecSizes) {
        SCOPED_TRACE(c);
        idle();
        PressMnemonics('v', std::string("s") + c);
        EXPECT_EQ(ImageSize()->currentIndex(), nIndex);
    }
    idle();

    // Search: the overview's search box takes the focus.
    PressMnemonics('v', "g" "l");
    PressMnemonics('v', "h");
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    EXPECT_EQ(GoTo()->currentText(), QStringLiteral("Overview"));
    PressMnemonics('v', "gl");
    Press(QKeySequence("Ctrl+F"));
    EXPECT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    EXPECT_EQ(GoTo()->currentText(), QStringLiteral("Overview"));
    m_pWindow->ControlWindow()->setFocus();

    // The player: each entry and key reaches the toolbar's command.
    struct Player {
        const char* szToolbar;
        char cEntry;
        QKeySequence key;
    };
    for (const Player& p : {Player{"MediaPlayPause", 'p', QKeySequence()}, Player{"MediaStop", 's', QKeySequence()},
                            Player{"MediaNextTrack", 'n', QKeySequence("Ctrl+Right")},
                            Player{"MediaPreviousTrack", 'v', QKeySequence("Ctrl+Left")}}) {
        SCOPED_TRACE(p.szToolbar);
        QSignalSpy spy(m_pWindow->findChild<QAction*>(QString::fromUtf8(p.szToolbar)), &QAction::triggered);
        PressMnemonics('p', std::string(1, p.cEntry));
        EXPECT_EQ(spy.count(), 1);
        if (!p.key.isEmpty()) {
            Press(p.key);
            EXPECT_EQ(spy.count(), 2);
        }
    }
    // Play Random Album fills the playing list with an album.
    PressMnemonics('p', "r");
    EXPECT_EQ(FileListGetCount(HostSearch(m_pWindow->Host().Host(), "")), 6);
    EXPECT_EQ(PlaylistGetCount(HostGetCurrentPlaylist(m_pWindow->Host().Host())), 2);
    m_pWindow->Host().Stop();

    // The user guide opens or says why not.
    PressMnemonics('h', "u");
    Press(QKeySequence(Qt::Key_F1));
    ASSERT_EQ(m_vecMessages.size(), 2u);
    EXPECT_NE(m_vecMessages[0].find("user guide"), std::string::npos) << m_vecMessages[0];

    // Show Menu Bar by its entry hides it; Ctrl+M shows it again.
    PressMnemonics('s', "m");
    EXPECT_FALSE(m_pWindow->menuBar()->isVisible());
    Press(QKeySequence("Ctrl+M"));
    EXPECT_TRUE(m_pWindow->menuBar()->isVisible());
    // Ctrl+M hides the menu bar; its keys still work; Ctrl+M shows it.
    Press(QKeySequence("Ctrl+M"));
    EXPECT_FALSE(m_pWindow->menuBar()->isVisible());
    EXPECT_EQ(CatchModal(m_pWindow.get(), [&] { Press(QKeySequence("Ctrl+O")); }).toStdString(),
              "Select the database to open");
    Press(QKeySequence("Ctrl+M"));
    EXPECT_TRUE(m_pWindow->menuBar()->isVisible());

    // Quit, by its mnemonic and by Ctrl+Q.
    PressMnemonics('f', "q");
    EXPECT_FALSE(m_pWindow->isVisible());
    m_pWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
    Press(QKeySequence("Ctrl+Q"));
    EXPECT_FALSE(m_pWindow->isVisible());
}

TEST_F(MenuBarTest, TabReachesTheToolbars)
{
    std::set<QString> setReached;
    m_pWindow->ControlWindow()->findChild<QComboBox*>(QStringLiteral("GoTo"))->setFocus();
    for (int i = 0; i < 60; ++i) {
        QWidget* pFocus = QApplication::focusWidget();
        ASSERT_NE(pFocus, nullptr);
        if (auto* pButton = qobject_cast<QToolButton*>(pFocus); pButton && pButton->defaultAction())
            setReached.insert(pButton->defaultAction()->toolTip());
        QTest::keyClick(pFocus, Qt::Key_Tab);
    }
    for (const char* szTip : {"Open a Sleevery database (Ctrl+O)", "Options (Ctrl+,)", "About Sleevery",
                              "Play/Pause (Space)", "Next (Ctrl+Right)"})
        EXPECT_EQ(setReached.count(QString::fromUtf8(szTip)), 1u) << szTip;
}

// A change of host on the Library page: once the user agrees, the plug-in
// is terminated and started again on the MPD server, the menus come back,
// and the settings file names the server but never its password.
TEST_F(MenuBarTest, TheLibraryPageMovesToAnMpdServerAndRestartsTheAlbumBrowser)
{
    const QString strMusic = m_dir.filePath("served");
    ASSERT_TRUE(MakeShellTestLibrary(strMusic, 2));
    CMpdServer server;
    CMpdServer::Options options;
    options.strMusicDir = strMusic.toStdString();
    options.strPassword = "s3cret-word";
    std::string strError;
    if (!server.Start(options, strError))
        GTEST_SKIP() << strError;
    MessageBox::SetHandler([this](const MessageBox::Request& request) {
        m_vecMessages.push_back(request.strText);
        return MessageBox::IDYES;
    });
    // The database open now names files the server does not have: the
    // plug-in says so in a box of its own, which is closed here.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            pDialog->reject();
    });
    closer.start(50);
    bool bRestarted = false;
    bool bLoaded = false;
    m_pWindow->m_fnRestarted = [&](bool b) {
        bRestarted = true;
        bLoaded = b;
    };
    {
        CPreferencesDialog dialog(m_pWindow.get());
        m_pWindow->AddPreferencesPages(dialog);
        auto* pPage = dynamic_cast<CLibraryPage*>(dialog.Page(QStringLiteral("Library")));
        ASSERT_NE(pPage, nullptr);
        pPage->m_prdoMpd->setChecked(true);
        pPage->m_pMpd->m_pedtHost->setText(QStringLiteral("127.0.0.1"));
        pPage->m_pMpd->m_pspnPort->setValue(static_cast<int>(server.Port()));
        pPage->m_pMpd->m_pedtPassword->setText(QStringLiteral("s3cret-word"));
        pPage->m_pMpd->m_pedtMusicDir->setText(strMusic);
        dialog.accept();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return bRestarted; }, 30000));
    ASSERT_TRUE(bLoaded);
    ASSERT_FALSE(m_vecMessages.empty());
    EXPECT_EQ(m_vecMessages[0].rfind("Sleevery starts its album browser again to use the library MPD at 127.0.0.1:", 0), 0u)
        << m_vecMessages[0];
    EXPECT_EQ(m_pWindow->Host().Describe(), "MPD at " + server.Address());
    ASSERT_NE(m_pWindow->ControlWindow(), nullptr);
    EXPECT_NE(Command("file.new-database"), nullptr) << "the menus lost the plug-in's commands";
    EXPECT_EQ(FindSecret("mpd:" + server.Address()), "s3cret-word");
    // The new host serves the album browser: a database builds from it.
    IShellAutomation* pAuto = m_pWindow->Plugin().Automation();
    // First the start's load of the database that was open ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pAuto->IsBusy() == S_FALSE; }, 30000));
    ASSERT_EQ(pAuto->NewDatabase(m_dir.filePath("served.sl2").toStdString()), S_OK);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pAuto->IsBusy() == S_FALSE; }, 30000));
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath("served.sl2")));

    QFile file(QString::fromStdString(Registry::FilePath()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString strSettings = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(strSettings.contains("\"Host\"=\"mpd\"")) << strSettings.toStdString();
    EXPECT_TRUE(strSettings.contains(QString::fromStdString("\"MpdAddress\"=\"" + server.Address() + "\"")));
    EXPECT_FALSE(strSettings.contains("s3cret")) << "the password is in the settings file";
    m_pWindow->m_fnRestarted = {};
}

} // namespace
