/*
 * Drives the real main window with scripted coin sums, a settable clock and replaced desktop
 * services, and checks its layout, focus, memo text and log files. Each test builds its own TRig,
 * so no directory, window or consultation state passes from one test to the next. The first press
 * of Toss Coins creates the log, each press casts one line, and the sixth writes the report to
 * memo and log and hands over to Reset. Results are read back from the widgets, from Rig.State,
 * from the files on disk, and from what the rig recorded, such as Errors, Opened and
 * ChooserDirectories.
 */
#include "app/QuorvaneFormMain.h"
#include "ExpectedTexts.h"
#include "ReportSupport.h"
#include "WindowRig.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// Queues two consultations back to back: with six sums in each, presses 1 to 6 take the first set
// and, after a reset, presses 7 to 12 take the second. The order of the arguments is therefore the
// order of the consultations.
std::vector<int> Joined(const reference::TSums& First, const reference::TSums& Second) {
    std::vector<int> Sums(First.begin(), First.end());
    Sums.insert(Sums.end(), Second.begin(), Second.end());
    return Sums;
}

// The braces hold two iterators, which cannot turn into ints, so the vector's range constructor is
// chosen and the result has one element for each sum.
std::vector<int> Once(const reference::TSums& Sums) {
    return {Sums.begin(), Sums.end()};
}

// The real window working in a temporary directory, with the coins of the given
// consultations queued.
struct TRig : TLogDirectory, TWindowRig {
    // TLogDirectory must stay the first base: bases are constructed in the order listed, so
    // Directory exists when its path is passed to TWindowRig, and it is removed only after the
    // window and its log are gone.
    explicit TRig(const std::vector<int>& Sums) : TWindowRig(Directory.path()) {
        // Each sum becomes three coin draws, so one consultation of six sums queues 18. A test
        // that presses more often than it queued sums runs out of draws.
        Draws.Queue(Sums);
    }
    // Reads the directory afresh at each call. Sorting by name makes first() and last()
    // predictable: for logs of one date the time in the name decides, and a numbered name follows
    // the plain one.
    QStringList Logs() const { return QDir(Directory.path()).entryList(QDir::Files, QDir::Name); }
    QByteArray LogBytes(const QString& Name) const { return ReadFile(Directory.filePath(Name)); }
};

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot whose name ends in _data is not a test: it fills the table for the slot named before the
// suffix, which then runs once for each row.
class TWindowTest : public QObject {
    Q_OBJECT

private slots:
    void start_hasAnEmptyMemoAndOnlyTossCoinsEnabled();
    void controls_areLaidOutAsDesigned_data();
    void controls_areLaidOutAsDesigned();
    void window_opensAtItsPlaceAndSize();
    void window_keepsItsLayoutWhenResized();
    void menuAndFocus_followTheDesign();
    void consultation_writesTheReportToMemoAndLog();
    void disabledTossCoins_doesNothing();
    void reset_startsAConsultationBelowTheLast();
    void typedText_staysInTheMemoAndOutOfTheLog();
    void keyboard_consultsTwiceBySpaceAlone();
    void pressWithFocusElsewhere_disablesTheButtonAndFocusesTheNext_data();
    void pressWithFocusElsewhere_disablesTheButtonAndFocusesTheNext();
    void openLogFile_opensTheChosenFile();
    void openLogFile_cancel_opensNothing();
    void unwritableDirectory_showsTheErrorAndCastsNothing();
    void exit_closesTheWindow();
};

// Checks what the window sets up before any press. LineCounter is the number of the line to be
// cast next, so it starts at 1, and no log may exist yet because only a press creates one.
void TWindowTest::start_hasAnEmptyMemoAndOnlyTossCoinsEnabled() {
    TRig Rig(Once(ExampleSums));
    QCOMPARE(Rig.Memo(), QString());
    QVERIFY(Rig.Window->TossCoinsButton->isEnabled());
    QVERIFY(!Rig.Window->ResetButton->isEnabled());
    QCOMPARE(Rig.Window->windowTitle(), Expected("window.caption"));
    QCOMPARE(Rig.State.QuorvanePath, Rig.Directory.path().toStdString());
    // The date is written month first and without leading zeros: 5 March 2012 gives 3/5/12.
    QCOMPARE(Rig.State.QuorvaneDate, std::string("3/5/12"));
    QCOMPARE(Rig.State.LineCounter, 1);
    QVERIFY(!Rig.State.Change);
    QVERIFY(Rig.Logs().isEmpty());
}

