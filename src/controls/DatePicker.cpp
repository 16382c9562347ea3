/*
 * Paints a grid of month calendars in which a day can be picked, and wraps it in a dialog that
 * gives the choice as one number. The page is kept as the month and year of its top left calendar;
 * the other months, the rectangles and the hit tests are worked out from that and from Measure
 * when needed, so painting and clicking agree. A press turns the page, opens the month popup, arms
 * a button or starts a selection; moves drive the popup or stretch the selection, and the release
 * commits. While the popup is open the calendar grabs the mouse, and a timer replays the last
 * pointer position so the list scrolls under a still pointer.
 */
#include "controls/DatePicker.h"

#include "platform/Locale.h"
#include "core/Services.h"

#include <QtCore/QTimerEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace {

constexpr const char* MODULE = "DatePicker";
// Odd, so that one entry is the middle; the 3 in EntryMonth and in the limits of TrackPopup is
// half of it and must change with it.
constexpr int POPUP_ENTRIES = 7;
constexpr int POPUP_TIMER_MS = 30;

// Months counted from year 0 month 1.
int MonthIndex(int nMonth, int nYear)
{
    // A single number makes month steps plain addition across year ends: March 2024 is 2024 * 12 +
    // 2 = 24290, and ten more is 24300, January 2025.
    return nYear * 12 + (nMonth - 1);
}

void FromMonthIndex(int nIndex, int& nMonth, int& nYear)
{
    // The inverse of MonthIndex, for indexes that are not negative: 24290 / 12 gives 2024, and the
    // remainder 2 gives month 3.
    nYear = nIndex / 12;
    nMonth = nIndex % 12 + 1;
}

// Qt's weekday (1 = Monday .. 7 = Sunday) of a first day 1 = Sunday .. 7.
int QtWeekday(int nFirstDay)
{
    // Sunday moves from the front to the back: 1 becomes 7, 2 (Monday) becomes 1 and 7 (Saturday)
    // becomes 6.
    return nFirstDay == 1 ? 7 : nFirstDay - 1;
}

} // namespace

