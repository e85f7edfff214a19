// A long run: 10,000 consultations in one window, one a second by its clock, with coins that
// bring every hexagram and every set of moving lines. Each leaves a log of its own holding
// its one report; while a consultation goes on its log is the one file the program holds,
// and none stays open after; the memory kept grows with the memo's text alone.
#include "WindowRig.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <malloc.h>
#include <optional>
#include <set>
#include <sys/stat.h>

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

// A descriptor of this process: where the system says it leads (a path for a file or a
// folder; a kind and a number for Qt's eventfds, pipes and sockets) and, for a regular file,
// the file itself by its device and inode, which stay when it is renamed or deleted under the
// descriptor (as CTest's own log can be).
struct TDescriptor {
    QString Target;
    std::optional<std::pair<dev_t, ino_t>> File;
};

std::vector<TDescriptor> Descriptors() {
    std::vector<TDescriptor> Descriptors;
    // The listing's own descriptor is among them, a folder in /proc.
    for (const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code Gone;
        const auto Target = std::filesystem::read_symlink(Entry.path(), Gone);
        struct stat Status {};
        if (Gone || ::fstat(std::stoi(Entry.path().filename()), &Status) != 0) {
            continue;
        }
        Descriptors.push_back({QString::fromStdString(Target.string()),
                               S_ISREG(Status.st_mode)
                                   ? std::optional(std::pair(Status.st_dev, Status.st_ino))
                                   : std::nullopt});
    }
    return Descriptors;
}

// What the program holds open beyond what the process held before its window was made (the
// test's own files and those inherited from CTest): the regular files that were not open
// then, and whatever a descriptor leads to in the log folder, each as its path, sorted.
struct THeld {
    QStringList NewFiles;
    QStringList InLogFolder;
};

class TOpenFilesBefore {
public:
    explicit TOpenFilesBefore(const QString& LogFolder)
        : LogFolder(QDir(LogFolder).canonicalPath()) {
        for (const TDescriptor& Descriptor : Descriptors()) {
            if (Descriptor.File) {
                Known.insert(*Descriptor.File);
            }
        }
    }
    [[nodiscard]] THeld HeldSince() const {
        THeld Held;
        for (const TDescriptor& Descriptor : Descriptors()) {
            if (Descriptor.File && !Known.contains(*Descriptor.File)) {
                Held.NewFiles << Descriptor.Target;
            }
            if (Descriptor.Target == LogFolder || Descriptor.Target.startsWith(LogFolder + '/')) {
                Held.InLogFolder << Descriptor.Target;
            }
        }
        Held.NewFiles.sort();
        Held.InLogFolder.sort();
        return Held;
    }
    // The log of that name in the log folder, as a descriptor leads to it.
    [[nodiscard]] QString InFolder(const QString& Name) const { return LogFolder + '/' + Name; }

private:
    QString LogFolder;
    std::set<std::pair<dev_t, ino_t>> Known;
};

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

    const TOpenFilesBefore Before(Directory.path());
    auto Rig = std::make_unique<TWindowRig>(Directory.path(), TRigSettings{.Start = Start});
    // While a consultation goes on the program holds its log, in the log folder, and no other
    // file; between consultations it holds none.
    const auto HoldsJust = [&Before](int Index, const QStringList& Files) {
        const THeld Held = Before.HeldSince();
        if (Held.NewFiles == Files && Held.InLogFolder == Files) {
            return true;
        }
        qWarning("consultation %d: the files held are [%s], [%s] in the log folder, not [%s]",
                 Index + 1, qPrintable(Held.NewFiles.join(", ")),
                 qPrintable(Held.InLogFolder.join(", ")), qPrintable(Files.join(", ")));
        return false;
    };
    const auto Consult = [&](int Index) {
        Rig->Now = Start.addSecs(Index);
        Rig->Draws.Queue(SumsOf(Index));
        Rig->Toss(3);
        const QString Name =
            LogName(ExampleNameDate, Rig->Now.time().toString(QStringLiteral("HHmmss")));
        const bool Held = HoldsJust(Index, {Before.InFolder(Name)});
        Rig->Toss(3);
        Rig->Reset();
        return Held && HoldsJust(Index, {});
    };
    // The first consultation, with the window's first show and presses, has Qt make what it
    // keeps for good, which the heap's growth leaves out.
    QVERIFY(Consult(0));
    const qint64 HeapStarted = HeapInUse();
    const qsizetype MemoStarted = Rig->Memo().size();
    for (int Index = 1; Index < Consultations; ++Index) {
        QVERIFY(Consult(Index));
        QCoreApplication::processEvents(); // lets the window repaint, as a user would see it
    }
    const qint64 RunTime = Timer.elapsed();
    const qint64 HeapGrowth = HeapInUse() - HeapStarted;
    const QString Memo = Rig->Memo();
    QVERIFY(Rig->Errors.isEmpty());
    QVERIFY(!Rig->State.PFile->IsOpen());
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
