// A long run: 10,000 consultations in one window, one a second by its clock, with coins that
// bring every hexagram and every set of moving lines. Each leaves a log of its own holding
// its one report; no file stays open; the memory kept grows with the memo's text alone.
#include "WindowRig.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <malloc.h>
#include <set>

using namespace quorvane;
using namespace quorvane::test;

namespace {

constexpr int Consultations = 10000;

// The coin sums of consultation Index: the 4,096 ways six lines can fall (every hexagram with
// every set of moving lines, old yin and old yang) in a scrambled order, then again.
reference::TSums SumsOf(int Index) {
    const int Pattern = (Index * 1597) % 4096; // 1597 is odd, so the first 4,096 are all ways
    reference::TSums Sums{};
    for (std::size_t Line = 0; Line < 6; ++Line) {
        Sums[Line] = (Pattern >> (2 * Line)) & 3;
    }
    return Sums;
}

// The files this process has open, as what each descriptor leads to.
QStringList OpenFiles() {
    QStringList Targets;
    for (const QFileInfo& Descriptor :
         QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System)) {
        Targets << Descriptor.symLinkTarget();
    }
    return Targets;
}

// The bytes the allocator has handed out and not had back.
qint64 HeapInUse() {
    return static_cast<qint64>(::mallinfo2().uordblks);
}

} // namespace

class TLongRunTest : public QObject {
    Q_OBJECT

private slots:
    void drawsOfTheRun_bringEveryHexagramAndEveryChange();
    void tenThousandConsultations_eachGetItsOwnLog();
};

void TLongRunTest::drawsOfTheRun_bringEveryHexagramAndEveryChange() {
    std::set<int> Cast;
    std::set<int> Changed;
    std::set<std::pair<int, int>> MovingSets; // cast hexagram, and which lines move
    for (int Index = 0; Index < Consultations; ++Index) {
        const auto Sums = SumsOf(Index);
        int Moving = 0;
        for (std::size_t Line = 0; Line < 6; ++Line) {
            Moving |= reference::Moves(Sums[Line]) ? 1 << Line : 0;
        }
        const int Number = reference::FactsOf(Sums, false).Number;
        Cast.insert(Number);
        Changed.insert(reference::FactsOf(Sums, true).Number);
        MovingSets.insert({Number, Moving});
    }
    QCOMPARE(Cast.size(), 64U);
    QCOMPARE(Changed.size(), 64U);
    QCOMPARE(MovingSets.size(), 64U * 64U);
}

void TLongRunTest::tenThousandConsultations_eachGetItsOwnLog() {
    QTemporaryDir Directory;
    const QDateTime Start(QDate(2012, 3, 5), QTime(22, 0, 0)); // the run goes past midnight
    const qint64 HeapBefore = HeapInUse();
    QElapsedTimer Timer;
    Timer.start();

    auto Rig = std::make_unique<TWindowRig>(Directory.path(), TRigSettings{.Start = Start});
    // Qt opens what it needs for good at the first show and press; the program's own files
    // come and go with each consultation.
    Rig->Consult(SumsOf(0));
    Rig->Reset();
    const QStringList FilesBefore = OpenFiles();
    const qint64 HeapStarted = HeapInUse();
    const qsizetype MemoStarted = Rig->Memo().size();
    for (int Index = 1; Index < Consultations; ++Index) {
        Rig->Now = Start.addSecs(Index);
        Rig->Consult(SumsOf(Index));
        Rig->Reset();
        QCoreApplication::processEvents(); // lets the window repaint, as a user would see it
    }
    const qint64 RunTime = Timer.elapsed();
    const qint64 HeapGrowth = HeapInUse() - HeapStarted;
    const QString Memo = Rig->Memo();
    QVERIFY(Rig->Errors.isEmpty());
    QVERIFY(!Rig->State.PFile->IsOpen());
    QCOMPARE(OpenFiles(), FilesBefore);
    QVERIFY(!OpenFiles().join('\n').contains(Directory.path()));
    Rig.reset();
    const qint64 HeapLeft = HeapInUse() - HeapBefore;
    qInfo("%d consultations in %lld ms; the heap grew by %lld bytes as the memo grew by %lld "
          "characters; %lld bytes stayed after the window went",
          Consultations, RunTime, HeapGrowth, static_cast<long long>(Memo.size() - MemoStarted),
          HeapLeft);

    // The text takes two bytes a character, and each press's paragraph with its layout about
    // as much again: under 5 bytes a character in all, against 12 when each line was a
    // paragraph of its own (Qt keeps every paragraph's layout).
    QVERIFY2(HeapGrowth < 3 * 2 * (Memo.size() - MemoStarted),
             "the window holds more than its memo's text needs");
    // What stays once the window is gone is Qt's caches, the same for 10 or 10,000 runs.
    QVERIFY2(HeapLeft < 4 * 1024 * 1024, "memory stayed behind after the window went");

    // Every consultation has its own log, with its one report and nothing else.
    QStringList Expected;
    QString ExpectedMemo;
    for (int Index = 0; Index < Consultations; ++Index) {
        const QTime Time = Start.addSecs(Index).time();
        const QString Name = LogName(ExampleNameDate, Time.toString(QStringLiteral("HHmmss")));
        const auto Runs =
            reference::ReportRuns(SumsOf(Index), ExampleHeaderDate,
                                  Time.toString(QStringLiteral("h:mm:ss")).toStdString());
        const QByteArray Log = ReadFile(Directory.filePath(Name));
        QVERIFY2(Log == reference::LogBytes(Runs),
                 qPrintable("consultation " + QString::number(Index + 1) + ": " + Name));
        Expected << Name;
        ExpectedMemo += (Index == 0 ? "" : "\n") + reference::MemoText(reference::MemoLines(Runs));
    }
    Expected.sort();
    QCOMPARE(Entries(Directory.path()), Expected);
    QVERIFY2(Memo == ExpectedMemo, "the memo is not the consultations' lines in order");
}

QUORVANE_TEST_MAIN(TLongRunTest)
#include "tst_longrun.moc"