// The borderless list of seven months under the pointer.
class CMonthPopup : public QWidget {
public:
    // The popup has no parent widget, so whoever creates it must delete it. It keeps a reference
    // to the month names, not a copy, and must not outlive the calendar that owns them.
    CMonthPopup(const std::array<std::string, 12>& astrMonths, const QFont& fntHeader)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), m_astrMonths(astrMonths), m_fnt(fntHeader)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        const QFontMetrics fm(m_fnt);
        m_nLine = std::max(1, fm.boundingRect(QStringLiteral(
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")).height());
        int nWidest = 0;
        for (const std::string& str : m_astrMonths)
            nWidest = std::max(nWidest, fm.horizontalAdvance(QString::fromStdString(str) + QStringLiteral(" 0000")));
        // Ten pixels of margin on each side, rounded down to an even width. The height below
        // leaves room for the border: with lines of 16 pixels it is 7 * 16 + 3 = 115, made 114.
        const int cx = (nWidest + 20) & ~1;
        const int cy = (POPUP_ENTRIES * m_nLine + 3) & ~1;
        resize(cx, cy);
    }

    int LineHeight() const { return m_nLine; }
    // Month index (MonthIndex) of the middle entry and of the candidate.
    int m_nCentre = 0;
    // Both are written by the calendar, which also calls update; the popup handles no mouse input
    // itself and only paints what they say.
    int m_nCandidate = 0;

    int EntryMonth(int nEntry) const { return m_nCentre - 3 + nEntry; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter dc(this);
        dc.setFont(m_fnt);
        dc.fillRect(rect(), Qt::white);
        dc.setPen(Qt::black);
        dc.drawRect(rect().adjusted(0, 0, -1, -1));
        for (int i = 0; i < POPUP_ENTRIES; ++i) {
            // The lines start one pixel down, below the border; TrackPopup subtracts the same
            // pixel when it turns a pointer position into an entry.
            const QRect rcLine(1, 1 + i * m_nLine, width() - 2, m_nLine);
            int nMonth, nYear;
            FromMonthIndex(EntryMonth(i), nMonth, nYear);
            const bool bHot = EntryMonth(i) == m_nCandidate;
            if (bHot)
                dc.fillRect(rcLine, Qt::black);
            dc.setPen(bHot ? Qt::white : Qt::black);
            dc.drawText(rcLine.adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        QString::fromStdString(m_astrMonths[static_cast<std::size_t>(nMonth - 1)]) +
                            QLatin1Char(' ') + QString::number(nYear));
        }
    }

private:
    const std::array<std::string, 12>& m_astrMonths;
    QFont m_fnt;
    int m_nLine = 16;
};

// ---------------------------------------------------------------------------

int CMonthCalCtrl::FirstDayFromLocale(int nLocaleFirst)
{
    // The locale counts 0 = Monday .. 6 = Sunday; the calendar 1 = Sunday.
    const int n = (nLocaleFirst - 1) + 2;
    return n >= 1 && n <= 7 ? n : 1;
}

CMonthCalCtrl::CMonthCalCtrl(QWidget* pParent, const QRect& rc, int nId) : QWidget(pParent), m_nId(nId)
{
    setObjectName(QStringLiteral("MonthCalendar"));
    const QDate today = QDate::currentDate();
    m_nMonth = today.month();
    m_nYear = today.year();
    const QPalette pal = QGuiApplication::palette();
    m_clrBack = pal.color(QPalette::Base);
    m_clrText = pal.color(QPalette::ButtonText);
    m_clrOther = pal.color(QPalette::Disabled, QPalette::Text);
    for (int i = 1; i <= 12; ++i)
        m_astrMonths[static_cast<std::size_t>(i - 1)] = Locale::MonthName(i);
    m_nFirstDayOfWeek = FirstDayFromLocale(Locale::FirstDayOfWeek());
    // From today forward to the first day of the week, then seven days.
    QDate day = today;
    // Ends after six steps at most, as any seven days in a row hold each weekday once. The names
    // are then stored in column order, so m_astrDays[0] heads the leftmost column whatever day the
    // week starts on.
    while (day.dayOfWeek() != QtWeekday(m_nFirstDayOfWeek))
        day = day.addDays(1);
    for (int i = 0; i < 7; ++i, day = day.addDays(1)) {
        const QString strName = QString::fromStdString(Locale::WeekdayName(day.dayOfWeek()));
        m_astrDays[static_cast<std::size_t>(i)] = strName.left(1).toStdString();
    }
    setGeometry(rc);
    // Without tracking, moves arrive only while a button is held, which is all that selecting and
    // the popup need.
    setMouseTracking(false);
    show();
}

// The popup is not a child widget, so it would outlive the calendar, and keep a reference to its
// month names, if it were not deleted here.
CMonthCalCtrl::~CMonthCalCtrl()
{
    ClosePopup();
}

void CMonthCalCtrl::SetRowsAndColumns(int nRows, int nColumns)
{
    // Values outside 1 to 99 are ignored and the old grid stays. Measure and MonthRect divide by
    // these numbers, so neither may become zero.
    if (nRows < 1 || nRows > 99 || nColumns < 1 || nColumns > 99)
        return;
    m_nRows = nRows;
    m_nColumns = nColumns;
    update();
}

void CMonthCalCtrl::SetDefaultFont(const std::string& strName, int nSize)
{
    // 0 is accepted: the painting and measuring code raises sizes below 8 to 8 points.
    if (nSize < 0 || nSize > 72)
        return;
    m_strFontName = strName;
    m_nFontSize = nSize;
    update();
}

std::string CMonthCalCtrl::GetMonthName(int nMonth) const
{
    return nMonth >= 1 && nMonth <= 12 ? m_astrMonths[static_cast<std::size_t>(nMonth - 1)] : std::string();
}

// nDay is a column, 1 for the leftmost, not a fixed weekday; the result is a one-letter name, or
// "" outside 1 to 7.
std::string CMonthCalCtrl::GetDayName(int nDay) const
{
    return nDay >= 1 && nDay <= 7 ? m_astrDays[static_cast<std::size_t>(nDay - 1)] : std::string();
}

// Makes a selection of one day; an invalid date clears both ends. The shown month is left alone,
// so the selected day may be off the page.
void CMonthCalCtrl::SetSelection(const QDate& date)
{
    m_dateStart = date.isValid() ? date : QDate();
    m_dateEnd = m_dateStart;
    update();
}

void CMonthCalCtrl::SetShownMonth(int nMonth, int nYear)
{
    // Step keeps to the same span, January 100 to December 9999; a month outside it is ignored
    // here rather than clamped.
    if (nMonth < 1 || nMonth > 12 || nYear < 100 || nYear > 9999)
        return;
    m_nMonth = nMonth;
    m_nYear = nYear;
    update();
}

void CMonthCalCtrl::Step(bool bForward)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // A step turns a whole page, so no month is shown twice: with one row of two, February and
    // March 2024 are followed by April and May. At the ends of the span the clamp makes the step
    // shorter.
    const int nStep = m_nRows * m_nColumns;
    int nIndex = MonthIndex(m_nMonth, m_nYear) + (bForward ? nStep : -nStep);
    nIndex = std::clamp(nIndex, MonthIndex(1, 100), MonthIndex(12, 9999));
    FromMonthIndex(nIndex, m_nMonth, m_nYear);
    QGuiApplication::restoreOverrideCursor();
    repaint();
}

