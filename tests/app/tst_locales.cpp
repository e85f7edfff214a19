// Whole consultations in many locales, through the real window: the log's name and header
// follow the rules whatever the user's regional settings. And the program's reading of those
// settings from the environment, in a child process.
#include "TestPaths.h"
#include "WindowRig.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// The digits of any script turned into 0 to 9, code point by code point (some scripts' digits
// lie outside the first 65,536).
QString PlainDigits(const QString& Text) {
    // Working in UCS-4 keeps each character whole, so a Chakma five (U+1113B), a surrogate pair in
    // UTF-16, is seen as one digit and becomes '5'. Going over the QString's own 16-bit units
    // would see two surrogates, neither of them a digit, and leave the text unchanged.
    QString Plain;
    for (const char32_t Character : Text.toUcs4()) {
        if (QChar::isDigit(Character)) {
            Plain += QChar(u'0' + QChar::digitValue(Character));
        } else {
            // fromUcs4 writes a surrogate pair where the code point needs one, so letters beyond
            // the first 65,536 survive.
            Plain += QString::fromUcs4(&Character, 1);
        }
    }
    return Plain;
}

// True when no digit of another script occurs. Letters and signs don't matter, and a text without
// digits, even an empty one, passes.
bool OnlyPlainDigits(const QString& Text) {
    return PlainDigits(Text) == Text;
}

// Pads to at least two digits, 5 to "05", and a longer number is not cut. A plain %1, unlike %L1,
// takes no digits from the default locale.
QString TwoDigits(int Number) {
    return QStringLiteral("%1").arg(Number, 2, 10, QLatin1Char('0'));
}

} // namespace

class TLocalesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the _data slot first and then the slot of the same name once for each row.
    // QFETCH finds a value by its column's name, so the two must agree on names and types.
    void consultations_nameAndDateTheirLogs_data();
    void consultations_nameAndDateTheirLogs();
#ifndef Q_OS_WIN // Windows keeps the regional settings in the user's profile, not the environment
    void userSettings_areReadFromTheEnvironment_data();
    void userSettings_areReadFromTheEnvironment();
#endif
};

void TLocalesTest::consultations_nameAndDateTheirLogs_data() {
    QTest::addColumn<QString>("Locale");
    QTest::addColumn<QDate>("Date");
    QTest::addColumn<QString>("Separator"); // between hours, minutes and seconds
    QTest::addColumn<bool>("LeadingZero");  // in an hour below ten

    // Day and month are both below ten, so a missing leading zero or a swapped order would show in
    // the expected texts.
    const QDate March(2012, 3, 5);
    QTest::newRow("C") << "C" << March << ":" << true;
    QTest::newRow("en_US, 12-hour clock") << "en_US" << March << ":" << false;
    QTest::newRow("en_GB") << "en_GB" << March << ":" << true;
    QTest::newRow("de_DE, non-ASCII month") << "de_DE" << March << ":" << true;
    QTest::newRow("de_DE, dotted month") << "de_DE" << QDate(2023, 12, 4) << ":" << true;
    QTest::newRow("fr_FR") << "fr_FR" << March << ":" << true;
    QTest::newRow("fi_FI, dots between") << "fi_FI" << March << "." << false;
    QTest::newRow("ja_JP, month with a digit") << "ja_JP" << March << ":" << false;
    QTest::newRow("ar_EG, Arabic-Indic digits") << "ar_EG" << March << ":" << false;
    QTest::newRow("vi_VN, blank in the month") << "vi_VN" << March << ":" << true;
    QTest::newRow("ru_RU, Cyrillic dotted month") << "ru_RU" << March << ":" << true;
    QTest::newRow("th_TH, dots inside the month") << "th_TH" << March << ":" << true;
    QTest::newRow("ca_ES, month with an article") << "ca_ES" << March << ":" << false;
    QTest::newRow("ko_KR, AM/PM before the hour") << "ko_KR" << March << ":" << false;
    // The blanks belong to the separator: the morning header reads "09 h 05 h 07".
    QTest::newRow("fr_CA, quoted letter between") << "fr_CA" << March << " h " << true;
    QTest::newRow("da_DK, dots with a leading zero") << "da_DK" << March << "." << true;
    QTest::newRow("fa_IR, Persian digits") << "fa_IR" << March << ":" << false;
    QTest::newRow("ccp_BD, Chakma letters and digits") << "ccp_BD" << March << ":" << false;
    QTest::newRow("en_GB, a year below 1000") << "en_GB" << QDate(999, 12, 31) << ":" << true;
}