// One row for each label, the memo and the two buttons. Name must equal the control's object name,
// since the test looks the control up by it.
void TWindowTest::controls_areLaidOutAsDesigned_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QPoint>("Position");
    QTest::addColumn<QSize>("Size"); // empty for labels, which size themselves to their text
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QString>("Family");
    QTest::addColumn<int>("PixelSize");
    QTest::addColumn<bool>("Bold");
    QTest::addColumn<QString>("AccessibleName"); // what a screen reader announces

    // Labels share one face and have no fixed size. Text is streamed twice, as the shown text and
    // again as the accessible name, so a label must be announced exactly as it reads.
    const auto Label = [](const char* Name, int Left, int Top, const char* Text, int Pixels,
                          bool Bold) {
        QTest::newRow(Name) << Name << QPoint(Left, Top) << QSize() << Text << "Times New Roman"
                            << Pixels << Bold << Text;
    };
    Label("TitleLabel", 16, 16, "Welcome to Quorvane", 40, true);
    Label("SubtitleLabel1", 16, 64, "A program to promote meditation", 20, false);
    Label("SubtitleLabel2", 16, 88, "by helping seekers consult the I Ching,", 20, false);
    Label("SubtitleLabel3", 16, 112, "the ancient Chinese Oracle of Changes.", 20, false);
    Label("InstructionsLabel0", 16, 144, "Instructions", 24, true);
    Label("InstructionsLabel1", 21, 178, "Step 1. Relax.", 16, true);
    Label("InstructionsLabel2", 21, 202, "Step 2. Meditate on the issue at hand.", 16, true);
    Label("InstructionsLabel3", 21, 226, "Step 3. Press the button below", 16, true);
    Label("InstructionsLabel4", 29, 250, "six times to generate a hexagram.", 16, true);
    Label("InstructionsLabel5", 21, 274, "Step 4. Consult your preferred translation", 16, true);
    Label("InstructionsLabel6", 29, 298, "of the I Ching for interpretation of", 16, true);
    Label("InstructionsLabel7", 29, 322, "and meditation on the results.", 16, true);
    Label("InstructionsLabel8", 21, 346, "Step 5. Press the reset button  if you wish", 16, true);
    Label("Label1", 29, 370, "to consult the I Ching again.", 16, true);
    // The empty Text is not compared, because the memo is neither a label nor a button. Its
    // accessible name has to be given separately, as it has no caption to take one from.
    QTest::newRow("ResultsMemo") << "ResultsMemo" << QPoint(336, 72) << QSize(249, 257) << ""
                                 << "Courier New" << 11 << false << "Results";
    const QString Toss = Expected("button.toss");
    const QString Reset = Expected("button.reset");
    QTest::newRow("TossCoinsButton") << "TossCoinsButton" << QPoint(352, 344) << QSize(129, 41)
                                     << Toss << "MS Sans Serif" << 11 << false << Toss;
    QTest::newRow("ResetButton") << "ResetButton" << QPoint(496, 352) << QSize(75, 25) << Reset
                                 << "MS Sans Serif" << 11 << false << Reset;
}