QFont CMonthCalCtrl::Font(int nSize, bool bBold) const
{
    QFont fnt(QString::fromStdString(m_strFontName));
    fnt.setPointSize(nSize > 0 ? nSize : 8);
    fnt.setBold(bBold);
    return fnt;
}

// The one source of the layout, computed afresh for each call so that a new size, font or grid
// needs no extra bookkeeping. Each extent is at least 1, because DateAt divides by the cell sizes
// even in a tiny widget. In a widget 300 pixels wide with two columns a month is 150 wide and a
// day (150 - 8) / 7 = 20.
CMonthCalCtrl::Metrics CMonthCalCtrl::Measure() const
{
    const QFontMetrics fm(Font(std::max(m_nFontSize, 8), false));
    Metrics m{};
    m.cyButtons = (m_bToday || m_bNone) ? fm.height() + 8 : 0;
    m.cxMonth = std::max(1, width() / m_nColumns);
    m.cyMonth = std::max(1, (height() - m.cyButtons) / m_nRows);
    m.cyHeader = fm.height() + 8;
    m.cyDayNames = fm.height() + 4;
    m.cxDay = std::max(1, (m.cxMonth - 8) / 7);
    // Six rows are always enough: at most 6 days of the month before plus 31 days make 37, and the
    // grid has 42 cells.
    m.cyDay = std::max(1, (m.cyMonth - m.cyHeader - m.cyDayNames - 4) / 6);
    return m;
}

// Months run left to right, then down; with two columns, index 3 is row 1, column 1.
QRect CMonthCalCtrl::MonthRect(int nIndex) const
{
    const Metrics m = Measure();
    const int nRow = nIndex / m_nColumns;
    const int nCol = nIndex % m_nColumns;
    return {nCol * m.cxMonth, nRow * m.cyMonth, m.cxMonth, m.cyMonth};
}

void CMonthCalCtrl::MonthOf(int nIndex, int& nMonth, int& nYear) const
{
    FromMonthIndex(MonthIndex(m_nMonth, m_nYear) + nIndex, nMonth, nYear);
}

QDate CMonthCalCtrl::FirstCellDate(int nMonth, int nYear) const
{
    const QDate first(nYear, nMonth, 1);
    // The days to go back from the 1st to the start of its week. 1 March 2024 is a Friday (5);
    // with weeks starting on Sunday (7) this is -2, made 5, so the first cell is 25 February.
    int nBack = first.dayOfWeek() - QtWeekday(m_nFirstDayOfWeek);
    if (nBack < 0)
        nBack += 7;
    return first.addDays(-nBack);
}

