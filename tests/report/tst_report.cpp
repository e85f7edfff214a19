#include "report/Press.h"
#include "report/Report.h"
#include "ReportSupport.h"
#include "WorkedExample.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::test;

namespace {

const QLocale English(QLocale::English, QLocale::UnitedStates);

// One consultation driven press by press into a temporary log directory, with the time of
// the worked example, and a trace of its memo lines and log steps.
struct TReportRig {
    QTemporaryDir Directory;
    TQuorvaneState State;
    TTrace Trace;
    TTracedMemo Memo{Trace};
    TScriptedDraws Draws;

    explicit TReportRig(const std::vector<int>& Sums) : Draws(DrawsForSums(Sums)) {
        // The real log file, with its steps noted in the trace.
        State.PFile = std::make_unique<TFaultyLog>(&Trace);
        State.QuorvanePath = Directory.path().toStdString();
        State.CreationDate = ExampleTime.date();
    }

    TPressOutcome Press() {
        return TossCoins(
            State, Draws, [] { return ExampleTime.time(); }, English, Memo);
    }

    void PressSixTimes() {
        for (int Press = 1; Press <= 6; ++Press) {
            const auto Outcome = this->Press();
            QCOMPARE(Outcome, Press < 6 ? TPressOutcome::LineCast : TPressOutcome::Completed);
        }
    }

    std::vector<std::string> LogLines() const {
        std::vector<std::string> Lines;
        for (const QByteArray& Line : ReadFile(State.PrintFile).split('\n')) {
            Lines.push_back(Line.toStdString());
        }
        Lines.pop_back();
        return Lines;
    }
};

// One cast hexagram block of State, written on its own into a fresh log that is closed.
struct TBlock {
    QTemporaryDir Directory;
    QString Path = Directory.filePath("block.txt");
    TTrace Trace;
    TTracedMemo Memo{Trace};
    TFaultyLog Log{&Trace};

    explicit TBlock(const TConsultationState& State) {
        if (!Log.CreateNew(Path.toStdString())) {
            qFatal("cannot create %s", qPrintable(Path));
        }
        WriteHexagramBlock(State, TDisplay::Cast, Memo, Log);
        Log.Close();
    }
};

const std::vector<int> Example(ExampleSums.begin(), ExampleSums.end());

// "M" for each memo line and "L" for each log line, in the order they were produced.
QByteArray Shape(const TTrace& Trace) {
    QByteArray Result;
    for (const std::string& Event : Trace) {
        if (Event != "E") {
            Result += Event.front();
        }
    }
    return Result;
}

} // namespace

class TReportTest : public QObject {
    Q_OBJECT

private slots:
    void workedExample_matchesTheFixturesByteForByte();
    void report_producesMemoAndLogInTheirOrder();
    void castWithoutMovingLines_endsAfterTheCastBlock();
    void allOldLines_changeIntoTheirOpposites_data();
    void allOldLines_changeIntoTheirOpposites();
    void lineOutsideTheCoinSums_drawsNothing();
    void unknownHexagram_isReportedAsNumberZero();
};

void TReportTest::workedExample_matchesTheFixturesByteForByte() {
    TReportRig Run(Example);
    for (int Press = 1; Press <= 5; ++Press) {
        QCOMPARE(Run.Press(), TPressOutcome::LineCast);
    }
    // Nothing reaches the log while lines are cast.
    QCOMPARE(ReadHeldLog(Run.State.PrintFile), HeldLogSeenAs(QByteArray()));
    QCOMPARE(Run.Press(), TPressOutcome::Completed);

    QCOMPARE(Run.State.PrintFile, Run.State.QuorvanePath + '/' + ExampleLogName.toStdString());
    QCOMPARE(ReadFile(Run.State.PrintFile), ExampleLogBytes());
    QCOMPARE(Run.Memo.Lines, ExampleMemoLines());
    QVERIFY(!Run.State.PFile->IsOpen());
    QCOMPARE(QDir(Run.Directory.path()).entryList(QDir::Files).size(), 1);

    // After the completion the lines are cleared and the names are the changed hexagram's.
    QCOMPARE(Run.State.LineCounter, 1);
    QCOMPARE(Run.State.Line[1], NotCast);
    QCOMPARE(Run.State.YinYang[6], Empty);
    QCOMPARE(Run.State.ChangedLine[1], Moving);
    QCOMPARE(Run.State.HexagramNum, 18);
    QVERIFY(Run.State.Change);
}

