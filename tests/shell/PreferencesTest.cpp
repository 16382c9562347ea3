// The shell's Preferences dialog and its Library page on the embedded
// library host over generated folders: a folder added on the page is
// rescanned, Cancel changes nothing, and the page refuses an empty library.
// The window's state in the settings file.

#include "app/shell/Preferences.h"
#include "app/shell/ShellHost.h"
#include "app/shell/ShellWindow.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "support/ScriptedHost.h"
#include "shell/IdleShellHost.h"
#include "shell/ShellTestLibrary.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include <QtGui/QAction>
#include <QtWidgets/QMenuBar>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Drives the shell's windows and dialogs in-process and checks the outcome in the host's library
// list, in searches and in the settings file. The library tests share a fixture that generates two
// folders and swaps the message box for a recorder. They open a window on the first folder, edit
// the list on the page, then accept or reject the dialog and pump events until the scan has
// settled. The window state test needs no music: it shows a window, changes it, closes it and
// opens a second one on what was written.
QString Bin()
{
    return ShellTestBin();
}

// Blocks until the generator has ended. The result is false when it could not be spawned or did
// not succeed, so callers assert on it before they scan.
bool MakeLibrary(const QString& strPath, int nAlbums)
{
    return MakeShellTestLibrary(strPath, nAlbums);
}

// Counts through a search on the host, so the number is what a scan made findable and not what
// lies on disk. Each generated album has two tracks: two albums give 4.
int TrackCount(CShellHost& host)
{
    return FileListGetCount(HostSearch(host.Host(), ""));
}

class LibraryPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, since the generator is looked up in
        // this directory.
        if (Bin().isEmpty())
            GTEST_SKIP() << "SLEEVERY_TEST_BIN is not set";
        ASSERT_TRUE(m_dir.isValid());
        m_strFirst = m_dir.filePath("first").toStdString();
        m_strSecond = m_dir.filePath("second").toStdString();
        ASSERT_TRUE(MakeLibrary(QString::fromStdString(m_strFirst), 2));
        ASSERT_TRUE(MakeLibrary(QString::fromStdString(m_strSecond), 1));
        // Each request's text is kept and answered with IDNO, so a test can check both which
        // message came and that none did.
        m_previous = MessageBox::SetHandler([this](const MessageBox::Request& request) {
            m_vecMessages.push_back(request.strText);
            return MessageBox::IDNO;
        });
    }
    // The handler captures this fixture, so it has to be replaced before the fixture is destroyed.
    void TearDown() override { MessageBox::SetHandler(m_previous); }

    // A window on the first folder, scanned.
    std::unique_ptr<CShellWindow> Window()
    {
        auto pWindow = ShellWindowOn(m_strFirst);
        // ASSERT_TRUE cannot be used in a function that returns a value. A scan that times out is
        // recorded as a failure, and the window is still returned.
        EXPECT_TRUE(RescanAndWait(*pWindow));
        return pWindow;
    }

    // Deletes both folders when the fixture goes, which is after the windows local to a test body.
    QTemporaryDir m_dir;
    std::string m_strFirst, m_strSecond;
    std::vector<std::string> m_vecMessages;
    MessageBox::Handler m_previous;
};

TEST_F(LibraryPageTest, AFolderAddedIsRescannedAndKept)
{
    auto pWindow = Window();
    CShellWindow& window = *pWindow;
    ASSERT_EQ(TrackCount(window.Host()), 4);

    CPreferencesDialog dialog(&window);
    window.AddPreferencesPages(dialog);
    auto* pPage = dynamic_cast<CLibraryPage*>(dialog.Page(QStringLiteral("Library")));
    ASSERT_NE(pPage, nullptr);
    EXPECT_TRUE(pPage->m_prdoFolders->isChecked());
    ASSERT_EQ(pPage->m_plstFolders->count(), 1);
    EXPECT_EQ(pPage->m_plstFolders->item(0)->text().toStdString(), m_strFirst);

    // Stands in for the folder chooser, and returns the second folder at every click on Add.
    pPage->m_fnChooseFolder = [this](const std::string&) { return m_strSecond; };
    QTest::mouseClick(pPage->m_pbtnAdd, Qt::LeftButton);
    // The same folder twice is one entry.
    QTest::mouseClick(pPage->m_pbtnAdd, Qt::LeftButton);
    ASSERT_EQ(pPage->m_plstFolders->count(), 2);
    dialog.accept();

    auto* plblScan = window.findChild<QLabel*>(QStringLiteral("ScanProgress"));
    ASSERT_NE(plblScan, nullptr);
    // The scan in Window() may have left a text that already matches, and the wait below would
    // then end at once.
    plblScan->clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return plblScan->text().startsWith("Library: "); }, 30000))
        << plblScan->text().toStdString();
    // 4 tracks from the first folder and 1 album of 2 from the second.
    EXPECT_EQ(TrackCount(window.Host()), 6);
    EXPECT_EQ(window.Host().Library().vecLibraries, (std::vector<std::string>{m_strFirst, m_strSecond}));
    // front() is evaluated only when the check fails, and then the vector has an element.
    EXPECT_TRUE(m_vecMessages.empty()) << m_vecMessages.front();

    // Removing the first folder leaves the second one's tracks.
    CPreferencesDialog again(&window);
    window.AddPreferencesPages(again);
    auto* pAgain = dynamic_cast<CLibraryPage*>(again.Page(QStringLiteral("Library")));
    ASSERT_NE(pAgain, nullptr);
    ASSERT_EQ(pAgain->m_plstFolders->count(), 2);
    // Row 0 is the first folder, as the list keeps the order in which folders were added.
    pAgain->m_plstFolders->setCurrentRow(0);
    QTest::mouseClick(pAgain->m_pbtnRemove, Qt::LeftButton);
    again.accept();
    // The idle state alone could be seen before the new scan starts. The count moves from 6 to 2
    // only with the new result, so both are required.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Scanning() && TrackCount(window.Host()) == 2; }, 30000));
    EXPECT_EQ(window.Host().Library().vecLibraries, std::vector<std::string>{m_strSecond});
}

