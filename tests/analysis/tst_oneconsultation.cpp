// One whole consultation through the real window, and the paths around it: the report into
// memo and log, Reset, and a second consultation whose log write fails and is retried. Small
// enough to run under valgrind's memcheck and strace, which tests/analysis also does.
#include "app/WindowRig.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::test;

class TOneConsultationTest : public QObject {
    Q_OBJECT

private slots:
    void consultation_reportsResetsAndRecovers();
};

void TOneConsultationTest::consultation_reportsResetsAndRecovers() {
    QTemporaryDir Directory;
    TWindowRig Rig(Directory.path());
    Rig.Consult(ExampleSums);
    QCOMPARE(ReadFile(Directory.filePath(ExampleLogName)), ExampleLogBytes());
    QVERIFY(Rig.ResetEnabled());
    Rig.Reset();

    // A write in the changed block (log line 45, in the changed hexagram's drawing) fails; the
    // next press writes the whole report again.
    Rig.Log->FailAt = Rig.Log->Steps + TextStep(45);
    Rig.Now = Rig.Now.addSecs(60);
    Rig.Consult(ExampleSums);
    QCOMPARE(Rig.Errors.size(), 1);
    QCOMPARE(Rig.State.LineCounter, 7);
    Rig.Log->FailAt = 0;
    Rig.Toss();

    const auto Second = reference::ReportRuns(ExampleSums, ExampleHeaderDate, "14:04:27");
    QCOMPARE(ReadFile(Directory.filePath(LogName(ExampleNameDate, "140427"))),
             reference::LogBytes(Second));
    QCOMPARE(Entries(Directory.path()).size(), 2);
    QVERIFY(!Rig.TossEnabled());
    QVERIFY(Rig.ResetEnabled());
}

QUORVANE_TEST_MAIN(TOneConsultationTest)
#include "tst_oneconsultation.moc"