void TReportTest::report_producesMemoAndLogInTheirOrder() {
    TReportRig Run(Example);
    Run.PressSixTimes();

    // Runs of text lines: memo lines first, then the same lines to the log; each drawing
    // line to the memo and at once to the log.
    const QByteArray Drawing = "ML";
    const QByteArray Block = "MMMMMMLLLLLL" + Drawing.repeated(3) + "ML" + Drawing.repeated(3) +
                             "MMMMMMLLLLLL" + Drawing.repeated(3) + "ML" + Drawing.repeated(3) +
                             "MMMLLL";
    const QByteArray TossLines = "MMMMMM";
    QCOMPARE(Shape(Run.Trace), TossLines + "MMLLL" + Block + "ML" + Block);
    // Every log text is followed by its line end.
    for (std::size_t Event = 0; Event < Run.Trace.size(); ++Event) {
        if (Run.Trace[Event].front() == 'L') {
            QCOMPARE(Run.Trace.at(Event + 1), std::string("E"));
        }
    }
}

void TReportTest::castWithoutMovingLines_endsAfterTheCastBlock() {
    TReportRig Run({1, 2, 1, 2, 1, 2});
    Run.PressSixTimes();

    QCOMPARE(Run.Memo.Lines.size(), 6U + 31U);
    const auto Log = Run.LogLines();
    QCOMPARE(Log.size(), 32U);
    QCOMPARE(Log.at(3), std::string("  Hexagram No. 63: Chi Chi, After Completion\r"));
    QCOMPARE(Log.at(30), std::string("  -------------------------------\r"));
    QCOMPARE(Log.back(), std::string("  \r"));
    QCOMPARE(Run.Memo.Lines.back(), std::string());
    QVERIFY(!Run.State.Change);
    QCOMPARE(Run.State.HexagramNum, 63);
}

void TReportTest::allOldLines_changeIntoTheirOpposites_data() {
    QTest::addColumn<int>("Sum");
    QTest::addColumn<int>("Cast");
    QTest::addColumn<int>("Changed");
    QTest::addColumn<int>("CastValue");
    QTest::addColumn<int>("ChangedValue");

    QTest::newRow("six old yang") << 3 << 1 << 2 << 9 << 8;
    QTest::newRow("six old yin") << 0 << 2 << 1 << 6 << 7;
}

void TReportTest::allOldLines_changeIntoTheirOpposites() {
    QFETCH(int, Sum);
    QFETCH(int, Cast);
    QFETCH(int, Changed);
    QFETCH(int, CastValue);
    QFETCH(int, ChangedValue);

    TReportRig Run(std::vector<int>(6, Sum));
    Run.PressSixTimes();

    const auto& Memo = Run.Memo.Lines;
    QCOMPARE(Memo.size(), 6U + 61U);
    const auto Drawing = reference::DrawingOf;
    const std::size_t CastBlock = 6 + 2;
    const std::size_t ChangedBlock = CastBlock + 29 + 1;
    QCOMPARE(Memo.at(CastBlock),
             "Hexagram No. " + std::to_string(Cast) + ": " + reference::HexagramName(Cast));
    QCOMPARE(Memo.at(ChangedBlock - 1), "Hexagram No. " + std::to_string(Cast) + " changes into:");
    QCOMPARE(Memo.at(ChangedBlock),
             "Hexagram No. " + std::to_string(Changed) + ": " + reference::HexagramName(Changed));
    // Drawings sit at block lines 7-9, 11-13, 20-22 and 24-26.
    for (const std::size_t Line : {7, 8, 9, 11, 12, 13, 20, 21, 22, 24, 25, 26}) {
        QCOMPARE(Memo.at(CastBlock + Line - 1), Drawing(CastValue));
        QCOMPARE(Memo.at(ChangedBlock + Line - 1), Drawing(ChangedValue));
    }
    QCOMPARE(Run.LogLines().size(), 62U);
}

void TReportTest::lineOutsideTheCoinSums_drawsNothing() {
    TConsultationState State;
    for (int Position = 1; Position <= 6; ++Position) {
        State.Line[Position] = 1;
    }
    State.Line[3] = 4; // position 3 is drawn in the figure and in both nuclear trigrams
    State.Line[6] = NotCast;
    const TBlock Block(State);
    QCOMPARE(Block.Memo.Lines.size(), 29U - 4U);
    QCOMPARE(ReadFile(Block.Path).count("\r\n"), 29 - 4);
    QCOMPARE(LineDrawing(-1, TDisplay::Changed), std::nullopt);
    QCOMPARE(LineDrawing(4, TDisplay::Cast), std::nullopt);
    QCOMPARE(LineDrawing(0, TDisplay::Changed),
             std::optional<std::string>("---------  Young yang"));
}

void TReportTest::unknownHexagram_isReportedAsNumberZero() {
    TConsultationState State;
    State.HexagramName = std::string(UnknownHexagram);
    State.UpperTrigram = std::string(UnnamedTrigram);
    const TBlock Block(State);
    QCOMPARE(Block.Memo.Lines.at(0), std::string("Hexagram No. 0: Oops!!!"));
    QCOMPARE(Block.Memo.Lines.at(2), std::string("Upper Trigram =  "));
    QCOMPARE(Block.Trace.at(6), std::string("L   Hexagram No. 0: Oops!!!"));
}

QUORVANE_TEST_GUILESS_MAIN(TReportTest)
#include "tst_report.moc"