QRect CMonthCalCtrl::LeftArrowRect() const
{
    const Metrics m = Measure();
    const QRect rc = MonthRect(0);
    return {rc.left() + 2, rc.top() + 2, m.cyHeader - 4, m.cyHeader - 4};
}

QRect CMonthCalCtrl::RightArrowRect() const
{
    const Metrics m = Measure();
    // The last month of the top row, which is also month 0 when there is one column; the two
    // arrows then share a header.
    const QRect rc = MonthRect(m_nColumns - 1);
    return {rc.right() - m.cyHeader + 3, rc.top() + 2, m.cyHeader - 4, m.cyHeader - 4};
}

QRect CMonthCalCtrl::TitleRect(int nIndex) const
{
    const Metrics m = Measure();
    const QRect rc = MonthRect(nIndex);
    int nMonth, nYear;
    MonthOf(nIndex, nMonth, nYear);
    // Measured in the bold font the title is painted with, so the clickable area fits the visible
    // text plus 4 pixels on each side.
    const QFontMetrics fm(Font(std::max(m_nFontSize, 8), true));
    const int cx = fm.horizontalAdvance(QString::fromStdString(GetMonthName(nMonth)) + QStringLiteral(" ") +
                                        QString::number(nYear)) + 8;
    return {rc.left() + (rc.width() - cx) / 2, rc.top() + 2, cx, m.cyHeader - 4};
}

// The inverse of DateAt. Only the month the date belongs to is considered, not the grey cells of
// its neighbours; a date that is not on the page gives a null rectangle.
QRect CMonthCalCtrl::DayRect(const QDate& date) const
{
    const Metrics m = Measure();
    for (int i = 0; i < m_nRows * m_nColumns; ++i) {
        int nMonth, nYear;
        MonthOf(i, nMonth, nYear);
        if (date.month() != nMonth || date.year() != nYear)
            continue;
        const QRect rc = MonthRect(i);
        // 15 March 2024 is 19 days after a first cell of 25 February, which gives column 5 of row
        // 2.
        const int nCell = static_cast<int>(FirstCellDate(nMonth, nYear).daysTo(date));
        // The pixels lost in dividing by seven are shared between the two sides. DateAt and
        // paintEvent repeat this formula and the one for y0, and all three must stay the same or
        // clicks miss the drawn days.
        const int x0 = rc.left() + (rc.width() - 7 * m.cxDay) / 2;
        const int y0 = rc.top() + m.cyHeader + m.cyDayNames + 2;
        return {x0 + (nCell % 7) * m.cxDay, y0 + (nCell / 7) * m.cyDay, m.cxDay, m.cyDay};
    }
    return {};
}

QDate CMonthCalCtrl::DateAt(QPoint pt) const
{
    const Metrics m = Measure();
    for (int i = 0; i < m_nRows * m_nColumns; ++i) {
        const QRect rc = MonthRect(i);
        if (!rc.contains(pt))
            continue;
        int nMonth, nYear;
        MonthOf(i, nMonth, nYear);
        const int x0 = rc.left() + (rc.width() - 7 * m.cxDay) / 2;
        const int y0 = rc.top() + m.cyHeader + m.cyDayNames + 2;
        // Must come before the divisions: they round towards zero, so a point just left of the
        // grid or above it would count as column or row 0.
        if (pt.x() < x0 || pt.y() < y0)
            return {};
        const int nCol = (pt.x() - x0) / m.cxDay;
        const int nRow = (pt.y() - y0) / m.cyDay;
        if (nCol > 6 || nRow > 5)
            return {};
        const QDate date = FirstCellDate(nMonth, nYear).addDays(nRow * 7 + nCol);
        // Days of the neighbouring months are drawn only for shape.
        return date.month() == nMonth ? date : QDate();
    }
    return {};
}

