/*
 * Tests how a consultation's log file is named, created, held, written, synced and closed, against
 * real files in temporary directories. Some tests drive MakeLogFile or TossCoins through a
 * TQuorvaneState, which carries the directory, the date and time, the resulting path and the open
 * log; others use a TLogFile directly, calling CreateNew, then WriteLogLine, then Sync or Close.
 * Text stays buffered until Sync or Close, so several checks depend on what is on the disk at each
 * step. Failures are expected as TInOutError, with a message that names the path and gives the
 * system's reason. Sharing, rights and error texts differ by platform, so parts are compiled only
 * for Windows or only for other systems.
 */
#include "report/DateTimeTexts.h"
#include "report/Press.h"
#include "ReportSupport.h"
#ifndef Q_OS_WIN
#include "Unprivileged.h"
#endif

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace quorvane;
using namespace quorvane::test;

namespace {

// Gives both sides of a QCOMPARE the same type, so expected texts can be written as raw UTF-8
// bytes.
QByteArray Utf8(const std::string& Text) {
    return QByteArray::fromStdString(Text);
}

// The first press of the consultations here, and how the log's name writes its date and time.
const QDate PressDay(2023, 12, 14);
const QTime PressClock(10, 15, 30);
// Typed out, not computed with FileDateText and FileTimeText, so a wrong result from those
// functions cannot also change the expected name.
const QString PressDate = QStringLiteral("14Dec2023");
const QString PressTime = QStringLiteral("101530");
// Built from the two constants above during static initialization, which runs from top to bottom
// within one file, so it has to stay below them.
const std::string PressLogName = LogName(PressDate, PressTime).toStdString();
// What stands in a file already at a log's name.
const QByteArray EarlierLog("an earlier log\r\n");

// State as at that first press, with its logs to be made in Directory.
void PressIn(TQuorvaneState& State, const QString& Directory) {
    // For tests that call MakeLogFile directly. A test that goes through TossCoins hands over a
    // clock instead and leaves FirstPressTime alone.
    State.QuorvanePath = Directory.toStdString();
    State.CreationDate = PressDay;
    State.FirstPressTime = PressClock;
}

} // namespace

// Qt Test finds the private slots by name and runs a slot ending in _data first, to fill the table
// for the test of the same name. Rename both together. Each slot builds its own state and
// directory, so none depends on another having run.
class TLogFileTest : public QObject {
    Q_OBJECT

private slots:
    void texts_followTheLocale_data();
    void texts_followTheLocale();
    void makeLogFile_namesTheFileInTheLogDirectory();
    void makeLogFile_neverTouchesAnExistingName_data();
    void makeLogFile_neverTouchesAnExistingName();
    void makeLogFile_unusableDirectory_raisesWithPathAndReason_data();
    void makeLogFile_unusableDirectory_raisesWithPathAndReason();
    void firstPress_failingToCreate_castsNothing();
    void log_isWrittenWithCrLfAndNoByteOrderMark();
    void log_isHeldExclusivelyWhileOpen();
    void finishedLog_isItsOwnersToReadAndWrite();
#ifndef Q_OS_WIN // rights as Linux gives them, to a user without privileges
    // The conditions around these declarations have to match those around the definitions further
    // down.
    void unprivilegedUser_getsTheSystemsAnswer_data();
    void unprivilegedUser_getsTheSystemsAnswer();
#endif
#ifndef Q_OS_WIN // a file size limit of the process's own is a POSIX facility
    void realWriteFailure_isRaisedAtTheClose();
#endif
    void sync_writesTheLogOut_andKeepsItOpen();
#ifndef Q_OS_WIN // Windows neither syncs a directory nor moves one that holds an open file
    void sync_directoryGone_raisesWithItsPathAndReason();
#endif
};

