// The manual page's statements about the logs, held against the window's own logs: the page
// the build installs is rendered by man as a user reads it, and what it says of the logs'
// folder, their name, and the date and the time in it is read from it and compared with
// the log that the real window makes under a clock and working directories the test sets.
#include "app/WindowRig.h"
#include "TestPaths.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// A rendered line: its characters and, for each, whether man set it in italics, which the
// page gives the parts of a name that stand for something.
struct TLine {
    QString Text;
    std::vector<bool> Italic;
};

// man's rendering for a terminal without colours, where a bold character is printed over
// itself and an italic one over an underscore, each with a backspace between.
std::vector<TLine> Decode(const QString& Output) {
    std::vector<TLine> Lines;
    for (const QString& Raw : Output.split('\n')) {
        TLine Line;
        for (qsizetype Index = 0; Index < Raw.size(); ++Index) {
            if (Index + 2 < Raw.size() && Raw[Index + 1] == '\b') {
                Line.Text += Raw[Index + 2];
                Line.Italic.push_back(Raw[Index] == '_' && Raw[Index + 2] != '_');
                Index += 2;
                // A bold character may be struck more than once.
                while (Index + 2 < Raw.size() && Raw[Index + 1] == '\b') {
                    Index += 2;
                }
            } else {
                Line.Text += Raw[Index];
                Line.Italic.push_back(false);
            }
        }
        Lines.push_back(Line);
    }
    return Lines;
}

// One part of the name the page gives: a text as it stands, or a word that stands for one.
struct TNamePart {
    QString Text;
    bool Placeholder = false;
};

// What the page says about the logs, as read from it.
struct TLogStatements {
    std::vector<TNamePart> Name;
    QString Folder;          // where the log goes, in the page's words
    QString DescribedFolder; // where the description says the logs go
    QString DateWord;        // the part of the name that stands for the date
    QString DateMeaning;     // what the date part is, up to " as "
    QString DateForm;        // how it is written
    QString DateExample;
    QString TimeMeaning;
    QString TimeExample;
    QString FullExample;
};

// The page's prose: its lines joined, a word broken at a line end joined again.
QString Prose(const std::vector<TLine>& Lines, std::size_t From, std::size_t To) {
    QString Text;
    for (std::size_t Index = From; Index < To; ++Index) {
        const QString Line = Lines[Index].Text.trimmed();
        if (Text.endsWith(QChar(0x2010))) {
            Text.chop(1);
        } else if (!Text.isEmpty()) {
            Text += ' ';
        }
        Text += Line;
    }
    return Text.simplified();
}