// Takes the left half of the bottom strip and NoneButtonRect the right half. With the button
// switched off the rectangle is null and contains no point, so the mouse handlers need no test of
// their own.
QRect CMonthCalCtrl::TodayButtonRect() const
{
    const Metrics m = Measure();
    if (!m_bToday)
        return {};
    return {4, height() - m.cyButtons + 2, width() / 2 - 8, m.cyButtons - 4};
}

QRect CMonthCalCtrl::NoneButtonRect() const
{
    const Metrics m = Measure();
    if (!m_bNone)
        return {};
    return {width() / 2 + 4, height() - m.cyButtons + 2, width() / 2 - 8, m.cyButtons - 4};
}

void CMonthCalCtrl::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    dc.fillRect(rect(), m_clrBack);
    const Metrics m = Measure();
    const QFont fntDay = Font(std::max(m_nFontSize, 8), false);
    const QFont fntBold = Font(std::max(m_nFontSize, 8), true);
    const QDate today = QDate::currentDate();
    const QPalette pal = palette();
    for (int i = 0; i < m_nRows * m_nColumns; ++i) {
        const QRect rc = MonthRect(i);
        int nMonth, nYear;
        MonthOf(i, nMonth, nYear);
        // Header band.
        const QRect rcHeader(rc.left() + 1, rc.top() + 1, rc.width() - 2, m.cyHeader - 2);
        dc.fillRect(rcHeader, pal.color(QPalette::Button));
        dc.setPen(pal.color(QPalette::Light));
        dc.drawLine(rcHeader.topLeft(), rcHeader.topRight());
        dc.drawLine(rcHeader.topLeft(), rcHeader.bottomLeft());
        dc.setPen(pal.color(QPalette::Dark));
        dc.drawLine(rcHeader.bottomLeft(), rcHeader.bottomRight());
        dc.drawLine(rcHeader.topRight(), rcHeader.bottomRight());
        dc.setFont(fntBold);
        dc.setPen(m_clrText);
        dc.drawText(TitleRect(i), Qt::AlignCenter,
                    QString::fromStdString(GetMonthName(nMonth)) + QLatin1Char(' ') + QString::number(nYear));
        // Arrows.
        dc.setBrush(m_clrText);
        dc.setPen(Qt::NoPen);
        if (i == 0) {
            const QRect rcA = LeftArrowRect().adjusted(4, 4, -4, -4);
            const QPoint apt[3] = {{rcA.right(), rcA.top()}, {rcA.left(), rcA.center().y()}, {rcA.right(), rcA.bottom()}};
            dc.drawPolygon(apt, 3);
        }
        if (i == m_nColumns - 1) {
            const QRect rcA = RightArrowRect().adjusted(4, 4, -4, -4);
            const QPoint apt[3] = {{rcA.left(), rcA.top()}, {rcA.right(), rcA.center().y()}, {rcA.left(), rcA.bottom()}};
            dc.drawPolygon(apt, 3);
        }
        // The arrows were filled with the text colour; without this reset the today mark and the
        // button frames would be filled too, as drawRect uses the brush.
        dc.setBrush(Qt::NoBrush);
        // Day names.
        const int x0 = rc.left() + (rc.width() - 7 * m.cxDay) / 2;
        const int yNames = rc.top() + m.cyHeader;
        dc.setFont(fntDay);
        dc.setPen(m_clrText);
        for (int d = 0; d < 7; ++d)
            dc.drawText(QRect(x0 + d * m.cxDay, yNames, m.cxDay, m.cyDayNames), Qt::AlignCenter,
                        QString::fromStdString(m_astrDays[static_cast<std::size_t>(d)]));
        dc.setPen(m_clrOther);
        dc.drawLine(x0, yNames + m.cyDayNames, x0 + 7 * m.cxDay, yNames + m.cyDayNames);
        // Days.
        const QDate first = FirstCellDate(nMonth, nYear);
        const int y0 = yNames + m.cyDayNames + 2;
        for (int c = 0; c < 42; ++c) {
            const QDate date = first.addDays(c);
            const QRect rcDay(x0 + (c % 7) * m.cxDay, y0 + (c / 7) * m.cyDay, m.cxDay, m.cyDay);
            // Near a month's end the same date can stand in two grids, so the highlight and the
            // today mark go only to the cell of its own month.
            const bool bOwn = date.month() == nMonth;
            const bool bSelected = bOwn && m_dateStart.isValid() && date >= m_dateStart && date <= m_dateEnd;
            if (bSelected)
                dc.fillRect(rcDay.adjusted(1, 1, -1, -1), pal.color(QPalette::Highlight));
            dc.setFont(bOwn && date == today ? fntBold : fntDay);
            dc.setPen(bSelected ? pal.color(QPalette::HighlightedText) : (bOwn ? m_clrText : m_clrOther));
            dc.drawText(rcDay, Qt::AlignCenter, QString::number(date.day()));
            if (bOwn && date == today) {
                // The today mark.
                dc.setPen(QPen(QColor(200, 0, 0), 1));
                dc.drawRect(rcDay.adjusted(1, 1, -2, -2));
            }
        }
    }
    // The day loop leaves the font and pen of its last cell behind, so both are set again for the
    // buttons.
    dc.setFont(fntDay);
    dc.setPen(m_clrText);
    if (m_bToday) {
        dc.drawRect(TodayButtonRect().adjusted(0, 0, -1, -1));
        dc.drawText(TodayButtonRect(), Qt::AlignCenter, QStringLiteral("Today"));
    }
    if (m_bNone) {
        dc.drawRect(NoneButtonRect().adjusted(0, 0, -1, -1));
        dc.drawText(NoneButtonRect(), Qt::AlignCenter, QStringLiteral("None"));
    }
}

