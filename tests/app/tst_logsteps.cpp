// Every step of a consultation's log fails in turn, through the real window: the creation,
// the text and the line end of each of the worked example's 62 log lines, the sync that puts
// the log on its device, and the close. This is the one place where a failing log step is
// tested. On Linux the sync also fails for real, in the system's fsync of the log, by the
// preloaded shim (tests/shims).
#include "WindowRig.h"
#ifndef Q_OS_WIN
#include "shims/FsyncShim.h"
#endif

#include <QTemporaryDir>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::test;

namespace {

const QString Reason = QStringLiteral("No space left on device");

enum class TStepKind { Creation, Text, LineEnd, Sync, Close };

struct TStep {
    int Number = 0; // as TFaultyLog counts: 1 is the creation
    TStepKind Kind = TStepKind::Creation;
    int LogLine = 0;                 // for a text or a line end: which log line, from 1
    std::size_t MemoLinesBefore = 0; // the memo lines produced before the step
    bool Flipped = false;            // the moving lines are flipped: in the changed block
};

// The log's steps in order, from the reference report: each run's memo lines come first, then
// its log lines, each a text and a line end.
std::vector<TStep> StepsOf(const std::vector<reference::TRun>& Runs) {
    std::vector<TStep> Steps{{CreationStep, TStepKind::Creation, 0, 0, false}};
    std::size_t Memo = 0;
    int LogLine = 0;
    for (const reference::TRun& Run : Runs) {
        Memo += Run.Memo.size();
        for (std::size_t Line = 0; Line < Run.Log.size(); ++Line) {
            ++LogLine;
            Steps.push_back({TextStep(LogLine), TStepKind::Text, LogLine, Memo, Run.Changed});
            Steps.push_back({LineEndStep(LogLine), TStepKind::LineEnd, LogLine, Memo, Run.Changed});
        }
    }
    Steps.push_back({SyncStep(LogLine), TStepKind::Sync, 0, Memo, true});
    Steps.push_back({CloseStep(LogLine), TStepKind::Close, 0, Memo, true});
    return Steps;
}

// The line characters the consultation holds, bottom first: as cast, or with the moving lines
// flipped.
QByteArray LinesOf(const reference::TSums& Sums, bool Flipped) {
    QByteArray Lines;
    for (const int Sum : Sums) {
        Lines += reference::IsYang(Sum, Flipped) ? 'A' : 'I';
    }
    return Lines;
}

QByteArray HeldLines(const TQuorvaneState& State) {
    QByteArray Lines;
    for (int Position = 1; Position <= 6; ++Position) {
        Lines += State.YinYang[Position];
    }
    return Lines;
}

QString Describe(const TStep& Step) {
    switch (Step.Kind) {
    case TStepKind::Creation:
        return QStringLiteral("step 1, the creation");
    case TStepKind::Text:
        return QStringLiteral("step %1, the text of log line %2")
            .arg(Step.Number)
            .arg(Step.LogLine);
    case TStepKind::LineEnd:
        return QStringLiteral("step %1, the line end of log line %2")
            .arg(Step.Number)
            .arg(Step.LogLine);
    case TStepKind::Sync:
        return QStringLiteral("step %1, the sync").arg(Step.Number);
    case TStepKind::Close:
        return QStringLiteral("step %1, the close").arg(Step.Number);
    }
    return {};
}

QString MessageFor(TStepKind Kind, const QString& Path) {
    const auto Message = Kind == TStepKind::Creation ? CannotCreate
                         : Kind == TStepKind::Close  ? CannotClose
                                                     : CannotWriteTo;
    return Message(Path, Reason);
}

std::vector<std::string> Head(const std::vector<std::string>& Lines, std::size_t Count) {
    return {Lines.begin(), Lines.begin() + static_cast<std::ptrdiff_t>(Count)};
}

// One consultation with the log failing at Step, then the presses that finish it with the
// fault gone. Fails the current test on the first difference.
void FailAndRecover(const TStep& Step) {
    const auto Runs = reference::ReportRuns(ExampleSums, ExampleHeaderDate, ExampleHeaderTime);
    const auto Memo = reference::MemoLines(Runs);
    QTemporaryDir Directory;
    const QString LogPath = Directory.filePath(ExampleLogName);
    TWindowRig Rig(Directory.path());
    Rig.Log->FailAt = Step.Number;
    Rig.Draws.Queue(ExampleSums);

    // The creation fails at the first press; every other step at the sixth.
    Rig.Toss(Step.Kind == TStepKind::Creation ? 1 : 6);

    QCOMPARE(Rig.Errors, QStringList{MessageFor(Step.Kind, LogPath)});
    QCOMPARE(Rig.Memo(), reference::MemoText(Head(Memo, Step.MemoLinesBefore)));
    QVERIFY(Rig.TossEnabled());
    QVERIFY(!Rig.ResetEnabled());
    switch (Step.Kind) {
    case TStepKind::Creation:
        QCOMPARE(Rig.State.LineCounter, 1);
        QCOMPARE(Rig.Draws.Left(), 18U); // no coin was tossed
        QVERIFY(!Rig.State.PFile->IsOpen());
        QCOMPARE(Entries(Directory.path()), QStringList());
        QCOMPARE(HeldLines(Rig.State), QByteArray("      "));
        QVERIFY(!Rig.State.Change);
        break;
    case TStepKind::Text:
    case TStepKind::LineEnd:
    case TStepKind::Sync:
        // A sync that fails loses the report as surely as a write that fails. The cast lines
        // stay for the next press, flipped once the changed block has begun.
        QCOMPARE(Rig.State.LineCounter, 7);
        QVERIFY(Rig.State.PFile->IsOpen());
        QCOMPARE(HeldLines(Rig.State), LinesOf(ExampleSums, Step.Flipped));
        QVERIFY(Rig.State.Change);
        break;
    case TStepKind::Close:
        QCOMPARE(Rig.State.LineCounter, 1);
        QCOMPARE(ReadFile(LogPath), ExampleLogBytes());
        QCOMPARE(HeldLines(Rig.State), QByteArray("      "));
        QVERIFY(Rig.State.Change);
        break;
    }

    Rig.Log->FailAt = 0;
    const QString Before = Rig.Memo();
    switch (Step.Kind) {
    case TStepKind::Creation:
        // Nothing was cast: the consultation starts from scratch.
        Rig.Toss(6);
        QCOMPARE(Rig.Memo(), reference::MemoText(Memo));
        break;
    case TStepKind::Text:
    case TStepKind::LineEnd:
    case TStepKind::Sync:
        // One press writes the whole report of the cast lines again, below what was shown.
        Rig.Toss();
        QCOMPARE(Rig.Memo(), Before + '\n' + reference::MemoText({Memo.begin() + 6, Memo.end()}));
        break;
    case TStepKind::Close: {
        // The next consultation, a minute later, has no moving line and must say so.
        Rig.Now = Rig.Now.addSecs(60);
        Rig.Consult(NoMovingLine);
        const auto Next = reference::ReportRuns(NoMovingLine, ExampleHeaderDate, "14:04:27");
        QCOMPARE(Rig.Memo(), Before + '\n' + reference::MemoText(reference::MemoLines(Next)));
        QCOMPARE(ReadFile(Directory.filePath(LogName(ExampleNameDate, "140427"))),
                 reference::LogBytes(Next));
        QVERIFY(!Rig.State.Change);
        break;
    }
    }
    QCOMPARE(Rig.Errors.size(), 1);
    QCOMPARE(ReadFile(LogPath), ExampleLogBytes());
    QCOMPARE(Entries(Directory.path()),
             Step.Kind == TStepKind::Close
                 ? (QStringList{ExampleLogName, LogName(ExampleNameDate, "140427")})
                 : QStringList{ExampleLogName});
    QCOMPARE(HeldLines(Rig.State), QByteArray("      "));
    QCOMPARE(Rig.State.LineCounter, 1);
    QVERIFY(!Rig.State.PFile->IsOpen());
    QVERIFY(!Rig.TossEnabled());
    QVERIFY(Rig.ResetEnabled());
    QCOMPARE(Rig.Draws.Left(), 0U);
}

} // namespace

