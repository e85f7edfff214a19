#include "TestMain.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace quorvane::test {
namespace {

// Qt Test's output formats, each also an option of its own ("-xml").
constexpr std::array<QStringView, 7> Formats = {u"txt",      u"csv",      u"junitxml", u"xml",
                                                u"lightxml", u"teamcity", u"tap"};

// The arguments, with Record added as an output in Qt Test's XML. Qt Test writes every output
// given as "-o FILE,FORMAT", but an output given the older way ("-o FILE", "-xml") only while
// it is the only one: such an output, and standard output in text when none is given, are
// given the newer way too.
QStringList WithRecord(int argc, char** argv, const QString& Record) {
    QStringList Arguments{QString::fromLocal8Bit(argv[0])};
    QString File = QStringLiteral("-");
    QString Format = QStringLiteral("txt");
    bool Older = false;
    bool Newer = false;
    for (int Index = 1; Index < argc; ++Index) {
        const QString Argument = QString::fromLocal8Bit(argv[Index]);
        if (Argument == u"-o" && Index + 1 < argc) {
            const QString Value = QString::fromLocal8Bit(argv[++Index]);
            if (Value.contains(u',')) {
                Newer = true;
                Arguments << Argument << Value;
            } else {
                Older = true;
                File = Value;
            }
        } else if (Argument.startsWith(u'-') &&
                   std::ranges::find(Formats, QStringView(Argument).mid(1)) != Formats.end()) {
            Older = true;
            Format = Argument.mid(1);
        } else {
            Arguments << Argument;
        }
    }
    if (Older || !Newer) {
        Arguments << QStringLiteral("-o") << File + u',' + Format;
    }
    return Arguments << QStringLiteral("-o") << Record + QStringLiteral(",xml");
}

// The reason given for each skipped row in Qt Test's XML output ("" for none), or nothing
// when it cannot be read.
std::optional<QStringList> SkipReasons(const QString& Record) {
    QFile File(Record);
    if (!File.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QXmlStreamReader Reader(&File);
    QStringList Reasons;
    bool InSkip = false;
    while (!Reader.atEnd()) {
        Reader.readNext();
        if (Reader.isStartElement() && Reader.name() == u"Incident") {
            InSkip = Reader.attributes().value(QStringLiteral("type")) == u"skip";
            if (InSkip) {
                Reasons << QString();
            }
        } else if (Reader.isEndElement() && Reader.name() == u"Incident") {
            InSkip = false;
        } else if (InSkip && Reader.isStartElement() && Reader.name() == u"Description") {
            Reasons.last() = Reader.readElementText().simplified();
        }
    }
    if (Reader.hasError()) {
        return std::nullopt;
    }
    return Reasons;
}

} // namespace

int RunTests(QObject& Test, int argc, char** argv) {
    const QTemporaryDir Scratch;
    if (!Scratch.isValid()) {
        std::printf("FAIL!  : no folder for Qt Test's record of the run: %s\n",
                    qPrintable(Scratch.errorString()));
        return 1;
    }
    const QString Record = Scratch.filePath(QStringLiteral("results.xml"));
    const int Failures = QTest::qExec(&Test, WithRecord(argc, argv, Record));
    if (Failures != 0) {
        return Failures;
    }
    const std::optional<QStringList> Reasons = SkipReasons(Record);
    if (!Reasons) {
        std::printf("FAIL!  : Qt Test's record of the run, %s, cannot be read\n",
                    qPrintable(Record));
        return 1;
    }
    if (Reasons->isEmpty()) {
        return 0;
    }
    QStringList Said;
    for (const QString& Reason : *Reasons) {
        if (!Reason.isEmpty() && !Said.contains(Reason)) {
            Said << Reason;
            std::printf("SKIPPED: %s\n", qPrintable(Reason));
        }
    }
    std::fflush(stdout);
    return SkippedExitCode;
}

} // namespace quorvane::test