// Each row gives a locale, a time and the four expected texts. The date is the same for all rows
// and is set in the test itself.
void TLogFileTest::texts_followTheLocale_data() {
    QTest::addColumn<QString>("Locale");
    QTest::addColumn<QTime>("Time");
    QTest::addColumn<QByteArray>("LongTime");
    QTest::addColumn<QByteArray>("FileDate");
    QTest::addColumn<QByteArray>("HeaderDate");
    QTest::addColumn<QByteArray>("FileTime");

    // An hour of one digit shows whether a locale pads it; the hour 15 in the other time shows
    // whether the clock runs to 24 or to 12.
    const QTime Morning(9, 5, 7);
    const QTime Afternoon(15, 7, 9);
    QTest::newRow("C, afternoon") << "C" << Afternoon << QByteArray("15:07:09")
                                  << QByteArray("04Dec2023") << QByteArray("04 Dec 2023")
                                  << QByteArray("150709");
    // Only the long time follows the locale in dropping the zero: 9:05:07 is still 090507 in the
    // file name.
    QTest::newRow("en_US, morning, no leading zero")
        << "en_US" << Morning << QByteArray("9:05:07") << QByteArray("04Dec2023")
        << QByteArray("04 Dec 2023") << QByteArray("090507");
    QTest::newRow("en_US, afternoon on the 24-hour clock")
        << "en_US" << Afternoon << QByteArray("15:07:09") << QByteArray("04Dec2023")
        << QByteArray("04 Dec 2023") << QByteArray("150709");
    QTest::newRow("en_GB, morning")
        << "en_GB" << Morning << QByteArray("09:05:07") << QByteArray("04Dec2023")
        << QByteArray("04 Dec 2023") << QByteArray("090507");
    // The dot belongs to the abbreviated month and is kept, so it also ends up in the file name:
    // 04Dez.2023.
    QTest::newRow("de_DE, morning")
        << "de_DE" << Morning << QByteArray("09:05:07") << QByteArray("04Dez.2023")
        << QByteArray("04 Dez. 2023") << QByteArray("090507");
    // The literals are split after \xA9 because a hex escape takes in every hex digit that
    // follows, and the c of the month is one. The Japanese row is split before 2023 for the same
    // reason.
    QTest::newRow("fr_FR, afternoon") << "fr_FR" << Afternoon << QByteArray("15:07:09")
                                      << QByteArray("04d\xC3\xA9"
                                                    "c.2023")
                                      << QByteArray("04 d\xC3\xA9"
                                                    "c. 2023")
                                      << QByteArray("150709");
    // Finnish December as each Qt's copy of CLDR abbreviates it: typed from Qt 6.4.2
    // (Debian 12) and from Qt 6.8.2 (Debian 13); no row for the versions between.
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    QTest::newRow("fi_FI, dots between, Qt 6.4")
        << "fi_FI" << Morning << QByteArray("9.05.07") << QByteArray("04jouluk.2023")
        << QByteArray("04 jouluk. 2023") << QByteArray("090507");
#elif QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QTest::newRow("fi_FI, dots between, Qt 6.8")
        << "fi_FI" << Morning << QByteArray("9.05.07") << QByteArray("04joulu2023")
        << QByteArray("04 joulu 2023") << QByteArray("090507");
#endif
    QTest::newRow("ja_JP, separator of the short format")
        << "ja_JP" << Morning << QByteArray("9:05:07")
        << QByteArray("0412\xE6\x9C\x88"
                      "2023")
        << QByteArray("04 12\xE6\x9C\x88 2023") << QByteArray("090507");
    // The blank inside the month stays even in the file date, where the blanks between day, month
    // and year are left out: 04thg 122023.
    QTest::newRow("vi_VN, a blank in the month")
        << "vi_VN" << Afternoon << QByteArray("15:07:09") << QByteArray("04thg 122023")
        << QByteArray("04 thg 12 2023") << QByteArray("150709");
    QTest::newRow("fr_CA, quoted text between") << "fr_CA" << Morning << QByteArray("09 h 05 h 07")
                                                << QByteArray("04d\xC3\xA9"
                                                              "c.2023")
                                                << QByteArray("04 d\xC3\xA9"
                                                              "c. 2023")
                                                << QByteArray("090507");
}

