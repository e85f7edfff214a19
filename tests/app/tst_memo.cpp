// The memo over many consultations: what it keeps of the program's appends. Qt keeps a layout
// for every paragraph of the text box it has once laid out and never frees it, and it keeps
// undo steps for edits; neither may grow with every line the program writes. The user's own
// typing stays a history to undo and redo by the keys, before and after the program's lines,
// which are no steps of it.
#include "WindowRig.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

// The presses after the user's typing in the test of many appends (app.memo_long_run sets more).
#ifndef QUORVANE_MEMO_PRESSES
#define QUORVANE_MEMO_PRESSES 1002
#endif

using namespace quorvane;
using namespace quorvane::test;

namespace {

// Redo by both keys Qt binds to it on Windows and on the offscreen platform the tests run on
// (the X11 desktops' schemes bind the first alone).
const std::vector<QKeyCombination> RedoKeys{
    QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z),
    QKeyCombination(Qt::ControlModifier, Qt::Key_Y),
};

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

    // Presses Toss Coins Presses times over the worked example's coins, with a Reset before
    // each consultation after the first, as the user goes on.
    void Press(int Presses) {
        for (int Press = 0; Press < Presses; ++Press) {
            if (ResetEnabled()) {
                Reset();
            }
            Draws.Queue(std::vector<int>{ExampleSums[static_cast<std::size_t>(Press % 6)]});
            Toss();
        }
    }
    // The user's keys, pressed on the memo as a user presses them.
    void Keys(Qt::Key Key, Qt::KeyboardModifiers Modifiers) const {
        QTest::keyClick(Window->ResultsMemo, Key, Modifiers);
    }
    // Presses Ctrl+Z, or the redo key, until there is nothing left to undo or redo, and gives
    // the text after each press.
    QStringList UndoWalk() const {
        return Walk(&QTextDocument::isUndoAvailable,
                    QKeyCombination(Qt::ControlModifier, Qt::Key_Z));
    }
    QStringList RedoWalk() const { return Walk(&QTextDocument::isRedoAvailable, RedoKeys.front()); }
    QStringList Walk(bool (QTextDocument::*Available)() const, QKeyCombination Key) const {
        QStringList Texts;
        // More steps than the test makes would be a history gone wrong.
        while ((Document().*Available)() && Texts.size() < 100) {
            Keys(Key.key(), Key.keyboardModifiers());
            Texts << Memo();
        }
        return Texts;
    }
    // Types Text key by key, a line feed as Return and a backspace as Backspace.
    void Type(const QString& Text) const {
        Window->ResultsMemo->setFocus();
        for (const QChar Char : Text) {
            if (Char == '\n') {
                Keys(Qt::Key_Return, Qt::NoModifier);
            } else if (Char == '\b') {
                Keys(Qt::Key_Backspace, Qt::NoModifier);
            } else {
                QTest::keyClicks(Window->ResultsMemo, QString(Char));
            }
        }
    }
};

// What the program writes into the memo over Presses presses of the worked example: the
// whole memo of each finished consultation, then the toss lines of the one under way.
QString ProgramLines(int Presses) {
    const std::vector<std::string> Lines = ExampleMemoLines();
    QStringList Parts;
    for (int Done = 0; Done < Presses / 6; ++Done) {
        Parts << reference::MemoText(Lines);
    }
    if (Presses % 6 != 0) {
        Parts << reference::MemoText({Lines.begin(), Lines.begin() + Presses % 6});
    }
    return Parts.join('\n');
}

// The text the user had, with the program's lines below it when there are any.
QString Followed(const QString& Typed, const QString& Program) {
    return Program.isEmpty() ? Typed : Typed + '\n' + Program;
}

// Each of Texts with the program's lines below it.
QStringList Below(const QStringList& Texts, const QString& Program) {
    QStringList Followed;
    for (const QString& Text : Texts) {
        Followed << Text + '\n' + Program;
    }
    return Followed;
}

} // namespace