// The manual page as man renders it on an 80-column terminal, with its formatting.
QString Render(QString& Errors) {
    QProcess Man;
    QProcessEnvironment Environment;
    Environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    Environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    Environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    Environment.insert(QStringLiteral("MAN_KEEP_FORMATTING"), QStringLiteral("1"));
    Environment.insert(QStringLiteral("GROFF_NO_SGR"), QStringLiteral("1"));
    Man.setProcessEnvironment(Environment);
    Man.start(QStringLiteral("man"),
              {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
               QStringLiteral("-l"), quorvane::test::GivenPath("QUORVANE_MANPAGE")});
    if (!Man.waitForFinished(60'000) || Man.exitStatus() != QProcess::NormalExit ||
        Man.exitCode() != 0) {
        Errors = QStringLiteral("man did not render the page: ") + Man.errorString() +
                 QString::fromUtf8(Man.readAllStandardError());
        return {};
    }
    Errors = QString::fromUtf8(Man.readAllStandardError());
    return QString::fromUtf8(Man.readAllStandardOutput());
}

// Reads the page's statements about the logs, or says what it could not find.
std::optional<TLogStatements> ReadStatements(const std::vector<TLine>& Lines, QString& Problem) {
    const auto Heading = [&Lines](const QString& Name) {
        for (std::size_t Index = 0; Index < Lines.size(); ++Index) {
            if (Lines[Index].Text == Name) {
                return Index;
            }
        }
        return Lines.size();
    };
    const auto SectionEnd = [&Lines](std::size_t From) {
        std::size_t Index = From + 1;
        while (Index < Lines.size() &&
               (Lines[Index].Text.isEmpty() || Lines[Index].Text.startsWith(' '))) {
            ++Index;
        }
        return Index;
    };
    const std::size_t Files = Heading(QStringLiteral("FILES"));
    const std::size_t Description = Heading(QStringLiteral("DESCRIPTION"));
    if (Files == Lines.size() || Description == Lines.size()) {
        Problem = QStringLiteral("the page has no FILES or no DESCRIPTION section");
        return std::nullopt;
    }

    // The log's entry is the one whose tag has parts in italics: what stands for something.
    const std::size_t FilesEnd = SectionEnd(Files);
    std::size_t Tag = FilesEnd;
    for (std::size_t Index = Files + 1; Index < FilesEnd; ++Index) {
        const TLine& Line = Lines[Index];
        const bool Tagged =
            Line.Text.startsWith(QString(7, ' ')) && Line.Text.size() > 7 && Line.Text[7] != ' ';
        if (Tagged &&
            std::find(Line.Italic.begin(), Line.Italic.end(), true) != Line.Italic.end() &&
            !Line.Text.trimmed().startsWith('/')) {
            Tag = Index;
            break;
        }
    }
    if (Tag == FilesEnd) {
        Problem = QStringLiteral("no entry of FILES names a file by its parts");
        return std::nullopt;
    }
    TLogStatements Statements;
    const TLine& TagLine = Lines[Tag];
    for (qsizetype Index = 7; Index < TagLine.Text.size(); ++Index) {
        const bool Placeholder = TagLine.Italic[static_cast<std::size_t>(Index)];
        if (Statements.Name.empty() || Statements.Name.back().Placeholder != Placeholder) {
            Statements.Name.push_back({.Text = {}, .Placeholder = Placeholder});
        }
        Statements.Name.back().Text += TagLine.Text[Index];
    }
    std::size_t BodyEnd = Tag + 1;
    while (BodyEnd < FilesEnd && Lines[BodyEnd].Text.startsWith(QString(14, ' '))) {
        ++BodyEnd;
    }
    const QString Body = Prose(Lines, Tag + 1, BodyEnd);
    const QString About = Prose(Lines, Description + 1, SectionEnd(Description));

    const auto Match = [&Problem](const QString& Text, const QString& Pattern,
                                  const QString& What) {
        const QRegularExpressionMatch Found = QRegularExpression(Pattern).match(Text);
        if (!Found.hasMatch() && Problem.isEmpty()) {
            Problem = QStringLiteral("the page does not say %1 (/%2/ in \"%3\")")
                          .arg(What, Pattern, Text);
        }
        return Found;
    };
    std::vector<QString> Placeholders;
    for (const TNamePart& Part : Statements.Name) {
        if (Part.Placeholder) {
            Placeholders.push_back(Part.Text);
        }
    }
    if (Placeholders.size() != 2) {
        Problem = QStringLiteral("the log's name has %1 parts in italics, not a date and a time")
                      .arg(Placeholders.size());
        return std::nullopt;
    }
    // Which part is the date is told by what the page says of it, not by its place.
    const bool DateFirst =
        QRegularExpression(
            QStringLiteral("\\b%1 is the ").arg(QRegularExpression::escape(Placeholders[0])))
            .match(Body)
            .hasMatch();
    const QString& Date = Placeholders[DateFirst ? 0 : 1];
    const QString& Time = Placeholders[DateFirst ? 1 : 0];
    Statements.DateWord = Date;
    Statements.Folder =
        Match(Body, QStringLiteral("^The log of one consultation, in the ([^.]+)\\."),
              QStringLiteral("where the log is"))
            .captured(1);
    Statements.DescribedFolder =
        Match(About,
              QStringLiteral("written to the window and to a log file in the ([^.]+?)(?:,|\\.)"),
              QStringLiteral("where the consultations are written"))
            .captured(1);
    const QRegularExpressionMatch DateFound =
        Match(Body,
              QStringLiteral("\\b%1 is (.+?), as (.+?) \\((\\S+) in English\\)")
                  .arg(QRegularExpression::escape(Date)),
              QStringLiteral("what the date is"));
    Statements.DateMeaning = DateFound.captured(1);
    Statements.DateForm = DateFound.captured(2);
    Statements.DateExample = DateFound.captured(3);
    const QRegularExpressionMatch TimeFound =
        Match(Body,
              QStringLiteral("\\band %1 (.+?) \\(for example (\\S+)\\)")
                  .arg(QRegularExpression::escape(Time)),
              QStringLiteral("what the time is"));
    Statements.TimeMeaning = TimeFound.captured(1);
    Statements.TimeExample = TimeFound.captured(2);
    Statements.FullExample =
        Match(Body, QStringLiteral(": (\\S+)\\.$"), QStringLiteral("a whole name for example"))
            .captured(1);
    if (!Problem.isEmpty()) {
        return std::nullopt;
    }
    return Statements;
}

// The moments a consultation is made at: the window's creation and the six presses.
struct TMoments {
    QDateTime Created;
    std::vector<QDateTime> Presses;
};

// Where the rig's window finds its working directory: the one it was started in, until the
// test moves it on.
struct TMovingDirectory {
    QTemporaryDir Started;
    QTemporaryDir Later;
    QString Current = Started.path();
};

// The meaning of the page's words, each phrase for what the test can set and see.
enum class TFolder { StartedIn, AtFirstToss, Home };
std::optional<TFolder> FolderOf(const QString& Words) {
    if (Words == QStringLiteral("working directory that the program was started in")) {
        return TFolder::StartedIn;
    }
    if (Words == QStringLiteral("working directory at the first toss") ||
        Words == QStringLiteral("current working directory")) {
        return TFolder::AtFirstToss;
    }
    if (Words == QStringLiteral("home folder") || Words == QStringLiteral("home directory")) {
        return TFolder::Home;
    }
    return std::nullopt;
}

// The moment a date or a time part is taken at, by the page's words.
std::optional<QDateTime> MomentOf(const QString& Words, const TMoments& Moments) {
    static const QRegularExpression Window(QStringLiteral("\\bthe window was (opened|created)$"));
    static const QRegularExpression Toss(
        QStringLiteral("\\bof the (first|last|sixth) (toss|press)\\b"));
    if (Window.match(Words).hasMatch()) {
        return Moments.Created;
    }
    const QRegularExpressionMatch Which = Toss.match(Words);
    if (!Which.hasMatch()) {
        return std::nullopt;
    }
    return Which.captured(1) == QStringLiteral("first") ? Moments.Presses.front()
                                                        : Moments.Presses.back();
}

// The date's form, by the page's words: its parts in order, as Qt's format codes.
std::optional<QString> DateFormatOf(const QString& Words) {
    QString Format;
    for (QString Part : Words.split(QRegularExpression(QStringLiteral(", (?:and )?| and ")))) {
        Part.remove(QRegularExpression(QStringLiteral("^the ")));
        if (Part == QStringLiteral("day in two digits")) {
            Format += QStringLiteral("dd");
        } else if (Part == QStringLiteral("day")) {
            Format += QStringLiteral("d");
        } else if (Part == QStringLiteral("abbreviated month name")) {
            Format += QStringLiteral("MMM");
        } else if (Part == QStringLiteral("month in two digits")) {
            Format += QStringLiteral("MM");
        } else if (Part == QStringLiteral("year in four digits") ||
                   Part == QStringLiteral("year")) {
            Format += QStringLiteral("yyyy");
        } else {
            return std::nullopt;
        }
    }
    return Format;
}

// The time's form: "the hour, minutes and seconds", each in two digits or as it comes, on
// the 24-hour clock (a 12-hour clock needs a morning or afternoon the page does not give).
std::optional<QString> TimeFormatOf(const QString& Words) {
    static const QRegularExpression Form(QStringLiteral(
        "^the hour, minutes and seconds (?:of the \\w+ \\w+)(, each in two digits)?, on the "
        "24-hour clock$"));
    const QRegularExpressionMatch Found = Form.match(Words);
    if (!Found.hasMatch()) {
        return std::nullopt;
    }
    return Found.hasCaptured(1) ? QStringLiteral("HHmmss") : QStringLiteral("Hms");
}

// The page's name with its date and its time put in.
QString NameWith(const TLogStatements& Page, const QString& Date, const QString& Time) {
    QString Text;
    for (const TNamePart& Part : Page.Name) {
        Text += !Part.Placeholder ? Part.Text : Part.Text == Page.DateWord ? Date : Time;
    }
    return Text;
}

const QLocale English(QLocale::English, QLocale::UnitedStates);

} // namespace

class TManualPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void examples_areOnesTheirFormsWrite();
    void logs_areWhereAndAsThePageSays_data();
    void logs_areWhereAndAsThePageSays();

private:
    TLogStatements Page;
    QString DateFormat;
    QString TimeFormat;
};

void TManualPageTest::initTestCase() {
    QString Errors;
    const QString Output = Render(Errors);
    QVERIFY2(Errors.isEmpty(), qPrintable(Errors));
    QVERIFY2(!Output.isEmpty(), "man rendered nothing");
    QString Problem;
    const auto Statements = ReadStatements(Decode(Output), Problem);
    QVERIFY2(Statements, qPrintable(Problem));
    Page = *Statements;
    const auto Date = DateFormatOf(Page.DateForm);
    QVERIFY2(Date,
             qPrintable(QStringLiteral("the page writes the date as \"%1\"").arg(Page.DateForm)));
    DateFormat = *Date;
    const auto Time = TimeFormatOf(Page.TimeMeaning);
    QVERIFY2(Time,
             qPrintable(QStringLiteral("the page gives the time as \"%1\"").arg(Page.TimeMeaning)));
    TimeFormat = *Time;
}

// The page's own examples are written in the forms it gives, and its whole name is its
// pattern with them put in.
void TManualPageTest::examples_areOnesTheirFormsWrite() {
    const QDate Date = English.toDate(Page.DateExample, DateFormat);
    QVERIFY2(Date.isValid(), qPrintable(Page.DateExample + " as " + DateFormat));
    QCOMPARE(English.toString(Date, DateFormat), Page.DateExample);
    const QTime Time = English.toTime(Page.TimeExample, TimeFormat);
    QVERIFY2(Time.isValid(), qPrintable(Page.TimeExample + " as " + TimeFormat));
    QCOMPARE(English.toString(Time, TimeFormat), Page.TimeExample);
    QCOMPARE(NameWith(Page, Page.DateExample, Page.TimeExample), Page.FullExample);
}

