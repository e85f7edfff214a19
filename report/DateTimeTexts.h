// The date and time texts of the log: in the user's formats, always with the digits 0 to 9.
#pragma once

#include <QDate>
#include <QLocale>
#include <QTime>

#include <string>

namespace quorvane {

// Date in the locale's short date format.
[[nodiscard]] std::string ShortDateText(QDate Date, const QLocale& Locale);

// Time on the 24-hour clock, hours, minutes and seconds joined by the locale's time
// separator, with a leading zero in the hour only where the locale writes one; no AM/PM.
[[nodiscard]] std::string LongTimeText(QTime Time, const QLocale& Locale);

// Two-digit day, the locale's month abbreviation and the four-digit year, run together
// ("14Dec2023"), or with single blanks between ("14 Dec 2023").
[[nodiscard]] std::string FileDateText(QDate Date, const QLocale& Locale);
[[nodiscard]] std::string HeaderDateText(QDate Date, const QLocale& Locale);

// Two-digit hours (24-hour clock), minutes and seconds run together ("101530").
[[nodiscard]] std::string FileTimeText(QTime Time);

} // namespace quorvane