void TWindowTest::controls_areLaidOutAsDesigned() {
    QFETCH(QString, Name);
    QFETCH(QPoint, Position);
    QFETCH(QSize, Size);
    QFETCH(QString, Text);
    QFETCH(QString, Family);
    QFETCH(int, PixelSize);
    QFETCH(bool, Bold);
    QFETCH(QString, AccessibleName);

    TRig Rig(Once(ExampleSums));
    // The pointer stays null when no child has this object name, so the check below must come
    // before any use of Control.
    auto* Control = Rig.Window->findChild<QWidget*>(Name);
    QVERIFY(Control != nullptr);
    // Qt keeps the interface in its own cache and owns it, so the test must not delete it.
    QAccessibleInterface* Accessible = QAccessible::queryAccessibleInterface(Control);
    QVERIFY(Accessible != nullptr);
    QCOMPARE(Accessible->text(QAccessible::Name), AccessibleName);
    QCOMPARE(Control->pos(), Position);
    // A default QSize is -1 by -1 and so not valid, which is how the label rows skip this
    // comparison.
    if (Size.isValid()) {
        QCOMPARE(Control->size(), Size);
    }
    if (auto* Label = qobject_cast<QLabel*>(Control)) {
        QCOMPARE(Label->text(), Text);
        QCOMPARE(Label->size(), Label->sizeHint()); // sized to its text
        QCOMPARE(Label->palette().color(QPalette::WindowText), QColor(255, 255, 0));
        QVERIFY(!Label->autoFillBackground());
    } else if (auto* Button = qobject_cast<QPushButton*>(Control)) {
        QCOMPARE(Button->text(), Text);
    }
    // family() returns the name that was asked for, even where the system lacks that font, so this
    // holds on a machine without these faces. The font really used is checked in
    // window_keepsItsLayoutWhenResized.
    QCOMPARE(Control->font().family(), Family);
    QCOMPARE(Control->font().pixelSize(), PixelSize);
    QCOMPARE(Control->font().bold(), Bold);
    // No control reaches into another.
    const QRect Area = Control->geometry();
    // Only direct children share the coordinates of geometry(); the inner widgets of the memo
    // would not. Edges may touch without intersecting. For example, the memo covers rows 72 to 328
    // (72 + 257 - 1) and Toss Coins starts at 344, so the two are clear of each other.
    for (auto* Other : Rig.Window->centralWidget()->findChildren<QWidget*>(
             QString(), Qt::FindDirectChildrenOnly)) {
        if (Other != Control) {
            QVERIFY2(!Area.intersects(Other->geometry()), qPrintable(Other->objectName()));
        }
    }
}

void TWindowTest::window_opensAtItsPlaceAndSize() {
    TRig Rig(Once(ExampleSums));
    const TQuorvaneFormMain& Window = *Rig.Window;
    // The frame's top-left corner, not the client area's, is at the designed place.
    QCOMPARE(Window.frameGeometry().topLeft(), QPoint(192, 114));
    // The area below the menu bar has the designed size, whatever the menu bar's height.
    const QWidget* Client = Window.centralWidget();
    const QRect MenuBar = Window.menuBar()->geometry();
    QCOMPARE(Client->size(), QSize(610, 435));
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, hence the + 1: a
    // menu bar 22 high at the top ends at row 21, and the client area starts at row 22.
    QCOMPARE(Client->geometry().top(), MenuBar.bottom() + 1);
    QCOMPARE(MenuBar.width(), 610);
    QCOMPARE(Window.size(), QSize(610, 435 + MenuBar.height()));
}