void TManualPageTest::logs_areWhereAndAsThePageSays_data() {
    QTest::addColumn<QDateTime>("Created");
    QTest::addColumn<QDateTime>("FirstPress");
    QTest::addColumn<int>("MinutesApart"); // between one press and the next
    QTest::addColumn<QString>("Expected"); // the name, when the row gives one of its own

    // The page's own example, as it gives it: read back from the page.
    const QDate ExampleDate = English.toDate(Page.DateExample, DateFormat);
    const QTime ExampleTime = English.toTime(Page.TimeExample, TimeFormat);
    QTest::newRow("the page's example")
        << QDateTime(ExampleDate, QTime(8, 0, 0)) << QDateTime(ExampleDate, ExampleTime) << 7
        << Page.FullExample;
    // One digit in the day, hour, minutes and seconds; the window made the day before; the
    // last press hours after the first.
    QTest::newRow("after midnight, one digit each")
        << QDateTime(QDate(2031, 3, 4), QTime(23, 59, 58))
        << QDateTime(QDate(2031, 3, 5), QTime(7, 8, 9)) << 61 << QString();
    QTest::newRow("in the afternoon, across a new year")
        << QDateTime(QDate(2030, 12, 31), QTime(9, 30, 0))
        << QDateTime(QDate(2030, 12, 31), QTime(23, 57, 9)) << 2 << QString();
}

