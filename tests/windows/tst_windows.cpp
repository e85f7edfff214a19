// What the program does differently on Windows, checked on Windows itself: the working
// directory as Windows writes it, the open log held without sharing, the system's reasons for
// a log directory that cannot be used, and folders named beyond ASCII.
#include "app/WindowServices.h"
#include "DialogAnswers.h"
#include "ReportSupport.h"
#include "TestPaths.h"
#include "WindowRig.h"

#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <windows.h>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// The working directory, as Windows itself reports it.
QString CurrentDirectory() {
    std::wstring Buffer(32768, L'\0');
    const DWORD Length = GetCurrentDirectoryW(static_cast<DWORD>(Buffer.size()), Buffer.data());
    Buffer.resize(Length);
    return QString::fromStdWString(Buffer);
}

// Tries to open Path for reading while letting others do anything; the system's error code,
// or 0 when it opened.
DWORD OpenForReading(const std::string& Path) {
    const std::wstring Wide = QString::fromStdString(Path).toStdWString();
    const HANDLE Other = CreateFileW(Wide.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Other == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    CloseHandle(Other);
    return 0;
}

// Makes Directory the process's working directory for the life of the object.
class TCurrentDirectory {
public:
    explicit TCurrentDirectory(const QString& Directory) : Saved(QDir::currentPath()) {
        if (!QDir::setCurrent(Directory)) {
            qFatal("cannot change into %s", qPrintable(Directory));
        }
    }
    TCurrentDirectory(const TCurrentDirectory&) = delete;
    TCurrentDirectory& operator=(const TCurrentDirectory&) = delete;
    ~TCurrentDirectory() { QDir::setCurrent(Saved); }

private:
    QString Saved;
};

// The window with the desktop's own working directory in place of the rig's.
TRigSettings RealWorkingDirectory() {
    return {.Adjust = [](TWindowServices& Services) {
        Services.WorkingDirectory = DesktopServices(*Services.Draws).WorkingDirectory;
    }};
}

} // namespace

class TWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void logDirectory_isTheWorkingDirectoryAsWindowsWritesIt();
    void openLog_isHeldWithoutSharingUntilTheCompletion();
    void unusableLogDirectory_showsThePathAndTheSystemsReason_data();
    void unusableLogDirectory_showsThePathAndTheSystemsReason();
    void folderBeyondAscii_getsItsLog();
    void folderBeyondAscii_readsRightInTheErrorBox();
};

void TWindowsTest::logDirectory_isTheWorkingDirectoryAsWindowsWritesIt() {
    QTemporaryDir Directory;
    QVERIFY(Directory.isValid());
    const TCurrentDirectory Inside(Directory.path());
    const QString Reported = CurrentDirectory();
    QVERIFY2(Reported.size() > 3 && Reported.at(1) == u':' && Reported.at(2) == u'\\',
             qPrintable(Reported));
    QVERIFY2(!Reported.contains(u'/'), qPrintable(Reported));

    TWindowRig Rig(QString(), RealWorkingDirectory());
    QCOMPARE(Rig.State.QuorvanePath, Reported.toStdString());
    Rig.Consult(ExampleSums);
    // The file name is joined with a forward slash, as on every platform.
    QCOMPARE(Rig.State.PrintFile, Reported.toStdString() + "/" + ExampleLogName.toStdString());
    QCOMPARE(Entries(Directory.path()), QStringList{ExampleLogName});
    QCOMPARE(ReadFile(Directory.filePath(ExampleLogName)), ExampleLogBytes());
}

void TWindowsTest::openLog_isHeldWithoutSharingUntilTheCompletion() {
    QTemporaryDir Directory;
    QVERIFY(Directory.isValid());
    TWindowRig Rig(QDir::toNativeSeparators(Directory.path()));
    Rig.Draws.Queue(ExampleSums);

    Rig.Toss();
    QCOMPARE(OpenForReading(Rig.State.PrintFile), DWORD{ERROR_SHARING_VIOLATION});
    Rig.Toss(4);
    QCOMPARE(OpenForReading(Rig.State.PrintFile), DWORD{ERROR_SHARING_VIOLATION});
    Rig.Toss();
    QCOMPARE(OpenForReading(Rig.State.PrintFile), DWORD{0});
    QCOMPARE(ReadFile(Rig.State.PrintFile), ExampleLogBytes());
}

