// Test helpers for the report and the log: a log that fails at a chosen step, and a trace
// of memo and log writes in the order they happen.
#pragma once

#include "report/LogFile.h"
#include "TestSupport.h"

#include <QFile>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace quorvane::test {

// The order of memo lines and log steps, as "M <text>", "L <text>" and "E" (a line end).
using TTrace = std::vector<std::string>;

// A memo that also notes its lines in a trace.
class TTracedMemo final : public IMemoSink {
public:
    explicit TTracedMemo(TTrace& Trace) : Trace(Trace) {}
    void AppendLine(std::string_view Text) override {
        Lines.emplace_back(Text);
        Trace.push_back("M " + std::string(Text));
    }
    std::vector<std::string> Lines;

private:
    TTrace& Trace;
};

// The steps of a log as TFaultyLog counts them, by what they are: the creation, the text and
// the line end of log line n (counted from 1), and the sync and the close of a log of n lines.
inline constexpr int CreationStep = 1;
[[nodiscard]] constexpr int TextStep(int LogLine) {
    return 2 * LogLine;
}
[[nodiscard]] constexpr int LineEndStep(int LogLine) {
    return 2 * LogLine + 1;
}
[[nodiscard]] constexpr int SyncStep(int LogLines) {
    return LineEndStep(LogLines) + 1;
}
[[nodiscard]] constexpr int CloseStep(int LogLines) {
    return SyncStep(LogLines) + 1;
}

// The real log file, failing instead at one chosen step: 1 is the creation, then each text
// and each line end in turn, then the sync, the close last. Restarting an open file is not a
// step.
class TFaultyLog final : public ILogFile {
public:
    explicit TFaultyLog(TTrace* Trace = nullptr) : Trace(Trace) {}

    int FailAt = 0; // the step that fails; 0 for none
    int Steps = 0;  // the steps taken so far
    std::string Reason = "No space left on device";

    [[nodiscard]] bool CreateNew(const std::string& Path) override {
        LastPath = Path;
        if (Step()) {
            Fail(CannotCreate, Path);
        }
        return Inner.CreateNew(Path);
    }
    void WriteText(std::string_view Text) override {
        if (Trace != nullptr) {
            Trace->push_back("L " + std::string(Text));
        }
        if (Step()) {
            Fail(CannotWriteTo, LastPath);
        }
        Inner.WriteText(Text);
    }
    void WriteLineEnd() override {
        if (Trace != nullptr) {
            Trace->push_back("E");
        }
        if (Step()) {
            Fail(CannotWriteTo, LastPath);
        }
        Inner.WriteLineEnd();
    }
    void Restart() override { Inner.Restart(); }
    void Sync() override {
        if (Step()) {
            Fail(CannotWriteTo, LastPath);
        }
        Inner.Sync();
    }
    void Close() override {
        if (Step()) {
            Inner.Close();
            Fail(CannotClose, LastPath);
        }
        Inner.Close();
    }
    [[nodiscard]] bool IsOpen() const override { return Inner.IsOpen(); }

private:
    bool Step() { return ++Steps == FailAt; }
    // Raises the message Text makes for Path and the Reason, as the real log file would.
    [[noreturn]] void Fail(QString (*Text)(const QString&, const QString&),
                           const std::string& Path) const {
        throw TInOutError(
            Text(QString::fromStdString(Path), QString::fromStdString(Reason)).toStdString());
    }

    TLogFile Inner;
    TTrace* Trace;
    std::string LastPath;
};

inline QByteArray ReadFile(const QString& Path) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s", qPrintable(Path));
    }
    return File.readAll();
}

inline QByteArray ReadFile(const std::string& Path) {
    return ReadFile(QString::fromStdString(Path));
}

// What another program reads of a log the program still holds open: nothing where it cannot
// open it at all.
inline std::optional<QByteArray> ReadHeldLog(const QString& Path) {
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return File.readAll();
}
inline std::optional<QByteArray> ReadHeldLog(const std::string& Path) {
    return ReadHeldLog(QString::fromStdString(Path));
}

// What another program should read of a held log whose bytes so far are Bytes: Windows opens
// the log without sharing, so there it reads nothing; elsewhere the hold is an advisory lock.
inline std::optional<QByteArray> HeldLogSeenAs(const QByteArray& Bytes) {
#ifdef Q_OS_WIN
    Q_UNUSED(Bytes);
    return std::nullopt;
#else
    return Bytes;
#endif
}

// The memo lines of a fixture: one line each, every one ended by a line feed.
inline std::vector<std::string> FixtureLines(const QString& Path) {
    std::vector<std::string> Lines;
    const QByteArray Text = ReadFile(Path);
    for (QByteArray Line : Text.split('\n')) {
        Lines.push_back(Line.toStdString());
    }
    Lines.pop_back(); // after the last line feed
    return Lines;
}

} // namespace quorvane::test
