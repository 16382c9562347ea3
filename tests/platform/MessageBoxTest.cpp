/*
 * Checks what becomes of a MessageBox::Show call under three handlers: the stderr default, a
 * recorder and the Qt box. The handler is one setting for the whole process, so a test that sets
 * one puts the old one back or uninstalls its own. Show under Qt blocks until its box is answered,
 * so PressWhenShown must be armed before the call; it clicks from inside the running event loop
 * and leaves what it saw in a BoxSeen. The Shell and Locale tests at the end check refused
 * addresses and impossible dates.
 */
#include "platform/Locale.h"
#include "platform/MessageBox.h"
#include "platform/MessageBoxQt.h"
#include "platform/Shell.h"
#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <atomic>
#include <thread>

namespace {

TEST(MessageBox, StderrHandlerPrefixesAndAnswers)
{
    const MessageBox::Handler prev = MessageBox::SetHandler(nullptr);  // the command-line default
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox::Show("disk full", MessageBox::MB_ICONSTOP), MessageBox::IDOK);
    EXPECT_EQ(MessageBox::Show("odd file", MessageBox::MB_ICONEXCLAMATION), MessageBox::IDOK);
    // Without a user to ask, a yes/no question is answered with no, and the icon still picks the
    // prefix.
    EXPECT_EQ(MessageBox::Show("go on?", MessageBox::MB_YESNO | MessageBox::MB_ICONEXCLAMATION), MessageBox::IDNO);
    EXPECT_EQ(MessageBox::Show("plain", MessageBox::MB_OK), MessageBox::IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: disk full\nwarning: odd file\nwarning: go on?\nplain\n");
    MessageBox::SetHandler(prev);
}

TEST(MessageBox, RecorderSeesCaptionTextAndType)
{
    CMessageRecorder outer(MessageBox::IDOK);
    {
        CMessageRecorder inner(MessageBox::IDYES);
        EXPECT_EQ(MessageBox::Show("a", MessageBox::MB_YESNO), MessageBox::IDYES);
        EXPECT_EQ(inner.Count(), 1u);
    }
    EXPECT_EQ(MessageBox::Show("b", MessageBox::MB_OK | MessageBox::MB_ICONSTOP), MessageBox::IDOK);
    ASSERT_EQ(outer.Count(), 1u);  // the inner one got "a"
    EXPECT_EQ(outer.Requests()[0].strCaption, "Sleevery 2.0");
    EXPECT_EQ(outer.Requests()[0].strText, "b");
    // MB_OK adds no bits, so the combined type compares equal to the icon alone.
    EXPECT_EQ(outer.Requests()[0].nType, MessageBox::MB_ICONSTOP);
}

QApplication& App()
{
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are static.
    // The object is made at the first call and never deleted, since Qt allows one at a time.
    static int argc = 1;
    static char szName[] = "platform_tests";
    static char* argv[] = {szName, nullptr};
    static QApplication* s_pApp = new QApplication(argc, argv);
    return *s_pApp;
}

// Presses the button of the first message box that opens and reports what
// the box showed.
struct BoxSeen {
    QString strTitle, strText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* pParent = nullptr;
};

// Polls by a zero timer: if no box is visible yet, the callback arms a new one for a later turn of
// the event loop. seen is held by reference and must outlive the click.
void PressWhenShown(QMessageBox::StandardButton button, BoxSeen& seen)
{
    QTimer::singleShot(0, [button, &seen] {
        for (QWidget* p : QApplication::topLevelWidgets())
            if (auto* pBox = qobject_cast<QMessageBox*>(p); pBox && pBox->isVisible()) {
                seen.strTitle = pBox->windowTitle();
                seen.strText = pBox->text();
                seen.icon = pBox->icon();
                seen.buttons = pBox->standardButtons();
                seen.pParent = pBox->parentWidget();
                // Clicking ends the box, so its fields are copied before this.
                pBox->button(button)->click();
                return;
            }
        PressWhenShown(button, seen);  // not open yet
    });
}

TEST(MessageBoxQt, ShowsAModalBoxOwnedByTheControlWindow)
{
    App();
    QWidget owner;
    MessageBoxQt::Install(&owner);
    BoxSeen seen;
    PressWhenShown(QMessageBox::No, seen);
    EXPECT_EQ(MessageBox::Show("Delete it?", MessageBox::MB_YESNO | MessageBox::MB_ICONSTOP), MessageBox::IDNO);
    EXPECT_EQ(seen.strTitle, "Sleevery 2.0");
    EXPECT_EQ(seen.strText, "Delete it?");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen.pParent, &owner);

    MessageBoxQt::SetOwner(nullptr);
    PressWhenShown(QMessageBox::Ok, seen);
    EXPECT_EQ(MessageBox::Show("Größe", MessageBox::MB_ICONEXCLAMATION), MessageBox::IDOK);
    EXPECT_EQ(seen.strText, "Größe");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(seen.pParent, nullptr);

    // From a worker thread the box opens on the GUI thread.
    PressWhenShown(QMessageBox::Yes, seen);
    // 0 stands for no answer yet, which works because IDYES is not 0.
    std::atomic<int> nAnswer{0};
    std::thread worker([&] { nAnswer = MessageBox::Show("from the worker", MessageBox::MB_YESNO); });
    // The worker waits for the GUI thread, so this thread must keep handling events; joining at
    // once would leave both waiting.
    while (nAnswer == 0)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(nAnswer, MessageBox::IDYES);
    EXPECT_EQ(seen.strText, "from the worker");
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);

    MessageBoxQt::Uninstall();
    CMessageRecorder recorder;  // the Qt handler is gone: the recorder answers
    EXPECT_EQ(MessageBox::Show("x", MessageBox::MB_OK), MessageBox::IDOK);
    EXPECT_EQ(recorder.Count(), 1u);
}

TEST(Shell, RefusesWhatIsNoFolderOrWebAddress)
{
    App();
    EXPECT_FALSE(Shell::OpenFolder("/no/such/folder"));
    EXPECT_FALSE(Shell::OpenFolder(""));
    EXPECT_FALSE(Shell::OpenUrl("file:///etc/passwd"));
    EXPECT_FALSE(Shell::OpenUrl("javascript:alert(1)"));
    EXPECT_FALSE(Shell::OpenUrl("sh -c 'rm -rf ~'"));
    EXPECT_FALSE(Shell::OpenUrl(""));
}

TEST(Locale, NamesAndDates)
{
    // The test processes run in the C locale, whose names are English.
    EXPECT_EQ(Locale::MonthName(1), QLocale().standaloneMonthName(1).toStdString());
    EXPECT_EQ(Locale::MonthName(0), "");
    EXPECT_EQ(Locale::WeekdayName(8), "");
    EXPECT_FALSE(Locale::WeekdayName(7).empty());
    EXPECT_GE(Locale::FirstDayOfWeek(), 1);
    EXPECT_LE(Locale::FirstDayOfWeek(), 7);
    // 30 February does not exist, so the result is an empty text and not a day in March.
    EXPECT_EQ(Locale::LongDate(2004, 2, 30), "");
    const std::string str = Locale::LongDate(2004, 3, 15);
    EXPECT_NE(str.find("2004"), std::string::npos);
    EXPECT_NE(str.find("15"), std::string::npos);
}

} // namespace
