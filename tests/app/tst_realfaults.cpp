// Faults made for real, through the real window and the real log file: a full disk, a log
// directory made read-only after the window was created, log names already taken, very long
// paths, and paths that a shell would split, handed to the desktop's opener.
//
// The mounts need root. The program runs in a mount namespace of its own, so whatever it
// mounts is gone when it ends, however it ends. Without root the rows that need it are
// skipped, and the program ends with the code that CTest reports as a skip; as root, a row
// that cannot do what it needs fails with the reason.
#include "app/WindowServices.h"
#include "WindowRig.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// Whether the rows that mount may run, set once before the application starts any thread (a
// process must be single-threaded to leave its namespace).
struct TMounting {
    bool Root = false;
    QString Unavailable; // as root, why the mounts cannot be made; empty when they can
};
TMounting Mounting;

QString Reason(int Error) {
    return QString::fromStdString(std::generic_category().message(Error));
}

void EnterPrivateMountNamespace() {
    Mounting.Root = ::geteuid() == 0;
    if (!Mounting.Root) {
        return;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        Mounting.Unavailable = "cannot have a mount namespace of its own: " + Reason(errno);
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        Mounting.Unavailable = "cannot keep its mounts to itself: " + Reason(errno);
    }
}

QByteArray Native(const QString& Path) {
    return QFile::encodeName(Path);
}

// A mount on a directory for the length of a test; unmounted when it goes.
class TMount {
public:
    TMount() = default;
    TMount(const TMount&) = delete;
    TMount& operator=(const TMount&) = delete;
    ~TMount() { Unmount(); }

    // Each returns the system's reason for a failure, or nothing.
    std::optional<QString> Tmpfs(const QString& Where, const char* Options) {
        return Track(Where,
                     ::mount("quorvane-test", Native(Where).constData(), "tmpfs", 0, Options));
    }
    std::optional<QString> ReadOnlyBind(const QString& Where) {
        const QByteArray Path = Native(Where);
        if (const auto Failed = Track(
                Where, ::mount(Path.constData(), Path.constData(), nullptr, MS_BIND, nullptr))) {
            return Failed;
        }
        return Remount(MS_BIND | MS_RDONLY, nullptr);
    }
    std::optional<QString> Remount(unsigned long Flags, const char* Options) {
        if (::mount(nullptr, Native(Where).constData(), nullptr, MS_REMOUNT | Flags, Options) !=
            0) {
            return Reason(errno);
        }
        return std::nullopt;
    }
    void Unmount() {
        if (!Where.isEmpty()) {
            (void)::umount2(Native(Where).constData(), MNT_DETACH);
            Where.clear();
        }
    }

private:
    std::optional<QString> Track(const QString& Path, int Result) {
        if (Result != 0) {
            return Reason(errno);
        }
        Where = Path;
        return std::nullopt;
    }
    QString Where;
};