class TMemoTest : public QObject {
    Q_OBJECT

private slots:
    void consultations_keepOneParagraphPerPressAndNoUndoSteps_data();
    void consultations_keepOneParagraphPerPressAndNoUndoSteps();
    void typingAfterReports_isUndoneByCtrlZ_andTheReportsStay_data();
    void typingAfterReports_isUndoneByCtrlZ_andTheReportsStay();
    void questionTypedBeforePresses_isUndoneByCtrlZ_andRedone_data();
    void questionTypedBeforePresses_isUndoneByCtrlZ_andRedone();
    void typingUndoneBeforePresses_isRedoneAfterThem_data();
    void typingUndoneBeforePresses_isRedoneAfterThem();
    void typingAllUndoneAfterReports_isRedoneAfterPresses_data();
    void typingAllUndoneAfterReports_isRedoneAfterPresses();
    void typingAllUndone_leavesNoRedoIntoTheProgramsLines();
    void typedQuestion_keepsTheCursorAndTheViewOnTheNewLines();
    void manyPresses_leaveTheHistoryAsTheUserMadeIt();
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
    QCOMPARE(Rig.Document().availableUndoSteps(), StepsBefore);
    while (Rig.Document().isUndoAvailable()) {
        Rig.Document().undo();
    }
    QVERIFY(Rig.Window->ResultsMemo->toPlainText().endsWith(Reports.join('\n')));
    // What was undone is the question alone; its paragraph stays, empty, above the reports.
    QCOMPARE(Rig.Window->ResultsMemo->toPlainText(),
             (Typed.isEmpty() ? QString() : QStringLiteral("\n")) + Reports.join('\n'));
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

void TMemoTest::questionTypedBeforePresses_isUndoneByCtrlZ_andRedone_data() {
    QTest::addColumn<int>("Presses");
    QTest::newRow("no press") << 0;
    QTest::newRow("one press") << 1;
    QTest::newRow("a whole consultation") << 6;
    QTest::newRow("a second consultation after Reset") << 12;
}

void TMemoTest::questionTypedBeforePresses_isUndoneByCtrlZ_andRedone() {
    QFETCH(int, Presses);
    const QString Question = QStringLiteral("my question");
    const QString Program = ProgramLines(Presses);

    TMemoRig Rig;
    Rig.Type(Question);
    const int Steps = Rig.Document().availableUndoSteps();
    QVERIFY(Steps > 0);
    Rig.Press(Presses);
    QVERIFY(Rig.Errors.isEmpty());
    QCOMPARE(Rig.Memo(), Followed(Question, Program));
    QCOMPARE(Rig.Document().availableUndoSteps(), Steps);

    for (const QKeyCombination Redo : RedoKeys) {
        // The question goes; the paragraph it was typed in stays, empty, and every line of
        // the program's stays below it.
        Rig.Keys(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Rig.Memo(), Followed(QString(), Program));
        QVERIFY(!Rig.Document().isUndoAvailable());
        Rig.Keys(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Rig.Memo(), Followed(QString(), Program));

        Rig.Keys(Redo.key(), Redo.keyboardModifiers());
        QCOMPARE(Rig.Memo(), Followed(Question, Program));
        QVERIFY(!Rig.Document().isRedoAvailable());
    }
}

void TMemoTest::typingUndoneBeforePresses_isRedoneAfterThem_data() {
    QTest::addColumn<int>("Presses");
    QTest::addColumn<QString>("Keys"); // typed one by one: \n for Return, \b for Backspace
    QTest::addColumn<QString>("Typed");
    QTest::addColumn<int>("Undone"); // presses of Ctrl+Z before Toss Coins

    const QString Typed = QStringLiteral("my question\nand more");
    QTest::newRow("one press") << 1 << Typed << Typed << 1;
    QTest::newRow("a whole consultation") << 6 << Typed << Typed << 1;
    QTest::newRow("a second consultation after Reset") << 12 << Typed << Typed << 1;
    QTest::newRow("mended with Backspace, two undone")
        << 6 << QStringLiteral("my questiom\bn\nand moer\b\bre") << Typed << 2;
}

void TMemoTest::typingUndoneBeforePresses_isRedoneAfterThem() {
    QFETCH(int, Presses);
    QFETCH(QString, Keys);
    QFETCH(QString, Typed);
    QFETCH(int, Undone);
    const QString Program = ProgramLines(Presses);

    TMemoRig Rig;
    Rig.Type(Keys);
    QCOMPARE(Rig.Memo(), Typed);
    for (int Undo = 0; Undo < Undone; ++Undo) {
        Rig.Keys(Qt::Key_Z, Qt::ControlModifier);
    }
    const QString Left = Rig.Memo();
    QVERIFY2(!Left.isEmpty() && Left != Typed, qPrintable(Left));
    // The user's history as the keys walk it: down to the start, up to the last redo, and
    // back down to where the user left it.
    const QStringList Down = Rig.UndoWalk();
    const QStringList Up = Rig.RedoWalk();
    QVERIFY(Up.size() > Down.size());
    QCOMPARE(Up.back(), Typed);
    for (qsizetype Step = Down.size(); Step < Up.size(); ++Step) {
        Rig.Keys(Qt::Key_Z, Qt::ControlModifier);
    }
    QCOMPARE(Rig.Memo(), Left);

    Rig.Press(Presses);
    QVERIFY(Rig.Errors.isEmpty());
    QCOMPARE(Rig.Memo(), Followed(Left, Program));

    // The same walk passes the same texts of the user's, each with the program's lines
    // below it, and what was undone comes back where it was typed, above them.
    QCOMPARE(Rig.UndoWalk(), Below(Down, Program));
    QCOMPARE(Rig.RedoWalk(), Below(Up, Program));
    QCOMPARE(Rig.Memo(), Followed(Typed, Program));
}

void TMemoTest::typingAllUndoneAfterReports_isRedoneAfterPresses_data() {
    QTest::addColumn<int>("Consultations"); // made before the user types
    QTest::addColumn<bool>("Above");        // typed above the reports, or else below them
    QTest::addColumn<QString>("Keys");      // typed one by one: \n for Return, \b for Backspace
    QTest::addColumn<QString>("Typed");     // what the keys leave
    QTest::addColumn<int>("Presses");       // after the typing is all undone

    const QString Note = QStringLiteral("\nmy note");
    QTest::newRow("a note below one report, then one press") << 1 << false << Note << Note << 1;
    QTest::newRow("two lines below one report, then a whole consultation")
        << 1 << false << Note + "\nand more" << Note + "\nand more" << 6;
    QTest::newRow("mended with Backspace at the end of three reports, then two consultations")
        << 3 << false << QStringLiteral(" my notw\be") << QStringLiteral(" my note") << 12;
    QTest::newRow("a question above two reports, then a whole consultation")
        << 2 << true << QStringLiteral("my question\n") << QStringLiteral("my question\n") << 6;
}

// A box that holds earlier consultations stays one when the user undoes all their typing in
// it: the next press keeps what was undone, for redo to bring back where it was typed.
void TMemoTest::typingAllUndoneAfterReports_isRedoneAfterPresses() {
    QFETCH(int, Consultations);
    QFETCH(bool, Above);
    QFETCH(QString, Keys);
    QFETCH(QString, Typed);
    QFETCH(int, Presses);
    const QString Program = ProgramLines(Presses);

    TMemoRig Rig;
    for (int Index = 0; Index < Consultations; ++Index) {
        Rig.Consult();
    }
    QVERIFY(Rig.Errors.isEmpty());
    const QString Reports = Rig.Memo();
    QCOMPARE(Reports, ProgramLines(6 * Consultations));
    Rig.Window->ResultsMemo->moveCursor(Above ? QTextCursor::Start : QTextCursor::End);
    Rig.Type(Keys);
    const QString Box = Above ? Typed + Reports : Reports + Typed;
    QCOMPARE(Rig.Memo(), Box);

    // The user's history as the keys walk it: down to the reports alone, up to the typing,
    // and down again, where the user leaves it.
    const QStringList Down = Rig.UndoWalk();
    const QStringList Up = Rig.RedoWalk();
    QCOMPARE(Rig.UndoWalk(), Down);
    QVERIFY(!Down.isEmpty());
    QCOMPARE(Down.back(), Reports);
    QCOMPARE(Up.back(), Box);
    QVERIFY(!Rig.Document().isUndoAvailable());

    Rig.Press(Presses);
    QVERIFY(Rig.Errors.isEmpty());
    QCOMPARE(Rig.Memo(), Reports + '\n' + Program);

    // Each redo brings back a step of the typing, above the new lines, as it was before them.
    QCOMPARE(Rig.RedoWalk(), Below(Up, Program));
    QCOMPARE(Rig.Memo(), Box + '\n' + Program);
    QCOMPARE(Rig.UndoWalk(), Below(Down, Program));
}

// A box emptied by undoing all the user typed gets the program's lines from its first line
// on; a redo there would put the typing inside the first of them, so the history goes.
void TMemoTest::typingAllUndone_leavesNoRedoIntoTheProgramsLines() {
    TMemoRig Rig;
    Rig.Type(QStringLiteral("my question"));
    Rig.Keys(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Rig.Memo(), QString());
    QVERIFY(Rig.Document().isRedoAvailable());

    Rig.Press(1);
    const QString Program = ProgramLines(1);
    QCOMPARE(Rig.Memo(), Program);
    QVERIFY(!Rig.Document().isRedoAvailable());
    QVERIFY(!Rig.Document().isUndoAvailable());
    for (const QKeyCombination Redo : RedoKeys) {
        Rig.Keys(Redo.key(), Redo.keyboardModifiers());
        QCOMPARE(Rig.Memo(), Program);
    }
    Rig.Keys(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Rig.Memo(), Program);
}

// Making the user's steps again moves neither the user's cursor nor the view, which follows
// the program's lines down as it does without typing.
void TMemoTest::typedQuestion_keepsTheCursorAndTheViewOnTheNewLines() {
    const QString Question = QStringLiteral("my question");
    TMemoRig Rig;
    Rig.Type(Question);
    QTextCursor Selected = Rig.Window->ResultsMemo->textCursor();
    Selected.setPosition(3);
    Selected.setPosition(5, QTextCursor::KeepAnchor);
    Rig.Window->ResultsMemo->setTextCursor(Selected);

    Rig.Press(12);
    QCOMPARE(Rig.Memo(), Followed(Question, ProgramLines(12)));
    const QTextCursor Cursor = Rig.Window->ResultsMemo->textCursor();
    QCOMPARE(Cursor.anchor(), 3);
    QCOMPARE(Cursor.position(), 5);
    const QScrollBar& Bar = *Rig.Window->ResultsMemo->verticalScrollBar();
    QVERIFY(Bar.maximum() > 0);
    QCOMPARE(Bar.value(), Bar.maximum());
}

// The history was emptied at every append so that it would not grow with them; it must stay
// the user's over thousands of appends, with none of the program's lines a step of its own.
void TMemoTest::manyPresses_leaveTheHistoryAsTheUserMadeIt() {
    // 10,002 presses for the long run, 1,667 consultations; 1,002 by default, within the time
    // that every build and Wine give a test.
    constexpr int Presses = QUORVANE_MEMO_PRESSES;
    const QString Question = QStringLiteral("my question");

    TMemoRig Rig;
    Rig.Type(Question);
    const int Steps = Rig.Document().availableUndoSteps();
    Rig.Press(Presses);
    QVERIFY(Rig.Errors.isEmpty());
    QCOMPARE(Rig.Document().availableUndoSteps(), Steps);
    QCOMPARE(Rig.Document().availableRedoSteps(), 0);
    const QString Program = ProgramLines(Presses);
    QCOMPARE(Rig.Memo(), Followed(Question, Program));

    Rig.Keys(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Rig.Memo(), Followed(QString(), Program));
    QVERIFY(!Rig.Document().isUndoAvailable());
}

QUORVANE_TEST_MAIN(TMemoTest)
#include "tst_memo.moc"
