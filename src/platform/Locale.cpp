/*
 * Formats dates and names through Qt's default locale and hands them back as UTF-8. Day and month
 * numbers outside their range give an empty text.
 */
#include "platform/Locale.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QLocale>

namespace Locale {

std::string LongDate(int nYear, int nMonth, int nDay)
{
    const QDate date(nYear, nMonth, nDay);
    if (!date.isValid())
        return {};
    return QLocale().toString(date, QLocale::LongFormat).toStdString();
}

std::string LongDateFromTime(long long nSecondsSinceEpoch)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(nSecondsSinceEpoch);
    return QLocale().toString(when.date(), QLocale::LongFormat).toStdString();
}

std::string MonthName(int nMonth)
{
    if (nMonth < 1 || nMonth > 12)
        return {};
    // The standalone form is for a name without a day beside it; some languages inflect it
    // otherwise.
    return QLocale().standaloneMonthName(nMonth, QLocale::LongFormat).toStdString();
}

std::string WeekdayName(int nWeekday)
{
    if (nWeekday < 1 || nWeekday > 7)
        return {};
    return QLocale().standaloneDayName(nWeekday, QLocale::LongFormat).toStdString();
}

int FirstDayOfWeek()
{
    // Qt's numbering already runs from Monday = 1 to Sunday = 7.
    return static_cast<int>(QLocale().firstDayOfWeek());
}

} // namespace Locale