class TLogStepsTest : public QObject {
    Q_OBJECT

private slots:
    void reference_givesTheWorkedExample();
    void everyLogStep_failsCleanly_andTheNextPressGivesOneReport();
#ifndef Q_OS_WIN
    void logSync_failingAnsweredOk_theLogsGoOn_data();
    void logSync_failingAnsweredOk_theLogsGoOn();
#endif
};

void TLogStepsTest::reference_givesTheWorkedExample() {
    // The reference that the step table is made from must itself agree with the fixtures.
    const auto Runs = reference::ReportRuns(ExampleSums, ExampleHeaderDate, ExampleHeaderTime);
    QCOMPARE(reference::LogBytes(Runs), ExampleLogBytes());
    QCOMPARE(reference::MemoLines(Runs), ExampleMemoLines());
}

void TLogStepsTest::everyLogStep_failsCleanly_andTheNextPressGivesOneReport() {
    const auto Steps =
        StepsOf(reference::ReportRuns(ExampleSums, ExampleHeaderDate, ExampleHeaderTime));
    QCOMPARE(Steps.size(), 127U); // 1 creation, 62 texts and line ends, 1 sync, 1 close
    for (const TStep& Step : Steps) {
        FailAndRecover(Step);
        if (QTest::currentTestFailed()) {
            qWarning("the failure above is at %s", qPrintable(Describe(Step)));
            return;
        }
    }
}

