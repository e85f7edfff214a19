// The memo over many consultations: what it keeps of the program's appends. Qt keeps a layout
// for every paragraph of the text box it has once laid out and never frees it, and it keeps
// undo steps for edits; neither may grow with every line the program writes.
#include "app/QuorvaneFormMain.h"
#include "TestSupport.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;

namespace {

const std::vector<int> ExampleSums{3, 1, 1, 2, 2, 0};

QString FixtureMemo() {
    QFile Fixture(QStringLiteral(QUORVANE_FIXTURES "/worked-example-memo.txt"));
    if (!Fixture.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s", qPrintable(Fixture.fileName()));
    }
    QString Text = QString::fromUtf8(Fixture.readAll());
    Text.chop(1);
    return Text;
}

std::vector<int> Repeated(const std::vector<int>& Sums, int Times) {
    std::vector<int> All;
    for (int Time = 0; Time < Times; ++Time) {
        All.insert(All.end(), Sums.begin(), Sums.end());
    }
    return All;
}

// The real window, shown, casting the worked example Consultations times, with a clock that
// moves on a minute at each reading and a temporary working directory for the logs.
struct TMemoRig {
    QTemporaryDir Directory;
    TQuorvaneState State;
    TScriptedDraws Draws;
    QDateTime Now{QDate(2012, 3, 5), QTime(14, 3, 27)};
    QStringList Errors;
    std::unique_ptr<TQuorvaneFormMain> Window;

    explicit TMemoRig(int Consultations)
        : Draws(DrawsForSums(Repeated(ExampleSums, Consultations))) {
        TWindowServices Services{
            .Draws = &Draws,
            .Now =
                [this] {
                    Now = Now.addSecs(60);
                    return Now;
                },
            .Locale = QLocale(QLocale::English, QLocale::UnitedStates),
            .WorkingDirectory = [this] { return Directory.path(); },
            .ChooseFile = [](QWidget*, const QString&,
                             const QString&) { return std::optional<QString>(); },
            .OpenFile = [](const QString&) {},
            .ShowError =
                [this](QWidget*, const QString& Message) {
                    Errors << Message;
                    return true;
                },
            .Quit = [] {},
        };
        Window = std::make_unique<TQuorvaneFormMain>(State, std::move(Services));
        Window->show();
        if (!QTest::qWaitForWindowExposed(Window.get())) {
            qFatal("the window was not shown");
        }
    }

    void Consult() const {
        if (Window->ResetButton->isEnabled()) {
            QTest::mouseClick(Window->ResetButton, Qt::LeftButton);
        }
        for (int Press = 0; Press < LinesPerHexagram; ++Press) {
            QTest::mouseClick(Window->TossCoinsButton, Qt::LeftButton);
        }
    }
    QTextDocument& Document() const { return *Window->ResultsMemo->document(); }
};

} // namespace

class TMemoTest : public QObject {
    Q_OBJECT

private slots:
    void consultations_keepOneParagraphPerPressAndNoUndoSteps_data();
    void consultations_keepOneParagraphPerPressAndNoUndoSteps();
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

    TMemoRig Rig(Consultations);
    if (!Typed.isEmpty()) {
        Rig.Window->ResultsMemo->setFocus();
        QTest::keyClicks(Rig.Window->ResultsMemo, Typed);
    }
    const int StepsBefore = Rig.Document().availableUndoSteps();
    QStringList Reports;
    for (int Index = 0; Index < Consultations; ++Index) {
        Rig.Consult();
        Reports << FixtureMemo();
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

QTEST_MAIN(TMemoTest)
#include "tst_memo.moc"
