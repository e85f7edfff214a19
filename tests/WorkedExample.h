// The worked example that the fixtures hold: its coins, the time of its first press, the name
// of its log, and its memo and log as the fixtures give them.
#pragma once

#include "ExpectedTexts.h"
#include "ReferenceReport.h"
#include "ReportSupport.h"
#include "TestPaths.h"

#include <QDateTime>
#include <QString>

#include <string>
#include <vector>

namespace quorvane::test {

// Two moving lines, hexagram 11 changing into 18, first press on 5 March 2012 at 14:03:27.
inline constexpr reference::TSums ExampleSums{3, 1, 1, 2, 2, 0};
// A consultation that the worked example's tests follow with: no line moves, hexagram 63.
inline constexpr reference::TSums NoMovingLine{1, 2, 1, 2, 1, 2};
inline const QDateTime ExampleTime{QDate(2012, 3, 5), QTime(14, 3, 27)};
// How the header line writes the date and the time, in English.
inline const std::string ExampleHeaderDate = "05 Mar 2012";
inline const std::string ExampleHeaderTime = "14:03:27";
// The date as the log's name writes it, and that name.
inline const QString ExampleNameDate = QStringLiteral("05Mar2012");
inline const QString ExampleLogName = LogName(ExampleNameDate, QStringLiteral("140327"));

inline QByteArray ExampleLogBytes() {
    return ReadFile(FixturePath(QStringLiteral("worked-example-log.txt")));
}

// The memo lines, the six toss lines first.
inline std::vector<std::string> ExampleMemoLines() {
    return FixtureLines(FixturePath(QStringLiteral("worked-example-memo.txt")));
}

// The memo as the text box shows it.
inline QString ExampleMemoText() {
    return reference::MemoText(ExampleMemoLines());
}

// The memo of the report alone, without the six toss lines: what a retried completion adds.
inline QString ExampleReportText() {
    const auto Lines = ExampleMemoLines();
    return reference::MemoText({Lines.begin() + 6, Lines.end()});
}

} // namespace quorvane::test