void CMonthCalCtrl::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
        return;
    const QPoint pt = pEvent->position().toPoint();
    // The arrows are tested before the titles, so they win where a narrow month makes the two
    // overlap.
    if (LeftArrowRect().contains(pt)) {
        Step(false);
        return;
    }
    if (RightArrowRect().contains(pt)) {
        Step(true);
        return;
    }
    for (int i = 0; i < m_nRows * m_nColumns; ++i) {
        if (TitleRect(i).contains(pt)) {
            OpenPopup(i, pEvent->globalPosition().toPoint());
            return;
        }
    }
    if (TodayButtonRect().contains(pt)) {
        // Only arms the button (1 is Today, 2 is None); the action waits for a release over the
        // same button.
        m_nPressedButton = 1;
        return;
    }
    if (NoneButtonRect().contains(pt)) {
        m_nPressedButton = 2;
        return;
    }
    const QDate date = DateAt(pt);
    if (date.isValid()) {
        m_bSelecting = true;
        SetSelection(date);
        repaint();
    }
}

void CMonthCalCtrl::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (m_pPopup) {
        TrackPopup(pEvent->globalPosition().toPoint());
        return;
    }
    if (m_bSelecting && m_bMultiSelect) {
        const QDate date = DateAt(pEvent->position().toPoint());
        if (date.isValid() && m_dateStart.isValid()) {
            // A range grows only forwards from the pressed day: starting on the 10th, a drag to
            // the 15th selects 10 to 15, and a drag back to the 5th leaves just the 10th.
            m_dateEnd = std::max(date, m_dateStart);
            update();
        }
    }
}

