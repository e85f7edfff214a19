// Rows whose result rests on a user's rights, run by a user without privileges: root is never
// refused, and the tests run as root in CI. Run by root, such a row runs its own test program
// again, for that row alone, as a user of the tests' own (setpriv), in a folder that user
// owns; run by anyone else, it runs as it is. Linux only.
#pragma once

#include "TestPaths.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane::test {

// A user and group that no system gives out, and that owns nothing else.
inline constexpr uid_t UnprivilegedId = 64123;

// The folder the current row works in as an unprivileged user, with Scratch as its parent. As
// root, runs the row again as UnprivilegedId and gives nothing: that run's result is the row's
// (a failure or a skip is recorded here), and the caller returns at once.
[[nodiscard]] inline std::optional<QString> UnprivilegedFolder(const QTemporaryDir& Scratch) {
    static const char* const FolderVariable = "QUORVANE_UNPRIVILEGED_FOLDER";
    if (::geteuid() != 0) {
        const QString Given = qEnvironmentVariable(FolderVariable);
        return Given.isEmpty() ? Scratch.path() : Given;
    }
    const QString Setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (Setpriv.isEmpty()) {
        QTest::qSkip("setpriv is not installed: a row on rights cannot run as root", __FILE__,
                     __LINE__);
        return std::nullopt;
    }
    const auto Fail = [](const QString& Why) {
        QTest::qFail(qPrintable(Why), __FILE__, __LINE__);
        return std::nullopt;
    };
    // The user may not reach the build or the source tree (a clone in /root), so the program
    // and what it reads are copied into the folder.
    const QString Folder = Scratch.path();
    const QString Program = Folder + QStringLiteral("/test-program");
    if (!QFile::copy(QCoreApplication::applicationFilePath(), Program)) {
        return Fail(QStringLiteral("cannot copy the test program to ") + Program);
    }
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    // The sanitizers read a value in quotes (a path with a blank) or up to the next colon.
    const QRegularExpression Suppressions(QStringLiteral("suppressions=(?:'([^']*)'|([^:']+))"));
    const QString Leaks = Environment.value(QStringLiteral("LSAN_OPTIONS"));
    if (const auto Found = Suppressions.match(Leaks); Found.hasMatch()) {
        const QString Given = Found.hasCaptured(1) ? Found.captured(1) : Found.captured(2);
        const QString Copy = Folder + QStringLiteral("/lsan.supp");
        if (!QFile::copy(Given, Copy)) {
            return Fail(QStringLiteral("cannot copy ") + Given);
        }
        Environment.insert(QStringLiteral("LSAN_OPTIONS"),
                           QString(Leaks).replace(Found.capturedStart(0), Found.capturedLength(0),
                                                  QStringLiteral("suppressions='") + Copy + u'\''));
    }
    // The fixtures too, which the program reads (the log's name, the tables' texts).
    const QString Fixtures = Folder + QStringLiteral("/fixtures");
    QStringList Given{Folder, Program, Folder + QStringLiteral("/lsan.supp"), Fixtures};
    const QDir Source(FixturePath(QString()));
    if (!QDir().mkpath(Fixtures)) {
        return Fail(QStringLiteral("cannot make ") + Fixtures);
    }
    for (const QString& Name : Source.entryList(QDir::Files)) {
        if (!QFile::copy(Source.filePath(Name), Fixtures + u'/' + Name)) {
            return Fail(QStringLiteral("cannot copy ") + Source.filePath(Name));
        }
        Given.append(Fixtures + u'/' + Name);
    }
    Environment.insert(QString::fromLatin1(FixturesCopyVariable), Fixtures);
    const QByteArray NativeFolder = QFile::encodeName(Folder);
    for (const QString& Path : Given) {
        const QByteArray Native = QFile::encodeName(Path);
        if (QFile::exists(Path) &&
            ::chown(Native.constData(), UnprivilegedId, UnprivilegedId) != 0) {
            return Fail(QStringLiteral("cannot give ") + Path + QStringLiteral(" to the user"));
        }
    }
    Environment.insert(QString::fromLatin1(FolderVariable), Folder);
    Environment.insert(QStringLiteral("HOME"), Folder);
    Environment.insert(QStringLiteral("TMPDIR"), Folder);
    Environment.remove(QStringLiteral("XDG_RUNTIME_DIR")); // root's, which the user may not use

    QString Row = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag() != nullptr) {
        Row += u':' + QString::fromLatin1(QTest::currentDataTag());
    }
    const QString Id = QString::number(UnprivilegedId);
    QProcess Run;
    Run.setProcessEnvironment(Environment);
    Run.setWorkingDirectory(Folder);
    Run.setProcessChannelMode(QProcess::MergedChannels);
    Run.start(Setpriv, {"--reuid=" + Id, "--regid=" + Id, QStringLiteral("--clear-groups"),
                        QStringLiteral("--"), Program, Row});
    // A loop in the program would never end the run: it is stopped and fails the row.
    constexpr int Deadline = 60'000;
    const bool Ended = Run.waitForFinished(Deadline);
    if (!Ended) {
        Run.kill();
        Run.waitForFinished(5'000);
    }
    const QString Output = QString::fromLocal8Bit(Run.readAll());
    if (!Ended) {
        return Fail("the unprivileged run did not end within 60 s:\n" + Output);
    }
    if (Run.exitStatus() != QProcess::NormalExit || Run.exitCode() != 0) {
        return Fail(
            QStringLiteral("the unprivileged run failed (exit code %1):\n").arg(Run.exitCode()) +
            Output);
    }
    // The row must have run and passed there: a selection that matched nothing passes too.
    const QString Passed =
        QStringLiteral("PASS   : ") + QStringLiteral("\\w+::") +
        QRegularExpression::escape(QString::fromLatin1(QTest::currentTestFunction())) +
        QStringLiteral("\\(") +
        QRegularExpression::escape(
            QString::fromLatin1(QTest::currentDataTag() ? QTest::currentDataTag() : "")) +
        QStringLiteral("\\)");
    if (!QRegularExpression(Passed).match(Output).hasMatch()) {
        return Fail("the unprivileged run did not run the row:\n" + Output);
    }
    return std::nullopt;
}

} // namespace quorvane::test