// Runs once for each row. QFETCH looks a column up by name and type, so both have to agree with
// the addColumn calls.
void TLogFileTest::texts_followTheLocale() {
    QFETCH(QString, Locale);
    QFETCH(QTime, Time);
    QFETCH(QByteArray, LongTime);
    QFETCH(QByteArray, FileDate);
    QFETCH(QByteArray, HeaderDate);
    QFETCH(QByteArray, FileTime);

    const QLocale Regional(Locale);
    // A day of one digit, so that the rows also show it padded to 04 in both date texts.
    const QDate Date(2023, 12, 4);
    QCOMPARE(Utf8(LongTimeText(Time, Regional)), LongTime);
    QCOMPARE(Utf8(FileDateText(Date, Regional)), FileDate);
    QCOMPARE(Utf8(HeaderDateText(Date, Regional)), HeaderDate);
    // Takes no locale: the file time is six digits whatever the region.
    QCOMPARE(Utf8(FileTimeText(Time)), FileTime);
}

void TLogFileTest::makeLogFile_namesTheFileInTheLogDirectory() {
    QTemporaryDir Directory;
    TQuorvaneState State;
    PressIn(State, Directory.path());

    MakeLogFile(State, QLocale(QLocale::English, QLocale::UnitedStates));

    // PrintFile is the directory, a slash and the file name, with no number added while the name
    // is free.
    QCOMPARE(State.PrintFile, State.QuorvanePath + '/' + PressLogName);
    QCOMPARE(State.QuorvaneDate2, PressDate.toStdString());
    // The header's date has blanks between its parts; QuorvaneDate2, used in the file name, has
    // none.
    QCOMPARE(State.QuorvaneDate3, std::string("14 Dec 2023"));
    QCOMPARE(State.QuorvaneTime2, PressTime.toStdString());
    QVERIFY(State.PFile->IsOpen());
    QVERIFY(QFile::exists(QString::fromStdString(State.PrintFile)));
    // MakeLogFile alone puts no bytes into the file.
    QCOMPARE(QFileInfo(QString::fromStdString(State.PrintFile)).size(), 0);

    // Arabic-Indic digits of the locale become 0 to 9 in every text.
    QCOMPARE(Utf8(ShortDateText(QDate(2023, 12, 14), QLocale("ar_EG"))),
             QByteArray("14\xE2\x80\x8F/12\xE2\x80\x8F/2023"));
}

void TLogFileTest::makeLogFile_neverTouchesAnExistingName_data() {
    QTest::addColumn<QString>("Taken"); // what stands at the log's name, and "2" at its second
    QTest::addColumn<int>("Expected");  // the name the log gets: the first taken, 2 and on

    QTest::newRow("a file") << "file" << 2;
    QTest::newRow("a directory") << "directory" << 2;
    // An existence check that follows links would call this name free, since the link's target is
    // missing.
    QTest::newRow("a dangling link") << "link" << 2;
    // Puts files at the plain name and at number 2, so the log has to go on to number 3.
    QTest::newRow("two files") << "file,2" << 3;
}

void TLogFileTest::makeLogFile_neverTouchesAnExistingName() {
    QFETCH(QString, Taken);
    QFETCH(int, Expected);

    QTemporaryDir Directory;
    // Number 0 stands for the plain name. The next one tried is 2, so there is no number 1.
    const auto Name = [&](int Number) {
        return Directory.filePath(LogName(PressDate, PressTime, Number));
    };
    // Nothing is created here, which leaves the link dangling. If the log were opened through the
    // link, this file would appear.
    const QString Target = Directory.filePath("elsewhere.txt");
    for (const QString& Kind : Taken.split(',')) {
        // Anything but "directory" and "link" becomes a file, including the "2" of the last row.
        const TTaken What = Kind == "directory" ? TTaken::Directory
                            : Kind == "link"    ? TTaken::Link
                                                : TTaken::File;
        QVERIFY(Occupy(Name(Kind == "2" ? 2 : 0), What, Target, EarlierLog));
    }

    TQuorvaneState State;
    PressIn(State, Directory.path());
    MakeLogFile(State, QLocale::c());

    QCOMPARE(QString::fromStdString(State.PrintFile), Name(Expected));
    QVERIFY(State.PFile->IsOpen());
    QVERIFY(!QFile::exists(Target)); // the link was not followed
    // Only the rows that begin with a file have earlier text at the plain name; it must be
    // unchanged byte for byte.
    if (Taken.startsWith("file")) {
        QCOMPARE(ReadFile(Name(0)), EarlierLog);
    }
}

