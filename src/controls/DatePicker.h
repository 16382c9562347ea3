#pragma once
// The date picker: a small modal dialog around a self-drawn month calendar
// that shows one or more months, steps through them, offers a pop-up list
// of months and selects a day.

#include <QtCore/QBasicTimer>
#include <QtCore/QDate>
#include <QtGui/QColor>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <array>
#include <string>

class CMonthPopup;

class CMonthCalCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int NOTIFY_CLICK = -2;

    CMonthCalCtrl(QWidget* pParent, const QRect& rc, int nId);
    ~CMonthCalCtrl() override;

    int GetDlgCtrlID() const { return m_nId; }

    // 1..99 each; other values are ignored.
    void SetRowsAndColumns(int nRows, int nColumns);
    int Rows() const { return m_nRows; }
    int Columns() const { return m_nColumns; }
    // Size 0..72; other sizes are ignored.
    void SetDefaultFont(const std::string& strName, int nSize);
    const std::string& DefaultFontName() const { return m_strFontName; }
    int DefaultFontSize() const { return m_nFontSize; }
    // 1..12 and 1..7; empty for other numbers.
    std::string GetMonthName(int nMonth) const;
    std::string GetDayName(int nDay) const;
    // 1 = Sunday .. 7 = Saturday.
    int FirstDayOfWeek() const { return m_nFirstDayOfWeek; }

    // One day (start and end); an invalid date clears the selection.
    void SetSelection(const QDate& date);
    QDate GetSelectionStart() const { return m_dateStart; }
    QDate GetSelectionEnd() const { return m_dateEnd; }

    // The first month shown (month 1..12, year 100..9999).
    void SetShownMonth(int nMonth, int nYear);
    int ShownMonth() const { return m_nMonth; }
    int ShownYear() const { return m_nYear; }
    // One arrow press: back or forward by rows x columns months.
    void Step(bool bForward);

    void EnableTodayButton(bool bEnable) { m_bToday = bEnable; update(); }
    void EnableNoneButton(bool bEnable) { m_bNone = bEnable; update(); }
    void EnableMultiSelect(bool bEnable) { m_bMultiSelect = bEnable; }

    // Hit areas (control coordinates) of the arrows, of the title of month
    // nIndex (0-based in the grid) and of a day cell, for the mouse and
    // for tests.
    QRect LeftArrowRect() const;
    QRect RightArrowRect() const;
    QRect TitleRect(int nIndex) const;
    QRect DayRect(const QDate& date) const;
    // The day drawn at a point; invalid when none.
    QDate DateAt(QPoint pt) const;
    // Whether the month pop-up is open, and its candidate.
    bool PopupOpen() const { return m_pPopup != nullptr; }
    int PopupCandidateMonth() const;
    int PopupCandidateYear() const;

    // The first weekday (1 = Sunday .. 7 = Saturday) for a locale whose
    // week begins on nLocaleFirst (1 = Monday .. 7 = Sunday).
    static int FirstDayFromLocale(int nLocaleFirst);

signals:
    // The parent's notification: the id and the code (NOTIFY_CLICK).
    void Notify(int nId, int nCode);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void timerEvent(QTimerEvent* pEvent) override;

private:
    struct Metrics {
        int cxMonth, cyMonth, cyHeader, cyDayNames, cxDay, cyDay, cyButtons;
    };
    Metrics Measure() const;
    QRect MonthRect(int nIndex) const;
    // The month and year of grid month nIndex.
    void MonthOf(int nIndex, int& nMonth, int& nYear) const;
    QDate FirstCellDate(int nMonth, int nYear) const;
    QRect TodayButtonRect() const;
    QRect NoneButtonRect() const;
    QFont Font(int nSize, bool bBold) const;
    void OpenPopup(int nTitle, QPoint ptGlobal);
    void TrackPopup(QPoint ptGlobal);
    void ClosePopup();

    int m_nId;
    int m_nMonth;
    int m_nYear;
    int m_nRows = 1;
    int m_nColumns = 1;
    std::string m_strFontName = "Tahoma";
    int m_nFontSize = 5;
    QColor m_clrBack;
    QColor m_clrText;
    QColor m_clrOther;
    std::array<std::string, 12> m_astrMonths;
    std::array<std::string, 7> m_astrDays;
    int m_nFirstDayOfWeek = 1;
    QDate m_dateStart;
    QDate m_dateEnd;
    bool m_bToday = false;
    bool m_bNone = false;
    bool m_bMultiSelect = false;
    bool m_bSelecting = false;
    int m_nPressedButton = 0;  // 1 Today, 2 None

    CMonthPopup* m_pPopup = nullptr;
    int m_nPopupTitle = 0;
    int m_nUpCount = 0;
    int m_nDownCount = 0;
    QPoint m_ptLastGlobal;
    QBasicTimer m_timerPopup;
};

class CDatePicker : public QDialog {
    Q_OBJECT
public:
    explicit CDatePicker(QWidget* pParent);

    CMonthCalCtrl* Calendar() const { return m_pCalendar; }
    // The calendar's selection start as YYYYMMDD, 0 when none.
    std::int32_t SelectedNewDate() const;

private:
    CMonthCalCtrl* m_pCalendar = nullptr;
};