// Sets or clears the immutable attribute of a directory (what chattr +i does), and clears it
// when it goes, so that the directory can be removed.
class TImmutable {
public:
    explicit TImmutable(const QString& Path)
        : Handle(::open(Native(Path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    TImmutable(const TImmutable&) = delete;
    TImmutable& operator=(const TImmutable&) = delete;
    ~TImmutable() {
        (void)Set(false);
        if (Handle >= 0) {
            ::close(Handle);
        }
    }
    std::optional<QString> Set(bool On) {
        int Flags = 0;
        if (Handle < 0 || ::ioctl(Handle, FS_IOC_GETFLAGS, &Flags) != 0) {
            return Reason(errno);
        }
        Flags = On ? (Flags | FS_IMMUTABLE_FL) : (Flags & ~FS_IMMUTABLE_FL);
        if (::ioctl(Handle, FS_IOC_SETFLAGS, &Flags) != 0) {
            return Reason(errno);
        }
        return std::nullopt;
    }

private:
    int Handle;
};

// Writes to Path until the file system refuses; returns the refusal's errno.
int FillUntilRefused(const QString& Path) {
    const int Handle = ::open(Native(Path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (Handle < 0) {
        return errno;
    }
    const QByteArray Chunk(512, 'x');
    int Error = 0;
    while (Error == 0) {
        if (::write(Handle, Chunk.constData(), static_cast<std::size_t>(Chunk.size())) < 0) {
            Error = errno;
        }
    }
    ::close(Handle);
    return Error;
}

// Creates empty files in Directory until the file system refuses; returns how many it made.
int FillInodes(const QString& Directory) {
    int Made = 0;
    for (;; ++Made) {
        const int Handle = ::open(Native(Directory + "/inode" + QString::number(Made)).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (Handle < 0) {
            return errno == ENOSPC ? Made : -1;
        }
        ::close(Handle);
    }
}

// Checks the window after a first press that could not create the log: the error box named
// the file and Why, and nothing was cast.
void CheckNothingCast(const TWindowRig& Rig, const QString& LogPath, const QString& Why) {
    QCOMPARE(Rig.Errors, QStringList{CannotCreate(LogPath, Why)});
    QCOMPARE(Rig.Memo(), QString());
    QCOMPARE(Rig.State.LineCounter, 1);
    QCOMPARE(Rig.Draws.Left(), 18U);
    QVERIFY(!Rig.State.PFile->IsOpen());
    QVERIFY(Rig.TossEnabled());
    QVERIFY(!Rig.ResetEnabled());
}

// Checks a completed consultation: the memo ends with Memo, Log holds Bytes, and only Reset is
// enabled.
void CheckCompleted(const TWindowRig& Rig, const QString& Log, const QByteArray& Bytes) {
    QCOMPARE(ReadFile(Log), Bytes);
    QCOMPARE(Rig.State.LineCounter, 1);
    QVERIFY(!Rig.State.PFile->IsOpen());
    QVERIFY(!Rig.TossEnabled());
    QVERIFY(Rig.ResetEnabled());
}

// Receives what the desktop's opener would hand to the program for a file.
class TFileUrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> Urls;

public slots:
    void Open(const QUrl& Url) { Urls << Url; }
};

} // namespace

class TRealFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void fullDisk_showsTheReason_andTheNextConsultationIsWhole_data();
    void fullDisk_showsTheReason_andTheNextConsultationIsWhole();
    void directoryMadeUnwritable_castsNothingUntilItIsBack_data();
    void directoryMadeUnwritable_castsNothingUntilItIsBack();
    void takenName_isNeitherTouchedNorFollowed_data();
    void takenName_isNeitherTouchedNorFollowed();
    void longWorkingDirectory_getsItsLog_data();
    void longWorkingDirectory_getsItsLog();
    void defaultOpener_getsThePathAsOneFileUrl_data();
    void defaultOpener_getsThePathAsOneFileUrl();
};

void TRealFaultsTest::fullDisk_showsTheReason_andTheNextConsultationIsWhole_data() {
    QTest::addColumn<bool>("InodesRunOut"); // or else the data blocks

    QTest::newRow("blocks run out between the first and the sixth press") << false;
    QTest::newRow("inodes run out before the first press") << true;
}

void TRealFaultsTest::fullDisk_showsTheReason_andTheNextConsultationIsWhole() {
    QFETCH(bool, InodesRunOut);
    if (!Mounting.Root) {
        QSKIP("no small disk to fill: mounting one needs root");
    }
    QVERIFY2(Mounting.Unavailable.isEmpty(), qPrintable(Mounting.Unavailable));
    QTemporaryDir Directory;
    const QString Disk = Directory.filePath("disk");
    QVERIFY(QDir().mkdir(Disk));
    TMount Mount;
    const auto Failed = Mount.Tmpfs(Disk, InodesRunOut ? "size=64k,nr_inodes=8" : "size=16k");
    QVERIFY2(!Failed, qPrintable(Failed.value_or(QString())));
    const QString LogPath = Disk + "/" + ExampleLogName;
    const QString Filler = Disk + "/filler";

    TWindowRig Rig(Disk);
    Rig.Draws.Queue(ExampleSums);
    if (InodesRunOut) {
        QVERIFY(FillInodes(Disk) > 0);
        Rig.Toss();
        CheckNothingCast(Rig, LogPath, QStringLiteral("No space left on device"));
        QVERIFY(!QFileInfo::exists(LogPath));

        QVERIFY(QFile::remove(Disk + "/inode0"));
        Rig.Toss(6);
        QCOMPARE(Rig.Errors.size(), 1);
        QCOMPARE(Rig.Memo(), ExampleMemoText());
        CheckCompleted(Rig, LogPath, ExampleLogBytes());
        return;
    }

    Rig.Toss(); // creates the log while there is room
    QVERIFY(QFileInfo::exists(LogPath));
    QCOMPARE(FillUntilRefused(Filler), ENOSPC);
    Rig.Toss(5);

    // The report could not be written out: the consultation keeps its lines and its log, to
    // write the report again at the next press.
    const QString Full = CannotWriteTo(LogPath, "No space left on device");
    QCOMPARE(Rig.Errors, QStringList{Full});
    QCOMPARE(Rig.Memo(), ExampleMemoText()); // no memo line lost
    QCOMPARE(Rig.State.LineCounter, 7);
    QVERIFY(Rig.State.PFile->IsOpen());
    QVERIFY(Rig.TossEnabled());
    QVERIFY(!Rig.ResetEnabled());
    // A press while the disk is still full fails the same way, and changes nothing else.
    Rig.Toss();
    QCOMPARE(Rig.Errors, (QStringList{Full, Full}));
    QCOMPARE(Rig.State.LineCounter, 7);

    QVERIFY(QFile::remove(Filler));
    const QString Before = Rig.Memo();
    Rig.Toss();
    QCOMPARE(Rig.Errors.size(), 2);
    QCOMPARE(Rig.Memo(), Before + '\n' + ExampleReportText()); // no toss lines
    CheckCompleted(Rig, LogPath, ExampleLogBytes());
    QCOMPARE(Entries(Disk), QStringList{ExampleLogName});
}

void TRealFaultsTest::directoryMadeUnwritable_castsNothingUntilItIsBack_data() {
    QTest::addColumn<QString>("How");
    QTest::addColumn<QString>("Why");

    QTest::newRow("read-only bind mount") << "bind"
                                          << "Read-only file system";
    QTest::newRow("tmpfs remounted read-only") << "tmpfs"
                                               << "Read-only file system";
    QTest::newRow("immutable, as by chattr +i") << "immutable"
                                                << "Operation not permitted";
}

void TRealFaultsTest::directoryMadeUnwritable_castsNothingUntilItIsBack() {
    QFETCH(QString, How);
    QFETCH(QString, Why);

    QTemporaryDir Directory;
    const QString Logs = Directory.filePath("logs");
    QVERIFY(QDir().mkdir(Logs));
    TMount Mount;
    TImmutable Immutable(Logs);
    if (!Mounting.Root) {
        QSKIP("making a directory read-only for the program needs root");
    }
    // Root may change the attribute without mounting anything; the file system must have it.
    if (How != "immutable") {
        QVERIFY2(Mounting.Unavailable.isEmpty(), qPrintable(Mounting.Unavailable));
    }
    if (How == "tmpfs") {
        const auto Failed = Mount.Tmpfs(Logs, "size=64k");
        QVERIFY2(!Failed, qPrintable(Failed.value_or(QString())));
    }

    TWindowRig Rig(Logs);
    // After the window was created, the directory stops taking new files.
    const auto Failed = How == "bind"    ? Mount.ReadOnlyBind(Logs)
                        : How == "tmpfs" ? Mount.Remount(MS_RDONLY, "size=64k")
                                         : Immutable.Set(true);
    QVERIFY2(!Failed, qPrintable(Failed.value_or(QString())));
    Rig.Draws.Queue(ExampleSums);
    const QString LogPath = Logs + "/" + ExampleLogName;

    Rig.Toss();
    CheckNothingCast(Rig, LogPath, Why);
    Rig.Toss();
    QCOMPARE(Rig.Errors.size(), 2); // each press tries again, and says so
    QCOMPARE(Rig.Memo(), QString());

    std::optional<QString> Restored;
    if (How == "bind") {
        Mount.Unmount();
    } else {
        Restored = How == "tmpfs" ? Mount.Remount(0, "size=64k") : Immutable.Set(false);
    }
    QVERIFY2(!Restored, qPrintable(Restored.value_or(QString())));
    Rig.Toss(6);
    QCOMPARE(Rig.Errors.size(), 2);
    QCOMPARE(Rig.Memo(), ExampleMemoText());
    CheckCompleted(Rig, LogPath, ExampleLogBytes());
    QCOMPARE(Entries(Logs), QStringList{ExampleLogName});
}

void TRealFaultsTest::takenName_isNeitherTouchedNorFollowed_data() {
    QTest::addColumn<QString>("Taken"); // what stands at the log's name, and at _2
    QTest::addColumn<int>("Free");      // the name the log gets: the first taken, 2 and on

    QTest::newRow("a named pipe, which would block an open") << "fifo" << 2;
    QTest::newRow("a link to an earlier log, which must keep its text") << "link to earlier" << 2;
    QTest::newRow("a dangling link, and a directory at _2") << "dangling,directory" << 3;
}

void TRealFaultsTest::takenName_isNeitherTouchedNorFollowed() {
    QFETCH(QString, Taken);
    QFETCH(int, Free);

    QTemporaryDir Directory;
    // The log's name, taken (2, 3) or not (0), and the names that the row takes, in order.
    const auto Name = [&](int Number) {
        return Directory.filePath(LogName(ExampleNameDate, QStringLiteral("140327"), Number));
    };
    const auto TakenName = [&](qsizetype Index) { return Name(Index == 0 ? 0 : 2); };
    const QString Earlier = Directory.filePath("earlier.txt");
    const QString Missing = Directory.filePath("missing.txt");
    const QByteArray EarlierText("  an earlier consultation\r\n");
    QVERIFY(Occupy(Earlier, TTaken::File, QString(), EarlierText));
    const QStringList Kinds = Taken.split(',');
    for (qsizetype Index = 0; Index < Kinds.size(); ++Index) {
        const QString& Kind = Kinds[Index];
        const TTaken What = Kind == "fifo"        ? TTaken::Fifo
                            : Kind == "directory" ? TTaken::Directory
                                                  : TTaken::Link;
        QVERIFY(Occupy(TakenName(Index), What, Kind == "dangling" ? Missing : Earlier));
    }
    const QStringList Before = Entries(Directory.path());

    TWindowRig Rig(Directory.path());
    Rig.Consult(ExampleSums);

    QVERIFY(Rig.Errors.isEmpty());
    QCOMPARE(Rig.State.PrintFile, Name(Free).toStdString());
    CheckCompleted(Rig, Name(Free), ExampleLogBytes());
    // The taken names are as they were, and nothing else appeared.
    QStringList After = Before;
    After << QFileInfo(Name(Free)).fileName();
    After.sort();
    QCOMPARE(Entries(Directory.path()), After);
    QCOMPARE(ReadFile(Earlier), EarlierText);
    QVERIFY(!QFileInfo::exists(Missing));
    for (qsizetype Index = 0; Index < Kinds.size(); ++Index) {
        const QFileInfo Made(TakenName(Index));
        struct stat Status {};
        QCOMPARE(::lstat(Native(Made.filePath()).constData(), &Status), 0);
        const QString& Kind = Kinds[Index];
        if (Kind == "fifo") {
            QVERIFY(S_ISFIFO(Status.st_mode));
        } else if (Kind == "directory") {
            QVERIFY(S_ISDIR(Status.st_mode));
            QCOMPARE(Entries(Made.filePath()), QStringList());
        } else {
            QVERIFY(S_ISLNK(Status.st_mode));
            QCOMPARE(Made.symLinkTarget(), Kind == "dangling" ? Missing : Earlier);
        }
    }
}

void TRealFaultsTest::longWorkingDirectory_getsItsLog_data() {
    QTest::addColumn<int>("LogPathLength"); // in bytes
    QTest::addColumn<QString>("Why");       // empty when the log is written

    QTest::newRow("over 255 characters, with non-ASCII letters") << 600 << QString();
    QTest::newRow("the longest path the system takes") << PATH_MAX - 1 << QString();
    QTest::newRow("one byte longer") << PATH_MAX << "File name too long";
}

void TRealFaultsTest::longWorkingDirectory_getsItsLog() {
    QFETCH(int, LogPathLength);
    QFETCH(QString, Why);

    // Folders of 50 letters "ä" (100 bytes each) and a last folder of plain letters to make
    // up the length; no single name is over the system's 255 bytes.
    QTemporaryDir Directory;
    QString Path = Directory.path();
    const auto Bytes = [](const QString& Text) { return Native(Text).size(); };
    const qsizetype Wanted = LogPathLength - 1 - ExampleLogName.size();
    while (Wanted - Bytes(Path) > 1 + 100 + 1 + 1) {
        Path += '/' + QString(50, QChar(0x00E4));
    }
    Path += '/' + QString(Wanted - Bytes(Path) - 1, QLatin1Char('d'));
    QVERIFY(QDir().mkpath(Path));
    const QString LogPath = Path + '/' + ExampleLogName;
    QCOMPARE(Bytes(LogPath), LogPathLength);

    QVERIFY(Path.size() > 255);

    TWindowRig Rig(Path);
    if (Why.isEmpty()) {
        Rig.Consult(ExampleSums);
        QVERIFY(Rig.Errors.isEmpty());
        CheckCompleted(Rig, LogPath, ExampleLogBytes());
    } else {
        Rig.Draws.Queue(ExampleSums);
        Rig.Toss();
        CheckNothingCast(Rig, LogPath, Why);
    }
}

void TRealFaultsTest::defaultOpener_getsThePathAsOneFileUrl_data() {
    QTest::addColumn<QString>("Name");

    QTest::newRow("blanks") << "a log  with blanks .txt";
    QTest::newRow("quotes") << "it's \"the\" log.txt";
    QTest::newRow("shell syntax") << "log; $(touch owned) `id` & | > < *.txt";
    QTest::newRow("non-ASCII letters") << "caf\u00e9 \u00fcber \u6613\u7d93 \u0639\u0631\u0628.txt";
    QTest::newRow("URL syntax") << "50% #1 ?a=b %20 file:x.txt";
    QTest::newRow("a line break and a tab") << "two\nlines\t.txt";
    QTest::newRow("a leading dash") << "--help.txt";
}

void TRealFaultsTest::defaultOpener_getsThePathAsOneFileUrl() {
    QFETCH(QString, Name);

    QTemporaryDir Directory;
    const QString Folder = Directory.filePath("folder with $HOME and ; in it");
    QVERIFY(QDir().mkdir(Folder));
    const QString Path = Folder + '/' + Name;
    {
        QFile File(Path);
        QVERIFY(File.open(QIODevice::WriteOnly));
    }
    TFileUrlCatcher Catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &Catcher, "Open");
    const auto Restore =
        qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });

    TWindowRig Rig(Directory.path(), {.Adjust = [](TWindowServices& Services) {
                       TSeededSource Unused(0);
                       Services.OpenFile = DesktopServices(Unused).OpenFile; // the program's own
                   }});
    Rig.Choice = Path;
    Rig.Window->Open1->trigger();

    QCOMPARE(Catcher.Urls.size(), 1);
    const QUrl& Url = Catcher.Urls.first();
    QVERIFY(Url.isLocalFile());
    QCOMPARE(Url.scheme(), QStringLiteral("file"));
    QCOMPARE(Url.toLocalFile(), Path);
    // The URL survives being written out and read back, as it is when handed to another program.
    QCOMPARE(QUrl(Url.toString(QUrl::FullyEncoded)).toLocalFile(), Path);
    QCOMPARE(Rig.State.LogFile, Path.toStdString());
    QVERIFY(Rig.Errors.isEmpty());
    QVERIFY(!QFileInfo::exists(Directory.filePath("owned")));
}

int main(int argc, char** argv) {
    EnterPrivateMountNamespace();
    QApplication Application(argc, argv);
    TRealFaultsTest Test;
    return RunTests(Test, argc, argv);
}

#include "tst_realfaults.moc"