void TLogFileTest::makeLogFile_unusableDirectory_raisesWithPathAndReason_data() {
    QTest::addColumn<QString>("Path");
    QTest::addColumn<QString>("Reason");

    // The path is taken relative to the temporary directory, where nothing named "gone" is ever
    // made.
    QTest::newRow("directory gone") << "gone"
                                    << "No such file or directory";
#ifdef Q_OS_WIN
    // Windows does not tell these two from a folder that is not there.
    QTest::newRow("a file, not a directory") << "plain.txt"
                                             << "No such file or directory";
    QTest::newRow("name too long") << QString(300, 'n') << "No such file or directory";
#else
    QTest::newRow("a file, not a directory") << "plain.txt"
                                             << "Not a directory";
    // 300 characters are more than the 255 bytes that common Linux file systems allow for one
    // name.
    QTest::newRow("name too long") << QString(300, 'n') << "File name too long";
#endif
}

void TLogFileTest::makeLogFile_unusableDirectory_raisesWithPathAndReason() {
    QFETCH(QString, Path);
    QFETCH(QString, Reason);

    QTemporaryDir Directory;
    // Made for every row, though only one row uses it as the log directory.
    QFile Plain(Directory.filePath("plain.txt"));
    QVERIFY(Plain.open(QIODevice::WriteOnly));
    Plain.close();

    TQuorvaneState State;
    PressIn(State, Directory.filePath(Path));
    // Caught by hand because the message is compared as well as the type. QFAIL leaves the test if
    // nothing is raised.
    try {
        MakeLogFile(State, QLocale::c());
        QFAIL("the log file was created");
    } catch (const TInOutError& Error) {
        QCOMPARE(QString::fromUtf8(Error.what()),
                 CannotCreate(QString::fromStdString(State.PrintFile), Reason));
    }
    // The path is set even though creation failed, since the message quotes it. It is still the
    // plain name: a failure other than a taken name does not lead to numbered names.
    QCOMPARE(State.PrintFile, State.QuorvanePath + '/' + PressLogName);
    QVERIFY(!State.PFile->IsOpen());
}

// The log is created before any coin is drawn, so a press that fails there leaves the consultation
// where it was and can be repeated.
void TLogFileTest::firstPress_failingToCreate_castsNothing() {
    QTemporaryDir Directory;
    TQuorvaneState State;
    State.QuorvanePath = Directory.filePath("gone").toStdString();
    State.CreationDate = PressDay;
    // Enough draws for two lines; the successful press at the end uses those of the first.
    TScriptedDraws Draws(DrawsForSums({1, 1}));
    TMemoRecorder Memo;
    const auto Clock = [] { return PressClock; };

    QVERIFY_THROWS_EXCEPTION(TInOutError, TossCoins(State, Draws, Clock, QLocale::c(), Memo));
    // LineCounter is the line to be cast next, so it starts at 1 and stays there after the
    // failure.
    QCOMPARE(State.LineCounter, 1);
    QVERIFY(Memo.Lines.empty());
    QCOMPARE(Draws.Taken(), 0U);
    // The time text is already set when creation fails.
    QCOMPARE(State.QuorvaneTime, std::string("10:15:30"));

    // Once the directory is back, the next press tries again and casts.
    QVERIFY(QDir().mkdir(QString::fromStdString(State.QuorvanePath)));
    // Uses the same State, Draws and Memo as the failed press, so anything left over from that
    // press would show in the counts below.
    QCOMPARE(TossCoins(State, Draws, Clock, QLocale::c(), Memo), TPressOutcome::LineCast);
    QCOMPARE(State.LineCounter, 2);
    QCOMPARE(Memo.Lines.size(), 1U);
}

