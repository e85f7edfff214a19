// The sync of the log's folder as file systems answer it, through the real window and the real
// log file: the preloaded shim (tests/shims) fails the sync of a directory with the error the
// row names. EINVAL, from a file system that cannot sync a directory, is no failure.
#include "shims/FsyncShim.h"
#include "WindowRig.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// How many directories the shim has seen synced; nothing when it is not preloaded.
std::optional<int> DirectorySyncs() {
    return ShimSyncs("QuorvaneDirectorySyncs");
}

} // namespace

class TDirectorySyncTest : public QObject {
    Q_OBJECT

private slots:
    void directorySync_failing_data();
    void directorySync_failing();
};

void TDirectorySyncTest::directorySync_failing_data() {
    QTest::addColumn<QByteArray>("Error");
    QTest::addColumn<QString>("Reason"); // strerror's text; empty when the press completes
    QTest::newRow("EINVAL: the file system cannot sync a directory")
        << QByteArray("EINVAL") << QString();
    QTest::newRow("EIO: the device fails") << QByteArray("EIO") << "Input/output error";
    QTest::newRow("ENOSPC: the disk is full") << QByteArray("ENOSPC") << "No space left on device";
}

void TDirectorySyncTest::directorySync_failing() {
    QFETCH(QByteArray, Error);
    QFETCH(QString, Reason);

    const auto Before = DirectorySyncs();
    QVERIFY2(Before.has_value(), "the fsync shim is not preloaded (LD_PRELOAD)");
    QTemporaryDir Directory;
    QVERIFY(Directory.isValid());
    const QString Logs = Directory.path();
    const QString LogPath = Logs + '/' + ExampleLogName;
    TWindowRig Rig(Logs);
    {
        const TSyncFailing Failing("QUORVANE_DIRECTORY_SYNC_ERROR", Error);
        Rig.Consult(ExampleSums);
    }
    QCOMPARE(DirectorySyncs(), *Before + 1);
    QCOMPARE(Rig.Memo(), ExampleMemoText());
    if (Reason.isEmpty()) {
        QCOMPARE(Rig.Errors, QStringList());
        QCOMPARE(ReadFile(LogPath), ExampleLogBytes());
        QVERIFY(!Rig.TossEnabled());
        QVERIFY(Rig.ResetEnabled());
        QCOMPARE(Rig.State.LineCounter, 1);
        return;
    }
    // The folder's own reason, and the consultation kept to be written again.
    QCOMPARE(Rig.Errors, QStringList{CannotWriteTo(Logs, Reason)});
    QCOMPARE(Rig.State.LineCounter, 7);
    QVERIFY(Rig.TossEnabled());
    QVERIFY(!Rig.ResetEnabled());
    // With the folder well again, the next press writes the report again and completes.
    Rig.Toss();
    QCOMPARE(Rig.Errors.size(), 1);
    QCOMPARE(DirectorySyncs(), *Before + 2);
    QCOMPARE(Rig.Memo(), ExampleMemoText() + '\n' + ExampleReportText());
    QCOMPARE(ReadFile(LogPath), ExampleLogBytes());
    QVERIFY(Rig.ResetEnabled());
}

QUORVANE_TEST_MAIN(TDirectorySyncTest)
#include "tst_dirsync.moc"
