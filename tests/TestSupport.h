// Small helpers shared by the test programs, and their one main (TestMain.h).
#pragma once

#include "divination/Consultation.h"
#include "ExpectedTexts.h"
#include "TestMain.h"

#include <QtTest>

#include <string>
#include <string_view>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

// Lets QCOMPARE print std::string values when they differ.
namespace QTest {
template <> inline char* toString(const std::string& Text) {
    return QTest::toString(QByteArray::fromStdString(Text));
}
} // namespace QTest

namespace quorvane::test {

// The program's own texts that the tests expect, typed here once from the design: the message
// of a log that could not be created, written or closed, with the path and the system's
// reason, and the error box that shows such a message.
inline QString CannotCreate(const QString& Path, const QString& Reason) {
    return QStringLiteral("Cannot create ") + Path + QStringLiteral(": ") + Reason;
}
inline QString CannotWriteTo(const QString& Path, const QString& Reason) {
    return QStringLiteral("Cannot write to ") + Path + QStringLiteral(": ") + Reason;
}
inline QString CannotClose(const QString& Path, const QString& Reason) {
    return QStringLiteral("Cannot close ") + Path + QStringLiteral(": ") + Reason;
}
inline QString ErrorBoxText(const QString& Message) {
    return Message + QStringLiteral("\n\nPress OK to ignore and risk data corruption.\n"
                                    "Press Cancel to kill the program.");
}

// What a test puts where the program would name its log, to see that it is left alone.
enum class TTaken {
    File,      // holding a text of its own
    Directory, // empty
    Link,      // a symbolic link, to a file or to nothing
#ifndef Q_OS_WIN
    Fifo, // a named pipe, which an open for writing would block on
#endif
};

// Puts Kind at Path: a file holding Text, a directory, a link to Target or a named pipe.
// Whether it could.
[[nodiscard]] inline bool Occupy(const QString& Path, TTaken Kind, const QString& Target = {},
                                 const QByteArray& Text = {}) {
    switch (Kind) {
    case TTaken::File: {
        QFile File(Path);
        return File.open(QIODevice::NewOnly) && File.write(Text) == Text.size();
    }
    case TTaken::Directory:
        return QDir().mkdir(Path);
    case TTaken::Link:
        return QFile::link(Target, Path);
#ifndef Q_OS_WIN
    case TTaken::Fifo:
        return ::mkfifo(QFile::encodeName(Path).constData(), 0644) == 0;
#endif
    }
    return false;
}

// Keeps every memo line, in order.
class TMemoRecorder final : public IMemoSink {
public:
    void AppendLine(std::string_view Text) override { Lines.emplace_back(Text); }
    std::vector<std::string> Lines;
};

// Hands out the given draws in order, and fails the test when they run out.
class TScriptedDraws final : public IUniformSource {
public:
    explicit TScriptedDraws(std::vector<double> Values) : Values(std::move(Values)) {}
    [[nodiscard]] double Draw() override {
        if (Next >= Values.size()) {
            qFatal("more draws taken than scripted (%zu)", Values.size());
        }
        return Values[Next++];
    }
    [[nodiscard]] std::size_t Taken() const { return Next; }

private:
    std::vector<double> Values;
    std::size_t Next = 0;
};

// Draws that cast the given coin sums, one line each (three coins per line).
inline std::vector<double> DrawsForSums(const std::vector<int>& Sums) {
    std::vector<double> Draws;
    for (const int Sum : Sums) {
        for (int Coin = 0; Coin < 3; ++Coin) {
            Draws.push_back(Coin < Sum ? 0.75 : 0.25);
        }
    }
    return Draws;
}

// Sets YinYang from a text of six characters, bottom line first.
inline void SetLines(TConsultationState& State, std::string_view BottomToTop) {
    for (int Position = 1; Position <= LinesPerHexagram; ++Position) {
        State.YinYang[Position] = BottomToTop[static_cast<std::size_t>(Position - 1)];
    }
}

} // namespace quorvane::test
