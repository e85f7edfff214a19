// Writes what the reference model expects of consultations, for the tests of the real program:
//
//     reference-report OUTPUT SUMS...
//
// Each SUMS is a cast's six coin sums 0..3, bottom line first ("311220"). OUTPUT gets a JSON
// array with one object for each, in order: "sums", "memo" (the lines the results box gains,
// the toss lines first) and "log" (the log file's text after its header line, line breaks
// and all). The header names the date and time, which the test works out itself. Written to
// a file, since under Wine a pipe would be held open by Wine's services.
#include "ReferenceReport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <iostream>
#include <span>
#include <string>
#include <vector>

namespace {

namespace reference = quorvane::test::reference;

QJsonArray Strings(const std::vector<std::string>& Lines) {
    QJsonArray Array;
    for (const std::string& Line : Lines) {
        Array.append(QString::fromStdString(Line));
    }
    return Array;
}

bool ReadSums(const QString& Text, reference::TSums& Sums) {
    if (static_cast<std::size_t>(Text.size()) != Sums.size()) {
        return false;
    }
    for (std::size_t Position = 0; Position < Sums.size(); ++Position) {
        const QChar Digit = Text[static_cast<qsizetype>(Position)];
        if (Digit < u'0' || Digit > u'3') {
            return false;
        }
        Sums[Position] = Digit.unicode() - u'0';
    }
    return true;
}

int Run(const QStringList& Arguments) {
    if (Arguments.size() < 3) {
        std::cerr << "usage: reference-report OUTPUT SUMS...\n";
        return 2;
    }
    QJsonArray Reports;
    for (const QString& Text : Arguments.mid(2)) {
        reference::TSums Sums{};
        if (!ReadSums(Text, Sums)) {
            std::cerr << "reference-report: " << Text.toStdString() << ": not six coin sums 0..3\n";
            return 2;
        }
        const std::vector<reference::TRun> Runs = reference::ReportRuns(Sums, "DATE", "TIME");
        const QByteArray Log = reference::LogBytes(Runs);
        const QByteArray AfterHeader = Log.mid(Log.indexOf("\r\n") + 2);
        Reports.append(QJsonObject{{"sums", Text},
                                   {"memo", Strings(reference::MemoLines(Runs))},
                                   {"log", QString::fromUtf8(AfterHeader)}});
    }
    QFile Output(Arguments[1]);
    const QByteArray Json = QJsonDocument(Reports).toJson(QJsonDocument::Compact);
    if (!Output.open(QIODevice::WriteOnly) || Output.write(Json) != Json.size() ||
        !Output.flush()) {
        std::cerr << "reference-report: cannot write " << Arguments[1].toStdString() << '\n';
        return 1;
    }
    return 0;
}

} // namespace

// On Windows the arguments come as UTF-16 (-municode): a main's ANSI arguments would hold
// only what the ANSI code page can spell of a path, and "?" for the rest.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    QStringList Arguments;
    for (wchar_t* Argument : std::span<wchar_t*>(argv, static_cast<std::size_t>(argc))) {
        Arguments.append(QString::fromWCharArray(Argument));
    }
    return Run(Arguments);
}
#else
int main(int argc, char** argv) {
    QStringList Arguments;
    for (const char* Argument : std::span<char*>(argv, static_cast<std::size_t>(argc))) {
        Arguments.append(QString::fromLocal8Bit(Argument));
    }
    return Run(Arguments);
}
#endif
