// The splitter bar's percentage rules and the date picker's date rules.

#include "controls/DatePicker.h"
#include "controls/SplitterCtrl.h"
#include "platform/Locale.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(SplitterCtrl, PlaceClampsToTheLimits)
{
    QWidget parent;
    parent.resize(600, 400);
    struct Case {
        bool bVertical;
        double dPosition;
        QRect rc;
        QRect expected;
    } cases[] = {
        {true, 50.0, QRect(100, 0, 400, 300), QRect(300, 0, 7, 300)},
        {true, 10.0, QRect(0, 0, 600, 400), QRect(120, 0, 7, 400)},
        {true, 95.0, QRect(0, 0, 600, 400), QRect(480, 0, 7, 400)},
        {false, 50.0, QRect(10, 100, 200, 200), QRect(10, 200, 200, 7)},
    };
    for (const Case& c : cases) {
        CSplitterCtrl bar(&parent, 2002, c.bVertical, 20, 80, c.dPosition, Qt::gray);
        bar.Place(c.rc);
        EXPECT_EQ(bar.geometry(), c.expected) << c.dPosition;
        EXPECT_GE(bar.GetPosition(), 20.0);
        EXPECT_LE(bar.GetPosition(), 80.0);
    }
}

// Drags the bar from its centre towards x of the parent and lets go.
void Drag(CSplitterCtrl& bar, int x)
{
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(3, 10));
    ASSERT_TRUE(bar.IsDragging());
    const QPointF pt(x - bar.x(), 10);
    QMouseEvent move(QEvent::MouseMove, pt, bar.mapToGlobal(pt), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, pt.toPoint());
    EXPECT_FALSE(bar.IsDragging());
}

TEST(SplitterCtrl, DragStaysInsideItsRegion)
{
    QWidget parent;
    parent.resize(1000, 400);
    parent.show();
    CSplitterCtrl bar(&parent, 2004, true, 20, 80, 50.0, Qt::gray);
    int nNotified = 0;
    QObject::connect(&bar, &CSplitterCtrl::Notify, [&](int nId, int nCode) {
        EXPECT_EQ(nId, 2004);
        EXPECT_EQ(nCode, 0);
        ++nNotified;
    });
    // The bar divides only the right half of the parent: its limits are 20
    // and 80 percent of that half, not of the whole width.
    const QRect rcRegion(500, 0, 500, 400);
    bar.Place(rcRegion);
    EXPECT_EQ(bar.geometry().x(), 750);
    EXPECT_EQ(bar.MinPixels(), 600);
    EXPECT_EQ(bar.MaxPixels(), 900);

    struct Case {
        int x;             // where the pointer goes
        int nTracker;      // where the tracker stops
        double dPosition;  // percent of the region after the release
    } cases[] = {
        {1200, 900, 80.0},  // far right: the region's upper limit
        {200, 600, 20.6},   // far left: 20 percent of the region, not over the trees
        {700, 700, 40.6},   // inside the limits
    };
    int nDrags = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Drag(bar, c.x);
        ++nDrags;
        EXPECT_EQ(nNotified, nDrags);
        EXPECT_EQ(bar.TrackerPosition(), c.nTracker);
        EXPECT_NEAR(bar.GetPosition(), c.dPosition, 1e-9);
        EXPECT_EQ(bar.geometry(), QRect(c.nTracker, 0, CSplitterCtrl::THICKNESS, 400));
        // The next layout keeps the bar where it was let go (the tracker's
        // 3-pixel half width aside): no jump across the pane.
        bar.Place(rcRegion);
        EXPECT_NEAR(bar.geometry().x(), c.nTracker, 3);
        EXPECT_GE(bar.geometry().x(), rcRegion.left());
    }
}

TEST(MonthCalendar, SteppingWrapsTheYear)
{
    QWidget parent;
    CMonthCalCtrl cal(&parent, QRect(0, 0, 400, 200), 32999);
    cal.SetShownMonth(1, 2024);
    cal.Step(false);
    EXPECT_EQ(cal.ShownMonth(), 12);
    EXPECT_EQ(cal.ShownYear(), 2023);
    cal.SetRowsAndColumns(1, 2);
    cal.Step(true);
    EXPECT_EQ(cal.ShownMonth(), 2);
    EXPECT_EQ(cal.ShownYear(), 2024);
    cal.Step(false);
    EXPECT_EQ(cal.ShownMonth(), 12);
    // A press on the left arrow steps too.
    QTest::mouseClick(&cal, Qt::LeftButton, {}, cal.LeftArrowRect().center());
    EXPECT_EQ(cal.ShownMonth(), 10);
    EXPECT_EQ(cal.ShownYear(), 2023);
    QTest::mouseClick(&cal, Qt::LeftButton, {}, cal.RightArrowRect().center());
    EXPECT_EQ(cal.ShownMonth(), 12);
}