void TWindowTest::window_keepsItsLayoutWhenResized() {
    TRig Rig(Once(ExampleSums));
    QWidget* Client = Rig.Window->centralWidget();
    QCOMPARE(Rig.Window->palette().color(QPalette::Window), QColor(128, 0, 128));
    QCOMPARE(Rig.Window->ResultsMemo->palette().color(QPalette::Base), QColor(128, 0, 128));
    QCOMPARE(Rig.Window->ResultsMemo->palette().color(QPalette::Text), QColor(255, 255, 0));
    // The faces resolve to the designed ones or to one of their metric-compatible stand-ins.
    const QStringList Serifs{QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                             QStringLiteral("Tinos")};
    const QStringList Monos{QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                            QStringLiteral("Cousine")};
    const QString Title = QFontInfo(Rig.Window->TitleLabel->font()).family();
    const QString Memo = QFontInfo(Rig.Window->ResultsMemo->font()).family();
    QVERIFY2(Serifs.contains(Title), qPrintable(Title));
    QVERIFY2(Monos.contains(Memo), qPrintable(Memo));
    QVERIFY(QFontInfo(Rig.Window->ResultsMemo->font()).fixedPitch());

    // Before is filled in the order of Controls, so one index serves both lists in the comparison
    // at the end.
    QList<QRect> Before;
    const auto Controls = Client->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (const auto* Control : Controls) {
        Before << Control->geometry();
    }
    Rig.Window->resize(1000, 800);
    // The window system takes the new size in its own time; compare once it has.
    QTRY_COMPARE(Rig.Window->size(), QSize(1000, 800));
    // The client area gets what the menu bar leaves of the 800 rows. It is waited for separately,
    // as it is resized by the window's layout and not by the call above.
    QTRY_COMPARE(Client->size(), QSize(1000, 800 - Rig.Window->menuBar()->height()));
    for (qsizetype Index = 0; Index < Controls.size(); ++Index) {
        QCOMPARE(Controls[Index]->geometry(), Before[Index]);
    }
}