TEST_F(LibraryPageTest, CancelChangesNothingAndAnEmptyLibraryIsRefused)
{
    auto pWindow = Window();
    CShellWindow& window = *pWindow;
    {
        CPreferencesDialog dialog(&window);
        window.AddPreferencesPages(dialog);
        auto* pPage = dynamic_cast<CLibraryPage*>(dialog.Page(QStringLiteral("Library")));
        ASSERT_NE(pPage, nullptr);
        pPage->m_fnChooseFolder = [this](const std::string&) { return m_strSecond; };
        QTest::mouseClick(pPage->m_pbtnAdd, Qt::LeftButton);
        dialog.reject();
    }
    // Gives a scan queued by mistake the chance to start before its absence is checked.
    QTest::qWait(50);
    EXPECT_FALSE(window.Scanning());
    EXPECT_EQ(window.Host().Library().vecLibraries, std::vector<std::string>{m_strFirst});

    CPreferencesDialog dialog(&window);
    window.AddPreferencesPages(dialog);
    auto* pPage = dynamic_cast<CLibraryPage*>(dialog.Page(QStringLiteral("Library")));
    ASSERT_NE(pPage, nullptr);
    pPage->m_plstFolders->setCurrentRow(0);
    QTest::mouseClick(pPage->m_pbtnRemove, Qt::LeftButton);
    // The only entry is gone, so there is nothing left to remove.
    EXPECT_FALSE(pPage->m_pbtnRemove->isEnabled());
    // Without this the dialog would be invisible in any case, and the check after accept() could
    // not tell a refusal from a close.
    dialog.show();
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible()) << "an empty library closed the dialog";
    // The recorder covers the whole test, so this also shows that the cancelled dialog raised no
    // message.
    ASSERT_EQ(m_vecMessages.size(), 1u);
    EXPECT_EQ(m_vecMessages[0], "Add at least one music folder, or choose an MPD server.");
    dialog.reject();
    QTest::qWait(50);
    EXPECT_EQ(window.Host().Library().vecLibraries, std::vector<std::string>{m_strFirst});
}

} // namespace

namespace {

// The scripted host is all a window needs here.
using CWindowStateHost = CIdleShellHost;

// Reads the file anew at each call, so it can be polled. A file that cannot be opened gives an
// empty string, and the wait simply goes on.
std::string SettingsFile()
{
    std::ifstream in(Registry::FilePath());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

// Size, maximized state and menu bar go to the settings file once a change
// settles and at close; the next window comes back so; a later start
// handing over raises it without un-maximizing it.
TEST(WindowState, RoundTripsThroughTheSettingsFileAndSurvivesAHandover)
{
    {
        CShellWindow window(std::make_unique<CWindowStateHost>());
        window.SetKeepsWindowState(true);
        window.ShowAsKept();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The file holds sizes as hexadecimal dwords: 812 is 0x32c and 533 is 0x215.
        window.resize(812, 533);
        // Kept once the resize settles, without a close.
        ASSERT_TRUE(QTest::qWaitFor([] { return SettingsFile().find("\"Width\"=dword:0000032c") != std::string::npos; },
                                    10000))
            << SettingsFile();
        EXPECT_NE(SettingsFile().find("\"Height\"=dword:00000215"), std::string::npos);
        EXPECT_NE(SettingsFile().find("\"Maximized\"=dword:00000000"), std::string::npos);
        window.ShellAction(QStringLiteral("ShowMenuBar"))->trigger();
        EXPECT_FALSE(window.menuBar()->isVisible());
        window.showMaximized();
        // Maximizing may take effect only after events are handled, and closing earlier could
        // store the old state.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMaximized(); }, 5000));
        window.close();
    }
    // Read after the first window is destroyed, so it holds what closing wrote.
    const std::string strFile = SettingsFile();
    EXPECT_NE(strFile.find("\"Maximized\"=dword:00000001"), std::string::npos) << strFile;
    EXPECT_NE(strFile.find("\"Width\"=dword:0000032c"), std::string::npos) << "the normal size was not kept";
    EXPECT_NE(strFile.find("\"MenuBar\"=dword:00000000"), std::string::npos);

    CShellWindow window(std::make_unique<CWindowStateHost>());
    window.SetKeepsWindowState(true);
    window.ShowAsKept();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.isMaximized());
    EXPECT_FALSE(window.menuBar()->isVisible());
    // The size it comes back to when un-maximized.
    EXPECT_EQ(window.normalGeometry().size(), QSize(812, 533));

    // The handover: a minimized window comes back, maximized as it was.
    window.Present();
    EXPECT_TRUE(window.isMaximized());
    // Adds the minimized flag and leaves the maximized one set, so Present() has to clear just the
    // first. The exact comparison below fails if either flag is wrong.
    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    window.Present();
    EXPECT_EQ(window.windowState(), Qt::WindowMaximized);
}
