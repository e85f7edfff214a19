// Small helpers shared by the test programs.
#pragma once

#include "divination/Consultation.h"

#include <QtTest>

#include <string>
#include <string_view>
#include <vector>

// Lets QCOMPARE print std::string values when they differ.
namespace QTest {
template <> inline char* toString(const std::string& Text) {
    return QTest::toString(QByteArray::fromStdString(Text));
}
} // namespace QTest

namespace quorvane::test {

// The exit code by which a test program that passed tells CTest that it skipped rows it could
// not run here (SKIP_RETURN_CODE in tests/CMakeLists.txt). A Qt Test program otherwise exits
// with its number of failures, at most 127 (QTest::qRun in qtbase's
// src/testlib/qtestcase.cpp, Qt 6.4: "return qMin(QTestLog::failCount(), 127);"), so a code
// above 127 is one that no count of failures can give: with 77, a program with exactly 77
// failed rows was reported as skipped. A program killed by a signal has no exit code at all.
inline constexpr int SkippedExitCode = 200;
static_assert(SkippedExitCode > 127 && SkippedExitCode < 256);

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