void TManualPageTest::logs_areWhereAndAsThePageSays() {
    QFETCH(QDateTime, Created);
    QFETCH(QDateTime, FirstPress);
    QFETCH(int, MinutesApart);
    QFETCH(QString, Expected);

    TMoments Moments{.Created = Created, .Presses = {}};
    for (int Press = 0; Press < 6; ++Press) {
        Moments.Presses.push_back(FirstPress.addSecs(60LL * MinutesApart * Press));
    }
    TMovingDirectory Directories;
    QVERIFY(Directories.Started.isValid() && Directories.Later.isValid());
    TWindowRig Rig(Directories.Started.path(),
                   {.Start = Created, .Adjust = [&Directories](TWindowServices& Services) {
                        Services.WorkingDirectory = [&Directories] { return Directories.Current; };
                    }});
    // The working directory moves on after the program has started.
    Directories.Current = Directories.Later.path();
    Rig.Draws.Queue(ExampleSums);
    for (const QDateTime& Press : Moments.Presses) {
        Rig.Now = Press;
        Rig.Toss();
    }
    QVERIFY(Rig.Errors.isEmpty());
    QVERIFY(Rig.ResetEnabled());

    // The one log is where the page says, whichever of its two statements.
    const QStringList Started = Entries(Directories.Started.path());
    const QStringList Later = Entries(Directories.Later.path());
    QCOMPARE(Started.size() + Later.size(), 1);
    const QString Where = Started.isEmpty() ? Directories.Later.path() : Directories.Started.path();
    const std::map<TFolder, QString> Folders{
        {TFolder::StartedIn, Directories.Started.path()},
        {TFolder::AtFirstToss, Directories.Later.path()},
        {TFolder::Home, QDir::homePath()},
    };
    for (const QString& Words : {Page.Folder, Page.DescribedFolder}) {
        const auto Folder = FolderOf(Words);
        QVERIFY2(Folder,
                 qPrintable(QStringLiteral("the page puts the logs in the \"%1\"").arg(Words)));
        QVERIFY2(Folders.at(*Folder) == Where,
                 qPrintable(QStringLiteral("the page puts the logs in the %1, but the log is in %2")
                                .arg(Words, Where)));
    }

    // Named as the page says, with the date and the time of the moments it names.
    const auto DateMoment = MomentOf(Page.DateMeaning, Moments);
    QVERIFY2(DateMoment, qPrintable("the page's date is " + Page.DateMeaning));
    const auto TimeMoment = MomentOf(Page.TimeMeaning, Moments);
    QVERIFY2(TimeMoment, qPrintable("the page's time is " + Page.TimeMeaning));
    const QString Name = NameWith(Page, English.toString(DateMoment->date(), DateFormat),
                                  English.toString(TimeMoment->time(), TimeFormat));
    if (!Expected.isEmpty()) {
        QCOMPARE(Name, Expected);
    }
    QCOMPARE(Entries(Where), QStringList{Name});
    QCOMPARE(QString::fromStdString(Rig.State.PrintFile), Where + '/' + Name);
}

QUORVANE_TEST_MAIN(TManualPageTest)
#include "tst_manpage.moc"
