// The memo over many consultations: what it keeps of the program's appends. Qt keeps a layout
// for every paragraph of the text box it has once laid out and never frees it, and it keeps
// undo steps for edits; neither may grow with every line the program writes.
#include "WindowRig.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// The real window, shown, with a temporary working directory for the logs and a clock that
// moves on a minute at each reading, so every consultation gets a log of its own name.
struct TMemoRig : TLogDirectory, TWindowRig {
    TMemoRig()
        : TWindowRig(Directory.path(), {.Adjust = [](TWindowServices& Services) {
                         Services.Now = [Now = ExampleTime]() mutable {
                             Now = Now.addSecs(60);
                             return Now;
                         };
                     }}) {}

    // The worked example, after a Reset when the last consultation is finished.
    void Consult() {
        if (ResetEnabled()) {
            Reset();
        }
        TWindowRig::Consult(ExampleSums);
    }
    QTextDocument& Document() const { return *Window->ResultsMemo->document(); }
};

} // namespace

class TMemoTest : public QObject {
    Q_OBJECT

private slots:
    void consultations_keepOneParagraphPerPressAndNoUndoSteps_data();
    void consultations_keepOneParagraphPerPressAndNoUndoSteps();
    void typingAfterReports_isUndoneByCtrlZ_andTheReportsStay_data();
    void typingAfterReports_isUndoneByCtrlZ_andTheReportsStay();
};

void TMemoTest::consultations_keepOneParagraphPerPressAndNoUndoSteps_data() {
    QTest::addColumn<QString>("Typed"); // typed into the memo before the first press
    QTest::addColumn<int>("Consultations");
    QTest::newRow("one") << QString() << 1;
    QTest::newRow("three") << QString() << 3;
    QTest::newRow("question, then one") << QStringLiteral("my question") << 1;
    QTest::newRow("question, then three") << QStringLiteral("my question") << 3;
}

void TMemoTest::consultations_keepOneParagraphPerPressAndNoUndoSteps() {
    QFETCH(QString, Typed);
    QFETCH(int, Consultations);

    TMemoRig Rig;
    if (!Typed.isEmpty()) {
        Rig.Window->ResultsMemo->setFocus();
        QTest::keyClicks(Rig.Window->ResultsMemo, Typed);
    }
    const int StepsBefore = Rig.Document().availableUndoSteps();
    QStringList Reports;
    for (int Index = 0; Index < Consultations; ++Index) {
        Rig.Consult();
        Reports << ExampleMemoText();
    }
    QVERIFY(Rig.Errors.isEmpty());
    const QString Expected = (Typed.isEmpty() ? QString() : Typed + '\n') + Reports.join('\n');
    QCOMPARE(Rig.Window->ResultsMemo->toPlainText(), Expected);

    // Each press's lines stay together in one paragraph, so the layouts Qt keeps grow with
    // the presses rather than with the 67 lines of each consultation.
    const int TypedParagraphs = Typed.isEmpty() ? 0 : 1;
    QCOMPARE(Rig.Document().blockCount(), TypedParagraphs + Consultations * LinesPerHexagram);

    // The program's appends leave no undo steps: the history grows by none, and undoing all
    // there is takes none of the program's lines away.
    QVERIFY2(Rig.Document().availableUndoSteps() <= StepsBefore,
             qPrintable(QString::number(Rig.Document().availableUndoSteps())));
    while (Rig.Document().isUndoAvailable()) {
        Rig.Document().undo();
    }
    QVERIFY(Rig.Window->ResultsMemo->toPlainText().endsWith(Reports.join('\n')));
}

void TMemoTest::typingAfterReports_isUndoneByCtrlZ_andTheReportsStay_data() {
    QTest::addColumn<int>("Consultations");
    QTest::newRow("before any report") << 0;
    QTest::newRow("after one report") << 1;
    QTest::newRow("after three reports") << 3;
}

void TMemoTest::typingAfterReports_isUndoneByCtrlZ_andTheReportsStay() {
    QFETCH(int, Consultations);

    TMemoRig Rig;
    for (int Index = 0; Index < Consultations; ++Index) {
        Rig.Consult();
    }
    QVERIFY(Rig.Errors.isEmpty());
    const QString Reports = Rig.Memo();
    QPlainTextEdit& Memo = *Rig.Window->ResultsMemo;
    Memo.setFocus();
    Memo.moveCursor(QTextCursor::End);
    QTest::keyClicks(&Memo, QStringLiteral("my note"));
    QCOMPARE(Rig.Memo(), Reports + QStringLiteral("my note"));

    // The user's own undo, by the keys every platform gives it.
    QTest::keySequence(&Memo, QKeySequence::Undo);
    QCOMPARE(Rig.Memo(), Reports);
    // Redo brings the note back; nothing the program wrote is a step to undo.
    QTest::keySequence(&Memo, QKeySequence::Redo);
    QCOMPARE(Rig.Memo(), Reports + QStringLiteral("my note"));
    for (int Undo = 0; Undo < 3; ++Undo) {
        QTest::keySequence(&Memo, QKeySequence::Undo);
    }
    QCOMPARE(Rig.Memo(), Reports);
    QVERIFY(!Rig.Document().isUndoAvailable());
}

QTEST_MAIN(TMemoTest)
#include "tst_memo.moc"