void CMonthCalCtrl::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
        return;
    if (m_pPopup) {
        // Read before ClosePopup, which deletes the popup.
        const int nCandidate = m_pPopup->m_nCandidate;
        ClosePopup();
        int nMonth, nYear;
        // The chosen month takes the place of the title that was pressed, so the page starts that
        // many months earlier: May 2024 picked on the second title shows April first. The lower
        // limit matters when that would go before January 100. The selection doesn't change, so no
        // Notify is sent.
        FromMonthIndex(std::max(MonthIndex(1, 100), nCandidate - m_nPopupTitle), nMonth, nYear);
        SetShownMonth(nMonth, nYear);
        repaint();
        return;
    }
    const QPoint pt = pEvent->position().toPoint();
    if (m_nPressedButton) {
        const int nButton = m_nPressedButton;
        m_nPressedButton = 0;
        // Releasing elsewhere cancels the press.
        const bool bOver = nButton == 1 ? TodayButtonRect().contains(pt) : NoneButtonRect().contains(pt);
        if (bOver) {
            const QDate today = QDate::currentDate();
            // Both buttons go back to the current month; None then clears the selection. Notify
            // comes last, so a receiver already reads the new state.
            SetShownMonth(today.month(), today.year());
            SetSelection(nButton == 1 ? today : QDate());
            emit Notify(m_nId, NOTIFY_CLICK);
        }
        return;
    }
    if (m_bSelecting) {
        m_bSelecting = false;
        repaint();
        emit Notify(m_nId, NOTIFY_CLICK);
    }
}

void CMonthCalCtrl::OpenPopup(int nTitle, QPoint ptGlobal)
{
    ClosePopup();
    m_pPopup = new CMonthPopup(m_astrMonths, Font(std::max(m_nFontSize, 8), true));
    int nMonth, nYear;
    MonthOf(nTitle, nMonth, nYear);
    m_pPopup->m_nCentre = m_pPopup->m_nCandidate = MonthIndex(nMonth, nYear);
    m_nPopupTitle = nTitle;
    m_nUpCount = m_nDownCount = 0;
    // Centred on the pointer, so the middle entry, the month already shown, lies under it and a
    // click without a move changes nothing.
    m_pPopup->move(ptGlobal - QPoint(m_pPopup->width() / 2, m_pPopup->height() / 2));
    m_pPopup->show();
    m_ptLastGlobal = ptGlobal;
    // The popup lies over the calendar and the pointer may leave both; the grab keeps the moves
    // and the final release coming here. ClosePopup undoes it.
    grabMouse();
    m_timerPopup.start(POPUP_TIMER_MS, this);
}

// Called for each mouse move and each timer tick. Inside the list the entry under the pointer
// becomes the candidate; above or below it the end entry does, and the list scrolls.
void CMonthCalCtrl::TrackPopup(QPoint ptGlobal)
{
    if (!m_pPopup)
        return;
    m_ptLastGlobal = ptGlobal;
    const int y = ptGlobal.y() - m_pPopup->y();
    const int nMin = MonthIndex(1, 100);
    const int nMax = MonthIndex(12, 9999);
    if (y < 0) {
        m_nDownCount = 0;
        const bool bFar = y < -15;
        // The counter slows the scrolling: ten calls make one month, about 300 ms on the timer
        // alone. More than 15 pixels away it takes five calls and moves two months, four times as
        // fast.
        m_nUpCount += bFar ? 2 : 1;
        if (m_nUpCount >= 10) {
            m_nUpCount = 0;
            // Stops three months short of the limit, so the top entry doesn't scroll past January
            // 100; the other direction does the same for December 9999.
            m_pPopup->m_nCentre = std::max(nMin + 3, m_pPopup->m_nCentre - (bFar ? 2 : 1));
        }
        m_pPopup->m_nCandidate = m_pPopup->EntryMonth(0);
    } else if (y >= m_pPopup->height()) {
        m_nUpCount = 0;
        const bool bFar = y >= m_pPopup->height() + 15;
        m_nDownCount += bFar ? 2 : 1;
        if (m_nDownCount >= 10) {
            m_nDownCount = 0;
            m_pPopup->m_nCentre = std::min(nMax - 3, m_pPopup->m_nCentre + (bFar ? 2 : 1));
        }
        m_pPopup->m_nCandidate = m_pPopup->EntryMonth(POPUP_ENTRIES - 1);
    } else {
        m_nUpCount = m_nDownCount = 0;
        // The clamp catches the border pixels: with lines of 16 pixels and a height of 114, y =
        // 113 gives 7, one past the last entry.
        const int nEntry = std::clamp((y - 1) / m_pPopup->LineHeight(), 0, POPUP_ENTRIES - 1);
        m_pPopup->m_nCandidate = m_pPopup->EntryMonth(nEntry);
    }
    m_pPopup->update();
}