void TWindowTest::menuAndFocus_followTheDesign() {
    TRig Rig(Once(ExampleSums));
    auto& Window = *Rig.Window;
    QCOMPARE(Window.menuBar(), Window.QuorvaneMenu);
    QCOMPARE(Window.QuorvaneMenu->actions(), QList<QAction*>{Window.File1->menuAction()});
    QCOMPARE(Window.File1->title(), Expected("menu.file"));
    QCOMPARE(Window.File1->actions(), (QList<QAction*>{Window.Open1, Window.N2, Window.Exit1}));
    QCOMPARE(Window.Open1->text(), Expected("menu.open"));
    QVERIFY(Window.N2->isSeparator());
    QCOMPARE(Window.Exit1->text(), Expected("menu.exit"));
    // The separator is among these actions too, so it must also be enabled and have no shortcut.
    for (const QAction* Item : Window.File1->actions()) {
        QVERIFY(Item->shortcut().isEmpty());
        QVERIFY(Item->isEnabled());
    }

    // Tab goes from Toss Coins to the text box to Reset; labels take no focus.
    QList<QWidget*> Chain;
    // The focus chain is a ring that also runs through widgets which take no focus, so the walk
    // starts at Toss Coins, keeps those that Tab can reach, and ends when it is back at the start.
    QWidget* Next = Window.TossCoinsButton;
    do {
        if (Next->focusPolicy() & Qt::TabFocus) {
            Chain << Next;
        }
        Next = Next->nextInFocusChain();
    } while (Next != Window.TossCoinsButton);
    QCOMPARE(Chain,
             (QList<QWidget*>{Window.TossCoinsButton, Window.ResultsMemo, Window.ResetButton}));
    // Without this the text box would take Tab as a typed character, and the keyboard could not
    // move on from it to Reset.
    QVERIFY(Window.ResultsMemo->tabChangesFocus());
    QVERIFY(!Window.ResultsMemo->isReadOnly());
    QCOMPARE(Window.ResultsMemo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(Window.ResultsMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(Window.ResultsMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TWindowTest::consultation_writesTheReportToMemoAndLog() {
    TRig Rig(Once(ExampleSums));
    // Stops one press short of the report: the log already exists, but the buttons have not
    // changed over.
    Rig.Toss(5);
    QCOMPARE(Rig.Logs(), QStringList{ExampleLogName});
    // Empty while lines are cast.
    QCOMPARE(ReadHeldLog(Rig.Directory.filePath(Rig.Logs().first())), HeldLogSeenAs(QByteArray()));
    QVERIFY(Rig.Window->TossCoinsButton->isEnabled());
    QVERIFY(!Rig.Window->ResetButton->isEnabled());

    Rig.Toss();

    QCOMPARE(Rig.Memo(), ExampleMemoText());
    QCOMPARE(Rig.LogBytes(Rig.Logs().first()), ExampleLogBytes());
    QVERIFY(!Rig.Window->TossCoinsButton->isEnabled());
    QVERIFY(Rig.Window->ResetButton->isEnabled());
    QVERIFY(Rig.Errors.isEmpty());
}

void TWindowTest::disabledTossCoins_doesNothing() {
    TRig Rig(Once(ExampleSums));
    Rig.Toss(6);
    const QString Memo = Rig.Memo();
    Rig.Toss(); // would run out of scripted draws if it cast
    QCOMPARE(Rig.Memo(), Memo);
    QCOMPARE(Rig.Logs().size(), 1);
    // The sixth press already set the counter back to 1. A seventh that cast a line would leave 2
    // here and add a second log.
    QCOMPARE(Rig.State.LineCounter, 1);
}

// The second consultation uses sums without a moving line, so its report is shorter than the first
// and the two cannot be mistaken for each other.
void TWindowTest::reset_startsAConsultationBelowTheLast() {
    TRig Rig(Joined(ExampleSums, NoMovingLine));
    Rig.Toss(6);
    const QString First = Rig.Memo();

    Rig.Reset();
    QVERIFY(Rig.Window->TossCoinsButton->isEnabled());
    QVERIFY(!Rig.Window->ResetButton->isEnabled());
    QVERIFY(!Rig.State.Change);
    QCOMPARE(Rig.Memo(), First);

    // Past midnight: the new time names the log, the window's date stays.
    Rig.Now = QDateTime(QDate(2012, 3, 6), QTime(0, 1, 2));
    Rig.Toss(6);
    QVERIFY(Rig.Memo().startsWith(First + "\nLine No. 1 = Young yang\n"));
    // 103 line breaks: 66 within the first consultation, one that joins the two, and 36 within the
    // second.
    QCOMPARE(Rig.Memo().count('\n'), 66 + 1 + 36);
    const QString SecondName = LogName(ExampleNameDate, "000102");
    // The later log is listed first, because its time 000102 sorts before 140327 under the same
    // date.
    QCOMPARE(Rig.Logs(), (QStringList{SecondName, ExampleLogName}));
    const QByteArray Second = Rig.LogBytes(SecondName);
    // The report writes the hour without a leading zero, 0:01:02, while the file name pads it to
    // 000102.
    QVERIFY(Second.startsWith("  I Ching consultation results for 05 Mar 2012 at 0:01:02\r\n"));
    QCOMPARE(Second.count("\r\n"), 32);
    QCOMPARE(Rig.LogBytes(ExampleLogName), ExampleLogBytes());
}

void TWindowTest::typedText_staysInTheMemoAndOutOfTheLog() {
    TRig Rig(Once(ExampleSums));
    Rig.Window->ResultsMemo->setFocus();
    // No Enter is typed after the question, so the line break expected below has to come from the
    // program, which starts its first line below the user's text.
    QTest::keyClicks(Rig.Window->ResultsMemo, "my question");
    Rig.Toss(6);
    QCOMPARE(Rig.Memo(), "my question\n" + ExampleMemoText());
    QCOMPARE(Rig.LogBytes(Rig.Logs().first()), ExampleLogBytes());
}

void TWindowTest::keyboard_consultsTwiceBySpaceAlone() {
    // Six Spaces, a Space for Reset, and again: each goes to whatever has the focus, as the
    // user's keys do, and none may reach the text box.
    TRig Rig(Joined(ExampleSums, ExampleSums));
    auto& Window = *Rig.Window;
    // QApplication::focusWidget() is null while no window of the program is active, so the window
    // must be active before the focus is compared or sent a key.
    Window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Window));
    QCOMPARE(QApplication::focusWidget(), Window.TossCoinsButton);
    for (int Consultation = 1; Consultation <= 2; ++Consultation) {
        for (int Press = 1; Press <= 6; ++Press) {
            // Checked before each key and not just once: with the focus in the memo, a Space would
            // be typed into the text instead of pressing the button.
            QCOMPARE(QApplication::focusWidget(), Window.TossCoinsButton);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        }
        QVERIFY(!Window.TossCoinsButton->isEnabled());
        QCOMPARE(QApplication::focusWidget(), Window.ResetButton);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(!Window.ResetButton->isEnabled());
        QCOMPARE(QApplication::focusWidget(), Window.TossCoinsButton);
    }
    // The clock stands still, so the second report is the first again, in a log of its own.
    QCOMPARE(Rig.Memo(), ExampleMemoText() + '\n' + ExampleMemoText());
    // Both consultations start at the same second, so the second log finds the plain name taken
    // and gets the number 2.
    QCOMPARE(Rig.Logs(), (QStringList{ExampleLogName, LogName(ExampleNameDate, "140327", 2)}));
    QCOMPARE(Rig.LogBytes(Rig.Logs().last()), ExampleLogBytes());
    // Two consultations of six lines with three coins each use up all 36 draws, so no Space cast a
    // line too many or too few.
    QCOMPARE(Rig.Draws.Left(), 0U);
}

void TWindowTest::pressWithFocusElsewhere_disablesTheButtonAndFocusesTheNext_data() {
    QTest::addColumn<bool>("ByMouse");
    // An assistive tool's press action presses a button without giving it the focus; a mouse
    // click gives the button the focus before it presses it. Either way the button that
    // continues the consultation has the focus once the pressed one is disabled.
    QTest::newRow("press action") << false;
    QTest::newRow("mouse click") << true;
}

// Starts with the focus in the memo and makes the same presses in both ways. The rows may differ
// in where the focus is during the first five presses, but not after the sixth or after Reset.
void TWindowTest::pressWithFocusElsewhere_disablesTheButtonAndFocusesTheNext() {
    QFETCH(bool, ByMouse);
    TRig Rig(Once(ExampleSums));
    auto& Window = *Rig.Window;
    Window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Window));
    Window.ResultsMemo->setFocus();
    const auto Press = [ByMouse](QPushButton* Button) {
        // The spy must exist before the press, or a click sent at once, as by the mouse, would not
        // be counted. Being local to the lambda, it starts from zero at each press.
        QSignalSpy Clicked(Button, &QAbstractButton::clicked);
        if (ByMouse) {
            QTest::mouseClick(Button, Qt::LeftButton);
        } else {
            QAccessibleInterface* Accessible = QAccessible::queryAccessibleInterface(Button);
            QVERIFY(Accessible != nullptr && Accessible->actionInterface() != nullptr);
            const QString Action = QAccessibleActionInterface::pressAction();
            QVERIFY(Accessible->actionInterface()->actionNames().contains(Action));
            Accessible->actionInterface()->doAction(Action);
        }
        // The press action clicks a moment later, as a button pressed and let go.
        QTRY_COMPARE_WITH_TIMEOUT(Clicked.size(), 1, 5000);
    };
    for (int Toss = 1; Toss <= 5; ++Toss) {
        Press(Window.TossCoinsButton);
        QVERIFY(Window.TossCoinsButton->isEnabled());
        QVERIFY(!Window.ResetButton->isEnabled());
        QCOMPARE(Rig.State.LineCounter, Toss + 1);
    }
    // The mouse has moved the focus to Toss Coins, while the press action has left it in the memo.
    // The cast gives the two branches, which are different widget types, the common type QWidget*.
    QCOMPARE(QApplication::focusWidget(),
             ByMouse ? static_cast<QWidget*>(Window.TossCoinsButton) : Window.ResultsMemo);
    // The sixth press disables the button that was pressed, so the focus must go to Reset, even
    // from the memo.
    Press(Window.TossCoinsButton);
    QVERIFY(!Window.TossCoinsButton->isEnabled());
    QVERIFY(Window.ResetButton->isEnabled());
    QCOMPARE(QApplication::focusWidget(), Window.ResetButton);
    Press(Window.ResetButton);
    QVERIFY(!Window.ResetButton->isEnabled());
    QVERIFY(Window.TossCoinsButton->isEnabled());
    QCOMPARE(QApplication::focusWidget(), Window.TossCoinsButton);
    QCOMPARE(Rig.Memo(), ExampleMemoText());
}

