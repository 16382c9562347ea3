#pragma once
// The user's locale: long dates, month and weekday names, first weekday.

#include <string>

namespace Locale {

// The user's long date format, e.g. "Friday, 18 December 2026".
std::string LongDate(int nYear, int nMonth, int nDay);
// From seconds since the epoch, in local time.
std::string LongDateFromTime(long long nSecondsSinceEpoch);

std::string MonthName(int nMonth);       // 1..12, long form
std::string WeekdayName(int nWeekday);   // 1 = Monday .. 7 = Sunday, long form
int FirstDayOfWeek();                    // 1 = Monday .. 7 = Sunday

} // namespace Locale
