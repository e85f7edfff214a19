#include "report/Report.h"

#include "divination/Tables.h"

#include <initializer_list>
#include <string_view>

namespace quorvane {

namespace {

// A log line is the memo text behind two blanks; an empty memo line is two blanks.
constexpr std::string_view LogIndent = "  ";
constexpr std::string_view ClosingRule = "-------------------------------";

// Writes a run of lines: all to the memo, then all to the log. If a log write fails, the
// memo keeps the whole run.
void WriteRun(std::initializer_list<std::string_view> Lines, IMemoSink& Memo, ILogFile& Log) {
    for (const std::string_view Line : Lines) {
        Memo.AppendLine(Line);
    }
    for (const std::string_view Line : Lines) {
        WriteLogLine(Log, std::string(LogIndent).append(Line));
    }
}

// Draws the lines at the given positions, top first, each to the memo and then the log.
void WriteDrawings(const TConsultationState& State, TDisplay Display,
                   std::initializer_list<int> Positions, IMemoSink& Memo, ILogFile& Log) {
    for (const int Position : Positions) {
        if (const auto Drawing = LineDrawing(State.Line[Position], Display)) {
            WriteRun({*Drawing}, Memo, Log);
        }
    }
}

} // namespace

std::optional<std::string> LineDrawing(std::int32_t CoinSum, TDisplay Display) {
    if (CoinSum < 0 || CoinSum > 3) {
        return std::nullopt;
    }
    int Value = static_cast<int>(CoinSum) + 6;
    if (Display == TDisplay::Changed) {
        // A changed line is at rest: old yin has become young yang, old yang young yin.
        Value = (Value == 6) ? 7 : (Value == 9) ? 8 : Value;
    }
    return std::string(LineImage[Value]) + "  " + std::string(LineDesc[Value]);
}

void WriteLeadIn(const std::string& Date, const std::string& Time, IMemoSink& Memo, ILogFile& Log) {
    Memo.AppendLine("");
    Memo.AppendLine("");
    WriteLogLine(Log, "  I Ching consultation results for " + Date + " at " + Time);
    WriteLogLine(Log, LogIndent);
    WriteLogLine(Log, LogIndent);
}

void WriteHexagramBlock(const TConsultationState& State, TDisplay Display, IMemoSink& Memo,
                        ILogFile& Log) {
    const std::string Title =
        "Hexagram No. " + std::to_string(State.HexagramNum) + ": " + State.HexagramName;
    const std::string Upper = "Upper Trigram = " + State.UpperTrigram;
    const std::string Lower = "Lower Trigram = " + State.LowerTrigram;
    const std::string UpperNuclear = "Upper Nuclear Trigram = " + State.UpperNuclearTrigram;
    const std::string LowerNuclear = "Lower Nuclear Trigram = " + State.LowerNuclearTrigram;

    WriteRun({Title, "", Upper, "", Lower, ""}, Memo, Log);
    WriteDrawings(State, Display, {6, 5, 4}, Memo, Log);
    WriteRun({""}, Memo, Log);
    WriteDrawings(State, Display, {3, 2, 1}, Memo, Log);
    WriteRun({"", "", UpperNuclear, "", LowerNuclear, ""}, Memo, Log);
    WriteDrawings(State, Display, {5, 4, 3}, Memo, Log);
    WriteRun({""}, Memo, Log);
    WriteDrawings(State, Display, {4, 3, 2}, Memo, Log);
    WriteRun({"", ClosingRule, ""}, Memo, Log);
}

void WriteTransitionLine(std::int32_t Number, IMemoSink& Memo, ILogFile& Log) {
    WriteRun({"Hexagram No. " + std::to_string(Number) + " changes into:"}, Memo, Log);
}

} // namespace quorvane