#ifndef Q_OS_WIN
void TLogStepsTest::logSync_failingAnsweredOk_theLogsGoOn_data() {
    QTest::addColumn<QByteArray>("Error");
    QTest::addColumn<QString>("Reason"); // strerror's text
    QTest::newRow("EIO: the device fails") << QByteArray("EIO") << "Input/output error";
    QTest::newRow("ENOSPC: the disk is full") << QByteArray("ENOSPC") << "No space left on device";
}

// The system fails the sync of the log at the sixth press, and the user answers OK: the press
// after it completes the consultation into its log, and the next consultation gets its own.
void TLogStepsTest::logSync_failingAnsweredOk_theLogsGoOn() {
    QFETCH(QByteArray, Error);
    QFETCH(QString, Reason);

    const auto Before = ShimSyncs("QuorvaneFileSyncs");
    QVERIFY2(Before.has_value(), "the fsync shim is not preloaded (LD_PRELOAD)");
    QTemporaryDir Directory;
    QVERIFY(Directory.isValid());
    const QString LogPath = Directory.filePath(ExampleLogName);
    TWindowRig Rig(Directory.path());
    {
        const TSyncFailing Failing("QUORVANE_FILE_SYNC_ERROR", Error);
        Rig.Consult(ExampleSums);
    }
    QCOMPARE(ShimSyncs("QuorvaneFileSyncs"), *Before + 1);
    QCOMPARE(Rig.Errors, QStringList{CannotWriteTo(LogPath, Reason)});
    QCOMPARE(Rig.Memo(), ExampleMemoText());
    QVERIFY(Rig.TossEnabled());
    QVERIFY(!Rig.ResetEnabled());

    // The press after the OK writes the whole report again, into the same log, and completes.
    Rig.Toss();
    QCOMPARE(Rig.Errors.join('\n'), CannotWriteTo(LogPath, Reason));
    QCOMPARE(Rig.Memo(), ExampleMemoText() + '\n' + ExampleReportText());
    QCOMPARE(ReadFile(LogPath), ExampleLogBytes());
    QVERIFY(!Rig.TossEnabled());
    QVERIFY(Rig.ResetEnabled());

    // The next consultation, a minute later, with no moving line, has a log of its own.
    Rig.Reset();
    const QString Shown = Rig.Memo();
    Rig.Now = Rig.Now.addSecs(60);
    Rig.Consult(NoMovingLine);
    const auto Next = reference::ReportRuns(NoMovingLine, ExampleHeaderDate, "14:04:27");
    QCOMPARE(Rig.Errors.join('\n'), CannotWriteTo(LogPath, Reason));
    QCOMPARE(Rig.Memo(), Shown + '\n' + reference::MemoText(reference::MemoLines(Next)));
    const QString NextName = LogName(ExampleNameDate, "140427");
    QCOMPARE(ReadFile(Directory.filePath(NextName)), reference::LogBytes(Next));
    QCOMPARE(ReadFile(LogPath), ExampleLogBytes());
    QCOMPARE(Entries(Directory.path()), (QStringList{ExampleLogName, NextName}));
    QCOMPARE(ShimSyncs("QuorvaneFileSyncs"), *Before + 3);
    QVERIFY(!Rig.State.PFile->IsOpen());
    QVERIFY(Rig.ResetEnabled());
}
#endif

QUORVANE_TEST_MAIN(TLogStepsTest)
#include "tst_logsteps.moc"