void TWindowTest::openLogFile_opensTheChosenFile() {
    TRig Rig(Once(ExampleSums));
    Rig.Toss(2); // in the middle of a consultation
    // The file need not exist, because the rig records the path in Opened instead of starting a
    // program. Blanks, a quote, shell characters and a non-ASCII letter must arrive there
    // unchanged.
    const QString Elsewhere = QDir::tempPath() + "/other place/it's; $(x) caf\u00e9.txt";
    Rig.Choice = Elsewhere;
    Rig.Window->Open1->trigger();
    Rig.Choice = Rig.Directory.filePath(ExampleLogName);
    Rig.Window->Open1->trigger();

    const QString LogDirectory = Rig.Directory.path();
    // The chooser starts in the log directory both times, although the first file was picked
    // elsewhere: an earlier choice does not move it.
    QCOMPARE(Rig.ChooserDirectories, (QStringList{LogDirectory, LogDirectory}));
    QCOMPARE(Rig.ChooserFilters.first(), Expected("chooser.filter"));
    QCOMPARE(Rig.Opened, (QStringList{Elsewhere, *Rig.Choice}));
    // LogFile holds the latest choice and not the first.
    QCOMPARE(Rig.State.LogFile, Rig.Choice->toStdString());
    // The consultation goes on untouched.
    QCOMPARE(Rig.State.LineCounter, 3);
    QVERIFY(Rig.Window->TossCoinsButton->isEnabled());
    QVERIFY(!Rig.Window->ResetButton->isEnabled());
}