void CMonthCalCtrl::timerEvent(QTimerEvent* pEvent)
{
    if (pEvent->timerId() == m_timerPopup.timerId())
        TrackPopup(m_ptLastGlobal);
    else
        QWidget::timerEvent(pEvent);
}

// May be called with no popup open. The pointer is cleared because the mouse handlers take it as
// the sign that a popup is open.
void CMonthCalCtrl::ClosePopup()
{
    if (!m_pPopup)
        return;
    m_timerPopup.stop();
    releaseMouse();
    delete m_pPopup;
    m_pPopup = nullptr;
}

// 0 when no popup is open, as is the year below.
int CMonthCalCtrl::PopupCandidateMonth() const
{
    int nMonth = 0, nYear = 0;
    if (m_pPopup)
        FromMonthIndex(m_pPopup->m_nCandidate, nMonth, nYear);
    return nMonth;
}

int CMonthCalCtrl::PopupCandidateYear() const
{
    int nMonth = 0, nYear = 0;
    if (m_pPopup)
        FromMonthIndex(m_pPopup->m_nCandidate, nMonth, nYear);
    return nYear;
}

// ---------------------------------------------------------------------------

CDatePicker::CDatePicker(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("DatePicker"));
    setWindowTitle(QStringLiteral("Select the date"));
    QFont fnt(QStringLiteral("Tahoma"));
    fnt.setPointSize(8);
    setFont(fnt);
    // 246 x 156 dialog units of an 8-point face.
    const QFontMetrics fm(fnt);
    // A dialog unit is a quarter of the average character width and an eighth of the font height:
    // with 6 and 13 pixels the dialog is 369 by 253.
    const int nBaseX = std::max(5, fm.averageCharWidth());
    const int nBaseY = std::max(10, fm.height());
    resize(246 * nBaseX / 4, 156 * nBaseY / 8);

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pButtons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    pButtons->button(QDialogButtonBox::Ok)->setDefault(true);
    pButtons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    // Asked for after the labels are set, so the size fits them. Everything is placed by hand
    // without a layout and stays put if the dialog is resized.
    const QSize sizeButtons = pButtons->sizeHint();
    pButtons->setGeometry(width() - sizeButtons.width() - 8, height() - sizeButtons.height() - 8,
                          sizeButtons.width(), sizeButtons.height());
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The placeholder only marks where the calendar goes.
    auto* pPlace = new QGroupBox(this);
    pPlace->setObjectName(QStringLiteral("212"));
    pPlace->setGeometry(8, 8, width() - 16, height() - sizeButtons.height() - 24);
    // A hidden widget still has its geometry, which is all that is read from it below.
    pPlace->hide();

    QWidget* pWnd = findChild<QWidget*>(QStringLiteral("212"));
    if (!pWnd) {
        AssertReport(MODULE, __LINE__, "pWnd");
        return;
    }
    m_pCalendar = new CMonthCalCtrl(this, pWnd->geometry(), 32999);
    m_pCalendar->SetDefaultFont("Tahoma", 8);
    // The calendar already starts at the current month, so today is selected in the left of the
    // two months and the next month is on the right.
    m_pCalendar->SetSelection(QDate::currentDate());
    m_pCalendar->SetRowsAndColumns(1, 2);
}

// The start of the selection as year, month and day digits: 15 March 2024 gives 20240315, so later
// dates are larger numbers. 0 means no date, as after None.
std::int32_t CDatePicker::SelectedNewDate() const
{
    if (!m_pCalendar)
        return 0;
    const QDate date = m_pCalendar->GetSelectionStart();
    if (!date.isValid())
        return 0;
    return date.year() * 10000 + date.month() * 100 + date.day();
}
