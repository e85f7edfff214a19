// The consultation report: the same lines to the text box and to the log, in their order.
#pragma once

#include "divination/Consultation.h"
#include "report/LogFile.h"

#include <optional>
#include <string>

namespace quorvane {

// Which lines a hexagram block draws: as cast, with the moving lines marked, or as changed,
// with every line at rest.
enum class TDisplay { Cast, Changed };

// The drawing of a line with coin sum CoinSum, or nothing for a value outside 0..3.
[[nodiscard]] std::optional<std::string> LineDrawing(std::int32_t CoinSum, TDisplay Display);

// The lead-in before the cast block: two empty memo lines; the header line naming Date and
// Time and two blank lines to the log.
void WriteLeadIn(const std::string& Date, const std::string& Time, IMemoSink& Memo, ILogFile& Log);

// The 29 lines of one hexagram: number and name, trigrams, drawing, nuclear trigrams and
// their drawing, closing rule.
void WriteHexagramBlock(const TConsultationState& State, TDisplay Display, IMemoSink& Memo,
                        ILogFile& Log);

// "Hexagram No. <Number> changes into:", between the cast and the changed block.
void WriteTransitionLine(std::int32_t Number, IMemoSink& Memo, ILogFile& Log);

} // namespace quorvane