void TLocalesTest::consultations_nameAndDateTheirLogs() {
    QFETCH(QString, Locale);
    QFETCH(QDate, Date);
    QFETCH(QString, Separator);
    QFETCH(bool, LeadingZero);

    const QLocale Regional(Locale);
    QCOMPARE(Regional.name(), Locale); // Qt knows the locale, rather than falling back to C
    // The table's hour style is the one the locale's short time format gives.
    const QString Format = Regional.timeFormat(QLocale::ShortFormat);
    // The search is case-sensitive for a doubled hour letter. A format such as "H:mm" has none, so
    // its row must say false.
    QCOMPARE(Format.contains(QStringLiteral("HH")) || Format.contains(QStringLiteral("hh")),
             LeadingZero);

    QTemporaryDir Directory;
    TWindowRig Rig(Directory.path(), {.Locale = Regional, .Start = QDateTime(Date, QTime(8, 0))});
    QVERIFY(OnlyPlainDigits(QString::fromStdString(Rig.State.QuorvaneDate)));
    // The locale may write the date in its own digits, so the expected text goes through the same
    // conversion before it is compared.
    QCOMPARE(QString::fromStdString(Rig.State.QuorvaneDate),
             PlainDigits(Regional.toString(Date, QLocale::ShortFormat)));

    // The month name is used as the locale gives it, with its dots, blanks or letters. A digit of
    // another script in it would fail the check of Name below.
    const QString Month = Regional.monthName(Date.month(), QLocale::ShortFormat);
    const QString Day = TwoDigits(Date.day());
    // Padded to four digits: the year 999 is expected as "0999".
    const QString Year = QStringLiteral("%1").arg(Date.year(), 4, 10, QLatin1Char('0'));
    struct TConsultation {
        QTime Time;
        reference::TSums Sums;
    };
    // A morning and an evening: the hour's leading zero, and the 24-hour clock.
    const TConsultation Consultations[] = {{QTime(9, 5, 7), ExampleSums},
                                           {QTime(21, 4, 3), NoMovingLine}};
    QStringList Names;
    QString Memo;
    for (const auto& [Time, Sums] : Consultations) {
        // For the 5 March rows the clock now says 6 March, yet name and header are still expected
        // with day 05.
        Rig.Now = QDateTime(Date.addDays(1), Time); // the window's date holds past midnight
        Rig.Consult(Sums);
        // A completed consultation leaves tossing disabled, so the reset has to come before the
        // next round's Consult. It must leave the memo alone, since both reports are expected
        // there at the end.
        Rig.Reset();

        // Only the header's hour follows the locale. With en_US the morning header reads "9:05:07"
        // while the log's name has "090507". The evening hour is 21 in every row, also for locales
        // with a 12-hour clock.
        const QString Hour = LeadingZero ? TwoDigits(Time.hour()) : QString::number(Time.hour());
        const QString HeaderTime =
            Hour + Separator + TwoDigits(Time.minute()) + Separator + TwoDigits(Time.second());
        const QString HeaderDate = Day + ' ' + Month + ' ' + Year;
        const QString Name =
            LogName(Day + Month + Year,
                    TwoDigits(Time.hour()) + TwoDigits(Time.minute()) + TwoDigits(Time.second()));
        QVERIFY2(OnlyPlainDigits(Name), qPrintable(Name));
        QVERIFY2(OnlyPlainDigits(HeaderTime), qPrintable(HeaderTime));
        Names << Name;

        const auto Runs =
            reference::ReportRuns(Sums, HeaderDate.toStdString(), HeaderTime.toStdString());
        QCOMPARE(ReadFile(Directory.filePath(Name)), reference::LogBytes(Runs));
        Memo += (Memo.isEmpty() ? "" : "\n") + reference::MemoText(reference::MemoLines(Runs));
    }
    // The list comparison depends on order, hence the sort. It also shows that the folder holds
    // these two logs and nothing else.
    Names.sort();
    QCOMPARE(Entries(Directory.path()), Names);
    QCOMPARE(Rig.Memo(), Memo);
    QVERIFY(Rig.Errors.isEmpty());
}