TEST(MonthCalendar, ArgumentRulesAndNames)
{
    QWidget parent;
    CMonthCalCtrl cal(&parent, QRect(0, 0, 400, 200), 1);
    cal.SetRowsAndColumns(0, 2);
    cal.SetRowsAndColumns(1, 100);
    EXPECT_EQ(cal.Rows(), 1);
    EXPECT_EQ(cal.Columns(), 1);
    cal.SetDefaultFont("Tahoma", 73);
    EXPECT_EQ(cal.DefaultFontSize(), 5);
    cal.SetDefaultFont("Tahoma", 8);
    EXPECT_EQ(cal.DefaultFontSize(), 8);
    EXPECT_EQ(cal.GetMonthName(0), "");
    EXPECT_EQ(cal.GetMonthName(13), "");
    EXPECT_EQ(cal.GetMonthName(1), Locale::MonthName(1));
    EXPECT_EQ(cal.GetDayName(8), "");
    // The first day name is the first letter of the locale's first weekday.
    const int nFirst = cal.FirstDayOfWeek();
    const int nQt = nFirst == 1 ? 7 : nFirst - 1;
    EXPECT_EQ(cal.GetDayName(1), QString::fromStdString(Locale::WeekdayName(nQt)).left(1).toStdString());

    // Monday-first locales start with Monday, Sunday-first (6 + 2 = 8) with Sunday.
    EXPECT_EQ(CMonthCalCtrl::FirstDayFromLocale(1), 2);
    EXPECT_EQ(CMonthCalCtrl::FirstDayFromLocale(6), 7);
    EXPECT_EQ(CMonthCalCtrl::FirstDayFromLocale(7), 1);
}

TEST(MonthCalendar, ClickSelectsADayAndNotifies)
{
    QWidget parent;
    CMonthCalCtrl cal(&parent, QRect(0, 0, 400, 220), 32999);
    cal.SetShownMonth(3, 2024);
    int nCode = 0;
    QObject::connect(&cal, &CMonthCalCtrl::Notify, [&](int, int n) { nCode = n; });
    const QDate date(2024, 3, 14);
    QTest::mouseClick(&cal, Qt::LeftButton, {}, cal.DayRect(date).center());
    EXPECT_EQ(cal.GetSelectionStart(), date);
    EXPECT_EQ(cal.GetSelectionEnd(), date);
    EXPECT_EQ(nCode, CMonthCalCtrl::NOTIFY_CLICK);
    cal.SetSelection(QDate());
    EXPECT_FALSE(cal.GetSelectionStart().isValid());
}

TEST(MonthCalendar, MonthPopupShowsTheCandidate)
{
    QWidget parent;
    parent.resize(600, 300);
    parent.show();
    CMonthCalCtrl cal(&parent, QRect(0, 0, 600, 220), 32999);
    cal.SetRowsAndColumns(1, 2);
    cal.SetShownMonth(6, 2024);
    // A press on the second month's title opens the list on July 2024.
    const QPoint ptTitle = cal.TitleRect(1).center();
    QTest::mousePress(&cal, Qt::LeftButton, {}, ptTitle);
    ASSERT_TRUE(cal.PopupOpen());
    EXPECT_EQ(cal.PopupCandidateMonth(), 7);
    EXPECT_EQ(cal.PopupCandidateYear(), 2024);
    // Far above the list: the first entry (three months back).
    const QPoint ptAbove = ptTitle - QPoint(0, 400);
    QMouseEvent move(QEvent::MouseMove, QPointF(ptAbove), cal.mapToGlobal(QPointF(ptAbove)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&cal, &move);
    EXPECT_EQ(cal.PopupCandidateMonth(), 4);
    QTest::mouseRelease(&cal, Qt::LeftButton, {}, ptAbove);
    EXPECT_FALSE(cal.PopupOpen());
    // April is shown at the second position: the first month is March.
    EXPECT_EQ(cal.ShownMonth(), 3);
    EXPECT_EQ(cal.ShownYear(), 2024);
}

TEST(DatePicker, OkReturnsTodayAndCancelNothing)
{
    CDatePicker dlg(nullptr);
    EXPECT_EQ(dlg.windowTitle(), "Select the date");
    ASSERT_NE(dlg.Calendar(), nullptr);
    EXPECT_EQ(dlg.Calendar()->Columns(), 2);
    EXPECT_EQ(dlg.Calendar()->GetDlgCtrlID(), 32999);
    const QDate today = QDate::currentDate();
    EXPECT_EQ(dlg.Calendar()->ShownMonth(), today.month());
    EXPECT_EQ(dlg.SelectedNewDate(), today.year() * 10000 + today.month() * 100 + today.day());

    auto* pButtons = dlg.findChild<QDialogButtonBox*>();
    ASSERT_NE(pButtons, nullptr);
    int nResult = -1;
    QObject::connect(&dlg, &QDialog::finished, [&](int n) { nResult = n; });
    dlg.show();
    QTest::mouseClick(pButtons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    EXPECT_EQ(nResult, QDialog::Rejected);
    dlg.show();
    QTest::mouseClick(pButtons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(nResult, QDialog::Accepted);
}

} // namespace
