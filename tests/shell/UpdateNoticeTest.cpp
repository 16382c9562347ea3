// The status bar's notice that the library changed since the database was
// built, with the plug-in loaded as the program loads it: its Update button
// builds the database again, after which the library is current.

#include "app/shell/PluginLoader.h"
#include "app/shell/ShellHost.h"
#include "app/shell/ShellWindow.h"
#include "platform/InstallPaths.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "shell/ShellTestLibrary.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <string>
#include <vector>

namespace {

// Takes one database through current, outdated and current again, and checks the notice at each
// stage. The plug-in is registered and the registry reloaded before the window loads it; a library
// scan precedes each comparison that OfferUpdate() is expected to make with new files. Builds run
// on after the call that starts them, so the test polls IsBusy() before it asks again.
TEST(UpdateNotice, SaysWhatChangedAndItsButtonUpdates)
{
    if (ShellTestBin().isEmpty())
        GTEST_SKIP() << "SLEEVERY_TEST_BIN is not set";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strLibrary = dir.filePath("library");
    ASSERT_TRUE(MakeShellTestLibrary(strLibrary, 2));
    std::vector<std::string> vecMessages;
    // Captures a local vector by reference, so the previous handler must be back before the test
    // returns.
    const MessageBox::Handler previous = MessageBox::SetHandler([&](const MessageBox::Request& request) {
        vecMessages.push_back(request.strText);
        return MessageBox::IDNO;
    });
    std::string strError;
    ASSERT_TRUE(SUCCEEDED(RunRegistration(InstallPaths::BundledPlugin(ShellTestBin().toStdString()), true, strError)))
        << strError;
    Registry::Reload();
    auto pWindow = ShellWindowOn(strLibrary.toStdString());
    ASSERT_TRUE(RescanAndWait(*pWindow));
    pWindow->show();
    ASSERT_TRUE(pWindow->LoadPlugin(strError)) << strError;
    IShellAutomation* pAuto = pWindow->Plugin().Automation();
    ASSERT_NE(pAuto, nullptr);
    // S_OK only says that the build was started; its end shows in IsBusy() below.
    ASSERT_EQ(pAuto->NewDatabase(dir.filePath("albums.sl2").toStdString()), S_OK);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pAuto->IsBusy() == S_FALSE; }, 30000));
    pWindow->OfferUpdate();
    // The notice may not have been created yet, so a null pointer counts as no notice, just like a
    // hidden one.
    EXPECT_TRUE(!pWindow->UpdateNotice() || pWindow->UpdateNotice()->isHidden()) << "a database just built is current";

    // One album of two tracks inside the scanned folder, hence the "2 files added" expected below.
    ASSERT_TRUE(MakeShellTestLibrary(strLibrary + "/added", 1));
    ASSERT_TRUE(RescanAndWait(*pWindow));
    pWindow->OfferUpdate();
    QWidget* pNotice = pWindow->UpdateNotice();
    ASSERT_NE(pNotice, nullptr);
    EXPECT_TRUE(pNotice->isVisible());
    auto* plbl = pNotice->findChild<QLabel*>();
    ASSERT_NE(plbl, nullptr);
    EXPECT_EQ(plbl->text(), "The library has changed since this database was built: 2 files added.");

    auto* pbtn = pNotice->findChild<QPushButton*>(QStringLiteral("UpdateDatabase"));
    ASSERT_NE(pbtn, nullptr);
    EXPECT_EQ(pbtn->text(), "Update");
    QTest::mouseClick(pbtn, Qt::LeftButton);
    // Checked before the wait, so the click itself must hide the notice, not the end of the build.
    EXPECT_TRUE(pNotice->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pAuto->IsBusy() == S_FALSE; }, 30000));
    pWindow->OfferUpdate();
    EXPECT_TRUE(pNotice->isHidden()) << "updated, the database is current";
    EXPECT_TRUE(vecMessages.empty()) << vecMessages.front();

    // Destroyed while the test's handler is still set, so a message raised during teardown reaches
    // the recorder.
    pWindow.reset();
    MessageBox::SetHandler(previous);
}

} // namespace
