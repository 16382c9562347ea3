// The shell's Preferences dialog and its Library page on the embedded
// library host over generated folders: a folder added on the page is
// rescanned, Cancel changes nothing, and the page refuses an empty library.

#include "app/shell/Preferences.h"
#include "app/shell/ShellHost.h"
#include "app/shell/ShellWindow.h"
#include "platform/MessageBox.h"
#include "shell/ShellTestLibrary.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include <string>
#include <vector>

namespace {

QString Bin()
{
    return ShellTestBin();
}

bool MakeLibrary(const QString& strPath, int nAlbums)
{
    return MakeShellTestLibrary(strPath, nAlbums);
}

int TrackCount(CShellHost& host)
{
    return FileListGetCount(HostSearch(host.Host(), ""));
}

class LibraryPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Bin().isEmpty())
            GTEST_SKIP() << "SLEEVERY_TEST_BIN is not set";
        ASSERT_TRUE(m_dir.isValid());
        m_strFirst = m_dir.filePath("first").toStdString();
        m_strSecond = m_dir.filePath("second").toStdString();
        ASSERT_TRUE(MakeLibrary(QString::fromStdString(m_strFirst), 2));
        ASSERT_TRUE(MakeLibrary(QString::fromStdString(m_strSecond), 1));
        m_previous = MessageBox::SetHandler([this](const MessageBox::Request& request) {
            m_vecMessages.push_back(request.strText);
            return MessageBox::IDNO;
        });
    }
    void TearDown() override { MessageBox::SetHandler(m_previous); }

    // A window on the first folder, scanned.
    std::unique_ptr<CShellWindow> Window()
    {
        ShellOptions options;
        options.vecLibraries = {m_strFirst};
        auto pWindow = std::make_unique<CShellWindow>(CreateShellHost(options));
        bool bDone = false;
        pWindow->Rescan([&](bool) { bDone = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return bDone; }, 30000));
        return pWindow;
    }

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

    pPage->m_fnChooseFolder = [this](const std::string&) { return m_strSecond; };
    QTest::mouseClick(pPage->m_pbtnAdd, Qt::LeftButton);
    // The same folder twice is one entry.
    QTest::mouseClick(pPage->m_pbtnAdd, Qt::LeftButton);
    ASSERT_EQ(pPage->m_plstFolders->count(), 2);
    dialog.accept();

    auto* plblScan = window.findChild<QLabel*>(QStringLiteral("ScanProgress"));
    ASSERT_NE(plblScan, nullptr);
    plblScan->clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return plblScan->text().startsWith("Library: "); }, 30000))
        << plblScan->text().toStdString();
    EXPECT_EQ(TrackCount(window.Host()), 6);
    EXPECT_EQ(window.Host().Library().vecLibraries, (std::vector<std::string>{m_strFirst, m_strSecond}));
    EXPECT_TRUE(m_vecMessages.empty()) << m_vecMessages.front();

    // Removing the first folder leaves the second one's tracks.
    CPreferencesDialog again(&window);
    window.AddPreferencesPages(again);
    auto* pAgain = dynamic_cast<CLibraryPage*>(again.Page(QStringLiteral("Library")));
    ASSERT_NE(pAgain, nullptr);
    ASSERT_EQ(pAgain->m_plstFolders->count(), 2);
    pAgain->m_plstFolders->setCurrentRow(0);
    QTest::mouseClick(pAgain->m_pbtnRemove, Qt::LeftButton);
    again.accept();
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
    QTest::qWait(50);
    EXPECT_FALSE(window.Scanning());
    EXPECT_EQ(window.Host().Library().vecLibraries, std::vector<std::string>{m_strFirst});

    CPreferencesDialog dialog(&window);
    window.AddPreferencesPages(dialog);
    auto* pPage = dynamic_cast<CLibraryPage*>(dialog.Page(QStringLiteral("Library")));
    ASSERT_NE(pPage, nullptr);
    pPage->m_plstFolders->setCurrentRow(0);
    QTest::mouseClick(pPage->m_pbtnRemove, Qt::LeftButton);
    EXPECT_FALSE(pPage->m_pbtnRemove->isEnabled());
    dialog.show();
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible()) << "an empty library closed the dialog";
    ASSERT_EQ(m_vecMessages.size(), 1u);
    EXPECT_EQ(m_vecMessages[0], "Add at least one music folder, or choose an MPD server.");
    dialog.reject();
    QTest::qWait(50);
    EXPECT_EQ(window.Host().Library().vecLibraries, std::vector<std::string>{m_strFirst});
}

} // namespace