#ifndef Q_OS_WIN
void TLocalesTest::userSettings_areReadFromTheEnvironment_data() {
    QTest::addColumn<QStringList>("Environment");
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Date"); // 5 March 2012, short
    QTest::addColumn<QString>("Time"); // 09:05:07, long

    // None of these locales need to be generated for the C library: Qt reads the names.
    QTest::newRow("nothing set") << QStringList() << "C"
                                 << "5 Mar 2012"
                                 << "09:05:07";
    QTest::newRow("LANG") << QStringList{"LANG=de_DE.UTF-8"} << "de_DE"
                          << "05.03.12"
                          << "09:05:07";
    QTest::newRow("LC_ALL over LANG")
        << QStringList{"LANG=en_US.UTF-8", "LC_ALL=fi_FI.UTF-8"} << "fi_FI"
        << "5.3.2012"
        << "9.05.07";
    QTest::newRow("LC_ALL alone") << QStringList{"LC_ALL=ja_JP.UTF-8"} << "ja_JP"
                                  << "2012/03/05"
                                  << "9:05:07";
    // The locale's name still comes from LANG, while date and time take the German forms.
    QTest::newRow("LC_TIME for the date and time only")
        << QStringList{"LANG=en_US.UTF-8", "LC_TIME=de_DE.UTF-8"} << "en_US"
        << "05.03.12"
        << "09:05:07";
    // Only the digits are replaced: the right-to-left marks (U+200F) around the slashes stay in
    // the expected date.
    QTest::newRow("Arabic-Indic digits become 0-9") << QStringList{"LANG=ar_EG.UTF-8"} << "ar_EG"
                                                    << "5\u200F/3\u200F/2012"
                                                    << "9:05:07";
    QTest::newRow("Chakma digits become 0-9") << QStringList{"LANG=ccp_BD.UTF-8"} << "ccp_BD"
                                              << "5/3/12"
                                              << "9:05:07";
}

void TLocalesTest::userSettings_areReadFromTheEnvironment() {
    QFETCH(QStringList, Environment);
    QFETCH(QString, Name);
    QFETCH(QString, Date);
    QFETCH(QString, Time);

    // Only the row's settings, and the sanitizers' if the tests run under them.
    QProcessEnvironment Settings;
    // The child gets Settings in place of the inherited environment. Otherwise an LC_ALL set on
    // the machine would override a row's LANG.
    const QProcessEnvironment Own = QProcessEnvironment::systemEnvironment();
    for (const char* Variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (Own.contains(Variable)) {
            Settings.insert(Variable, Own.value(Variable));
        }
    }
    for (const QString& Setting : Environment) {
        // The name is the part before the first '=' and the value is all that follows it, so a
        // value may itself contain '='.
        Settings.insert(Setting.section('=', 0, 0), Setting.section('=', 1));
    }
    QProcess Child;
    Child.setProcessEnvironment(Settings);
    Child.start(quorvane::test::GivenPath("QUORVANE_PRINT_SETTINGS"), {});
    // Also false when the program could not be started, and errorString then gives the reason.
    QVERIFY2(Child.waitForFinished(60000), qPrintable(Child.errorString()));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(Child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(Child.exitCode() == 0, Child.readAllStandardError().constData());

    const QStringList Lines = QString::fromUtf8(Child.readAllStandardOutput()).split('\n');
    // The empty last entry stands for the line end after the time: "de_DE\n05.03.12\n09:05:07\n"
    // splits into four parts. A missing last line end or any further output fails the comparison.
    QCOMPARE(Lines, (QStringList{Name, Date, Time, QString()}));
}
#endif

QUORVANE_TEST_MAIN(TLocalesTest)
#include "tst_locales.moc"