void TWindowTest::openLogFile_cancel_opensNothing() {
    TRig Rig(Once(ExampleSums));
    Rig.Choice = Rig.Directory.filePath("a.txt");
    Rig.Window->Open1->trigger();
    // An empty Choice stands for a chooser that the user cancelled.
    Rig.Choice.reset();
    Rig.Window->Open1->trigger();
    QCOMPARE(Rig.Opened.size(), 1);
    // The first choice had set LogFile to the path of a.txt, so the cancel must have cleared it.
    // The chooser was shown twice, but only one file was opened.
    QCOMPARE(Rig.State.LogFile, std::string());
    QCOMPARE(Rig.ChooserDirectories.size(), 2);
}

void TWindowTest::unwritableDirectory_showsTheErrorAndCastsNothing() {
    TRig Rig(Once(ExampleSums));
    // The log directory disappears after the window was created.
    const QString Gone = Rig.Directory.path();
    // A missing directory stops root as well, which permission bits would not, so this test gives
    // the same result for each user.
    QVERIFY(QDir(Gone).removeRecursively());

    Rig.Toss();
    QCOMPARE(Rig.Errors,
             QStringList{CannotCreate(Gone + '/' + ExampleLogName, "No such file or directory")});
    QCOMPARE(Rig.State.LineCounter, 1);
    QCOMPARE(Rig.Memo(), QString());
    QVERIFY(Rig.Window->TossCoinsButton->isEnabled());
    // The error is shown and the program goes on; it does not ask to quit.
    QCOMPARE(Rig.Quits, 0);

    QVERIFY(QDir().mkpath(Gone));
    // The failed press must not have used any coins: only 18 draws were queued, and these six
    // presses need all of them to give the example's text.
    Rig.Toss(6);
    QCOMPARE(Rig.Errors.size(), 1);
    QCOMPARE(Rig.Memo(), ExampleMemoText());
}

// Exit asks nothing and finishes nothing: the window closes after three of six lines, and no part
// of a report is written.
void TWindowTest::exit_closesTheWindow() {
    TRig Rig(Once(ExampleSums));
    Rig.Toss(3); // in the middle of a consultation, without a question
    Rig.Window->Exit1->trigger();
    QVERIFY(!Rig.Window->isVisible());
    QVERIFY(Rig.Errors.isEmpty());
    // The unfinished consultation leaves its log behind, empty.
    QCOMPARE(ReadHeldLog(Rig.Directory.filePath(Rig.Logs().first())), HeldLogSeenAs(QByteArray()));
}

QUORVANE_TEST_MAIN(TWindowTest)
#include "tst_window.moc"