void TLogFileTest::log_isWrittenWithCrLfAndNoByteOrderMark() {
    QTemporaryDir Directory;
    const std::string Path = Directory.filePath("log.txt").toStdString();
    TLogFile Log;
    QVERIFY(Log.CreateNew(Path));
    WriteLogLine(Log, "  Ch\xC3\xAAn");
    WriteLogLine(Log, "  ");
    QCOMPARE(ReadHeldLog(Path), HeldLogSeenAs(QByteArray())); // buffered until the close
    Log.Close();
    // The UTF-8 bytes pass through unchanged, each line ends in CR LF, and the line of two blanks
    // keeps them.
    QCOMPARE(ReadFile(Path), QByteArray("  Ch\xC3\xAAn\r\n  \r\n"));
    QVERIFY(!Log.IsOpen());
    // CreateNew returns false for a name that exists, even when the same object wrote that file;
    // it neither reopens nor empties it.
    QVERIFY(!Log.CreateNew(Path));
}

void TLogFileTest::log_isHeldExclusivelyWhileOpen() {
    QTemporaryDir Directory;
    const std::string Path = Directory.filePath("log.txt").toStdString();
    TLogFile Log;
    QVERIFY(Log.CreateNew(Path));

#ifdef Q_OS_WIN
    // Opened without sharing: no other program gets in, whatever sharing it offers itself.
    const std::wstring Wide = QString::fromStdString(Path).toStdWString();
    const auto OpenOther = [&Wide] {
        return CreateFileW(Wide.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    QCOMPARE(OpenOther(), INVALID_HANDLE_VALUE);
    QCOMPARE(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
    Log.Close();
    // The same call now succeeds, so the refusal before came from the open log and not from the
    // path or the rights.
    const HANDLE Other = OpenOther();
    QVERIFY(Other != INVALID_HANDLE_VALUE);
    CloseHandle(Other);
#else
    // Opening succeeds here because flock is advisory: it stops only programs that ask for the
    // lock.
    const int Other = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(Other >= 0);
    // A flock lock belongs to the open file description, so this second open conflicts even within
    // one process. A refused shared lock means the log holds an exclusive one, and LOCK_NB makes
    // the call fail instead of waiting forever.
    QCOMPARE(::flock(Other, LOCK_SH | LOCK_NB), -1);
    QCOMPARE(errno, EWOULDBLOCK);
    Log.Close();
    QCOMPARE(::flock(Other, LOCK_SH | LOCK_NB), 0);
    ::close(Other);
#endif
}

void TLogFileTest::finishedLog_isItsOwnersToReadAndWrite() {
    // A user adds notes to a log in an editor, so the finished log must not be read-only.
    QTemporaryDir Directory;
    const std::string Path = Directory.filePath("log.txt").toStdString();
#ifdef Q_OS_WIN
    TLogFile Log;
    QVERIFY(Log.CreateNew(Path));
    WriteLogLine(Log, "  Line No. 1 = 9");
    Log.Close();
    const std::wstring Wide = QString::fromStdString(Path).toStdWString();
    const DWORD Attributes = GetFileAttributesW(Wide.c_str());
    QVERIFY(Attributes != INVALID_FILE_ATTRIBUTES);
    QCOMPARE(Attributes & FILE_ATTRIBUTE_READONLY, DWORD{0});
    // Asks for reading and writing with no sharing, which succeeds only if the closed log has left
    // no handle open.
    const HANDLE Editor = CreateFileW(Wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY2(Editor != INVALID_HANDLE_VALUE, qPrintable(QString::number(GetLastError())));
    CloseHandle(Editor);
#else
    // The mode asked for is masked by the process's umask: with 022, the usual one, the owner
    // keeps reading and writing.
    const mode_t Saved = ::umask(022);
    TLogFile Log;
    // The result is kept and checked only after the umask is restored: a failing QVERIFY returns
    // at once and would leave the changed umask to the tests that follow.
    const bool Created = Log.CreateNew(Path);
    ::umask(Saved);
    QVERIFY(Created);
    WriteLogLine(Log, "  Line No. 1 = 9");
    Log.Close();
    struct stat Status {};
    QCOMPARE(::stat(Path.c_str(), &Status), 0);
    // Looks only at the owner's two bits; what group and others may do is left open.
    QCOMPARE(Status.st_mode & (S_IRUSR | S_IWUSR), mode_t{S_IRUSR | S_IWUSR});
#endif
}

#ifndef Q_OS_WIN
void TLogFileTest::unprivilegedUser_getsTheSystemsAnswer_data() {
    QTest::addColumn<bool>("Writable"); // whether the user may write in the folder
    QTest::newRow("a folder without the right to write") << false;
    QTest::newRow("the finished log is the owner's to write") << true;
}

void TLogFileTest::unprivilegedUser_getsTheSystemsAnswer() {
    QFETCH(bool, Writable);
    QTemporaryDir Scratch;
    QVERIFY(Scratch.isValid());
    const auto Folder = UnprivilegedFolder(Scratch);
    // Without a folder the test ends here and checks nothing.
    if (!Folder) {
        return;
    }
    // Root passes the permission checks, so the read-only folder would not refuse it.
    QVERIFY(::geteuid() != 0);
    const QString Logs = *Folder + "/logs";
    QVERIFY(QDir().mkdir(Logs));
    if (!Writable) {
        // Without the write right no file can be created, while read and execute still let the
        // test list the folder below.
        QVERIFY(QFile::setPermissions(Logs, QFile::ReadOwner | QFile::ExeOwner));
    }
    TQuorvaneState State;
    State.QuorvanePath = Logs.toStdString();
    State.CreationDate = PressDay;
    // Six sums make a whole consultation. The 3 and the 0 are moving lines, so the log also gets
    // the changed hexagram.
    TScriptedDraws Draws(DrawsForSums({3, 1, 1, 2, 2, 0}));
    TMemoRecorder Memo;
    const auto Clock = [] { return PressClock; };
    const std::string LogPath = State.QuorvanePath + '/' + PressLogName;

    if (!Writable) {
        // Refused at once: no other name is tried, and nothing is cast.
        try {
            (void)TossCoins(State, Draws, Clock, QLocale::c(), Memo);
            QFAIL("the log file was created");
        } catch (const TInOutError& Error) {
            QCOMPARE(QString::fromUtf8(Error.what()),
                     CannotCreate(QString::fromStdString(LogPath), "Permission denied"));
        }
        QCOMPARE(State.PrintFile, LogPath);
        QVERIFY(!State.PFile->IsOpen());
        QCOMPARE(State.LineCounter, 1);
        QCOMPARE(Draws.Taken(), 0U);
        // System and AllEntries also list dangling links and special files, so the check covers
        // more than plain files.
        QCOMPARE(QDir(Logs).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        return;
    }
    // The sixth press completes the consultation and closes the log.
    for (int Press = 1; Press <= 6; ++Press) {
        (void)TossCoins(State, Draws, Clock, QLocale::c(), Memo);
    }
    QVERIFY(!State.PFile->IsOpen());
    // The owner opens the finished log for writing and adds a note at its end.
    const QByteArray Report = ReadFile(LogPath);
    // The report ends with a line end, so the added note starts on a line of its own.
    QVERIFY(Report.endsWith("\r\n"));
    QFile Editor(QString::fromStdString(LogPath));
    QVERIFY2(Editor.open(QIODevice::ReadWrite | QIODevice::Append),
             qPrintable(Editor.errorString()));
    QCOMPARE(Editor.write("my note\r\n"), qint64{9});
    Editor.close();
    QCOMPARE(ReadFile(LogPath), Report + "my note\r\n");
}

void TLogFileTest::realWriteFailure_isRaisedAtTheClose() {
    // A file size limit makes the system refuse the write for real ("File too large").
    QTemporaryDir Directory;
    const std::string Path = Directory.filePath("log.txt").toStdString();
    TLogFile Log;
    QVERIFY(Log.CreateNew(Path));
    // Each line is 23 bytes of text and 2 of line end, so 62 lines make 1550 bytes, far beyond the
    // 64 allowed below.
    for (int Line = 0; Line < 62; ++Line) {
        WriteLogLine(Log, "  ---------  Young yang");
    }

    rlimit Saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &Saved), 0);
    rlimit Small = Saved;
    // Only the soft limit is lowered. The hard limit stays, so a process without privileges can
    // raise the soft one again afterwards.
    Small.rlim_cur = 64;
    // The default action of SIGXFSZ ends the process; when it is ignored, the write fails with an
    // error that Close can report.
    const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &Small), 0);
    // The message is kept and compared only once the limit is back, since the limit covers every
    // file the process writes, the test's own output included.
    QString Message;
    try {
        Log.Close();
    } catch (const TInOutError& Error) {
        Message = QString::fromUtf8(Error.what());
    }
    ::setrlimit(RLIMIT_FSIZE, &Saved);
    std::signal(SIGXFSZ, OldHandler);

    QCOMPARE(Message, CannotWriteTo(QString::fromStdString(Path), "File too large"));
    // A Close that raises still leaves the log closed.
    QVERIFY(!Log.IsOpen());
}
#endif

void TLogFileTest::sync_writesTheLogOut_andKeepsItOpen() {
    QTemporaryDir Directory;
    const std::string Path = Directory.filePath("log.txt").toStdString();
    TLogFile Log;
    QVERIFY(Log.CreateNew(Path));
    WriteLogLine(Log, "  Line No. 1 = 9");
    Log.Sync();
    QCOMPARE(ReadHeldLog(Path), HeldLogSeenAs("  Line No. 1 = 9\r\n"));
    QVERIFY(Log.IsOpen());
    // An empty text writes just a line end, and writing carries on after the synced bytes: the
    // file ends in two CR LF pairs.
    WriteLogLine(Log, "");
    Log.Close();
    QCOMPARE(ReadFile(Path), QByteArray("  Line No. 1 = 9\r\n\r\n"));
}

#ifndef Q_OS_WIN
void TLogFileTest::sync_directoryGone_raisesWithItsPathAndReason() {
    // The log's directory is moved away while the log is open: the file's data is safe, but
    // the name it was given in that directory cannot be made so.
    QTemporaryDir Directory;
    const QString Logs = Directory.filePath("logs");
    const QString Moved = Directory.filePath("moved");
    QVERIFY(QDir().mkdir(Logs));
    TLogFile Log;
    QVERIFY(Log.CreateNew((Logs + "/log.txt").toStdString()));
    WriteLogLine(Log, "  ---------  Young yang");
    // Has to come after CreateNew, which needs the directory, and before Sync, which then looks
    // for it under its old path.
    QVERIFY(QDir().rename(Logs, Moved));

    QString Message;
    try {
        Log.Sync();
    } catch (const TInOutError& Error) {
        Message = QString::fromUtf8(Error.what());
    }
    // The message names the directory, not the log file, because the directory is what could not
    // be synced.
    QCOMPARE(Message, CannotWriteTo(Logs, "No such file or directory"));
    QVERIFY(Log.IsOpen());
    // Closing still works, since an open file does not depend on its path; the text is found under
    // the new directory name.
    Log.Close();
    QCOMPARE(ReadFile(Moved + "/log.txt"), QByteArray("  ---------  Young yang\r\n"));
}
#endif

// Supplies the program's main. The moc output is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QUORVANE_TEST_GUILESS_MAIN(TLogFileTest)
#include "tst_logfile.moc"
