/*
 * Builds the date and time texts that Press.cpp puts into the log's name and header. Numbers are
 * formatted here without the locale, which yields the digits 0 to 9; the short date comes
 * ready-made from the locale, so its digits are converted afterwards. For the time, only the
 * hour's width and the separator are taken from the locale's pattern. The functions share no
 * state, and their results are UTF-8.
 */
#include "report/DateTimeTexts.h"

#include <QString>

namespace quorvane {

namespace {

QString TwoDigits(int Number) {
    return QStringLiteral("%1").arg(Number, 2, 10, QLatin1Char('0'));
}

// Replaces the locale's own digits (Arabic-Indic, for one) by 0 to 9. Some scripts' digits
// (Chakma's, Adlam's) lie outside the first 65,536 code points and take two UTF-16 units, so
// the text is read code point by code point.
std::string WithPlainDigits(const QString& Text) {
    QString Plain;
    Plain.reserve(Text.size());
    for (const char32_t Character : Text.toUcs4()) {
        const int Value = QChar::digitValue(Character);
        // digitValue gives -1 for a character without a digit value; the second test keeps that
        // out of the addition.
        if (QChar::isDigit(Character) && Value >= 0) {
            Plain += QLatin1Char(static_cast<char>('0' + Value));
        } else {
            Plain += QString::fromUcs4(&Character, 1);
        }
    }
    return Plain.toStdString();
}

// The defaults stand when the format has no hour, or no text between hour and minute.
struct THourStyle {
    bool LeadingZero = true;
    QString Separator = QStringLiteral(":");
};

// Reads the hour's width and the text between hour and minute from the locale's short
// time format ("h:mm AP", "HH:mm", "H.mm", "HH 'h' mm").
THourStyle HourStyleOf(const QString& Format) {
    THourStyle Style;
    bool Quoted = false;
    bool AfterHour = false;
    QString Between;
    for (qsizetype Index = 0; Index < Format.size(); ++Index) {
        const QChar Character = Format.at(Index);
        if (Character == QLatin1Char('\'')) {
            // A doubled quote stands for one literal quote, inside or outside quoted text, so it
            // leaves Quoted as it is.
            if (Index + 1 < Format.size() && Format.at(Index + 1) == QLatin1Char('\'')) {
                if (AfterHour) {
                    Between += Character;
                }
                ++Index;
            } else {
                Quoted = !Quoted;
            }
            continue;
        }
        // Only the first unquoted hour field counts; text before it, such as a leading AM/PM mark,
        // is dropped.
        if (!Quoted && !AfterHour &&
            (Character == QLatin1Char('h') || Character == QLatin1Char('H'))) {
            qsizetype Width = 1;
            while (Index + 1 < Format.size() && Format.at(Index + 1) == Character) {
                ++Width;
                ++Index;
            }
            Style.LeadingZero = Width >= 2;
            AfterHour = true;
            continue;
        }
        if (AfterHour) {
            // A quoted m is literal text and joins the separator. "HH 'h' mm" ends here with
            // Between " h ", blanks included.
            if (!Quoted && Character == QLatin1Char('m')) {
                if (!Between.isEmpty()) {
                    Style.Separator = Between;
                }
                break;
            }
            Between += Character;
        }
    }
    return Style;
}

QString MonthAbbreviation(QDate Date, const QLocale& Locale) {
    return Locale.monthName(Date.month(), QLocale::ShortFormat);
}

QString FourDigitYear(QDate Date) {
    return QStringLiteral("%1").arg(Date.year(), 4, 10, QLatin1Char('0'));
}

} // namespace

std::string ShortDateText(QDate Date, const QLocale& Locale) {
    return WithPlainDigits(Locale.toString(Date, QLocale::ShortFormat));
}

std::string LongTimeText(QTime Time, const QLocale& Locale) {
    const THourStyle Style = HourStyleOf(Locale.timeFormat(QLocale::ShortFormat));
    // The hour stays on the 24-hour clock even for an "h:mm AP" format: 15:04:05 gives "15:04:05",
    // and 9:04:05 gives "9:04:05".
    const QString Hour = Style.LeadingZero ? TwoDigits(Time.hour()) : QString::number(Time.hour());
    return (Hour + Style.Separator + TwoDigits(Time.minute()) + Style.Separator +
            TwoDigits(Time.second()))
        .toStdString();
}

std::string FileDateText(QDate Date, const QLocale& Locale) {
    return (TwoDigits(Date.day()) + MonthAbbreviation(Date, Locale) + FourDigitYear(Date))
        .toStdString();
}

std::string HeaderDateText(QDate Date, const QLocale& Locale) {
    return (TwoDigits(Date.day()) + QLatin1Char(' ') + MonthAbbreviation(Date, Locale) +
            QLatin1Char(' ') + FourDigitYear(Date))
        .toStdString();
}

// Padding each part keeps the text at six digits, so 1:02:03 becomes "010203" and cannot be
// confused with another time.
std::string FileTimeText(QTime Time) {
    return (TwoDigits(Time.hour()) + TwoDigits(Time.minute()) + TwoDigits(Time.second()))
        .toStdString();
}

} // namespace quorvane