void TWindowsTest::unusableLogDirectory_showsThePathAndTheSystemsReason_data() {
    QTest::addColumn<QString>("Directory");
    QTest::addColumn<QString>("Reason");
    // Removed after the window was made.
    QTest::newRow("missing") << QString() << QStringLiteral("No such file or directory");
    // Kept read-only by the test run for this test (tests/windows/read-only-folder.sh).
    QTest::newRow("read-only") << quorvane::test::GivenPath("QUORVANE_READONLY_DIR")
                               << QStringLiteral("Permission denied");
}

void TWindowsTest::unusableLogDirectory_showsThePathAndTheSystemsReason() {
    QFETCH(QString, Directory);
    QFETCH(QString, Reason);
    QTemporaryDir Scratch;
    QVERIFY(Scratch.isValid());
    const bool Missing = Directory.isEmpty();
    if (Missing) {
        Directory = Scratch.filePath(QStringLiteral("gone"));
        QVERIFY(QDir().mkpath(Directory));
    }
    const TCurrentDirectory Inside(Directory);
    TWindowRig Rig(QString(), RealWorkingDirectory());
    Rig.Draws.Queue(ExampleSums);
    if (Missing) {
        QDir::setCurrent(Scratch.path()); // a folder in use cannot be removed on Windows
        QVERIFY(QDir(Directory).removeRecursively());
    }

    Rig.Toss();
    const QString Native = QDir::toNativeSeparators(Directory);
    QCOMPARE(Rig.Errors, QStringList{CannotCreate(Native + "/" + ExampleLogName, Reason)});
    QCOMPARE(Rig.State.LineCounter, 1);
    QCOMPARE(Rig.Memo(), QString());
    QVERIFY(Rig.TossEnabled());
}

void TWindowsTest::folderBeyondAscii_getsItsLog() {
    QTemporaryDir Scratch;
    QVERIFY(Scratch.isValid());
    const QString Folder = Scratch.filePath(QStringLiteral("K\u00ean \u4e2d\u6587 \u03a9 \u2630"));
    QVERIFY(QDir().mkpath(Folder));
    TWindowRig Rig(QDir::toNativeSeparators(Folder));
    Rig.Consult(ExampleSums);
    QCOMPARE(Rig.Errors, QStringList());
    QCOMPARE(Entries(Folder), QStringList{ExampleLogName});
    QCOMPARE(ReadFile(QDir(Folder).filePath(ExampleLogName)), ExampleLogBytes());
}

void TWindowsTest::folderBeyondAscii_readsRightInTheErrorBox() {
    QTemporaryDir Scratch;
    QVERIFY(Scratch.isValid());
    const QString Folder = Scratch.filePath(QStringLiteral("Jos\u00e9 \u4e2d\u6587"));
    QVERIFY(QDir().mkpath(Folder));
    const TCurrentDirectory Inside(Folder);
    const QString Reported = CurrentDirectory();
    QVERIFY2(Reported.endsWith(QStringLiteral("\\Jos\u00e9 \u4e2d\u6587")), qPrintable(Reported));
    // The program's own working directory and error box, as Windows gives and shows them.
    TWindowRig Rig(QString(), {.Adjust = [](TWindowServices& Services) {
                       const TWindowServices Desktop = DesktopServices(*Services.Draws);
                       Services.WorkingDirectory = Desktop.WorkingDirectory;
                       Services.ShowError = Desktop.ShowError;
                   }});
    Rig.Draws.Queue(ExampleSums);
    QDir::setCurrent(Scratch.path()); // a folder in use cannot be removed on Windows
    QVERIFY(QDir(Folder).removeRecursively());

    TBoxSeen Seen;
    TAnswers<QMessageBox> Answers({[&Seen](QMessageBox& Box) {
        Seen = Look(Box);
        QTest::mouseClick(Box.button(QMessageBox::Ok), Qt::LeftButton);
    }});
    Rig.Toss();
    QVERIFY(Answers.AllGiven());
    QCOMPARE(Answers.Unexpected, 0);
    QCOMPARE(Seen.Text, ErrorBoxText(CannotCreate(Reported + "/" + ExampleLogName,
                                                  "No such file or directory")));
    QCOMPARE(Seen.Icon, QMessageBox::Critical);
    QCOMPARE(Rig.State.LineCounter, 1);
    QVERIFY(Rig.TossEnabled());
}

QUORVANE_TEST_MAIN(TWindowsTest)
#include "tst_windows.moc"
