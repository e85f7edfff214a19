// One press of "Toss Coins": the log file at the first, a line each, the report at the sixth.
#pragma once

#include "report/QuorvaneState.h"

#include <QLocale>
#include <QTime>

#include <functional>

namespace quorvane {

// Names and creates the consultation's log file in QuorvanePath from CreationDate and
// FirstPressTime: QuorvaneLog_<ddMMMyyyy>_<hhmmss>.txt, or the first free of _2, _3, ...
// when that name is taken. Throws TInOutError when it cannot be created.
void MakeLogFile(TQuorvaneState& State, const QLocale& Locale);

enum class TPressOutcome {
    LineCast,  // a line was cast; the consultation goes on
    Completed, // the report is written and the log closed
};

// One press. The first of a consultation takes the time from CurrentTime and creates the
// log; each casts one line; the one that casts the sixth writes the whole report to Memo and
// the log, clears the line data and closes the log. A press after a completion that failed
// part way (LineCounter 7) casts nothing and writes the report of the cast lines afresh,
// into the emptied log. Any failure throws and leaves the state as far as it got.
TPressOutcome TossCoins(TQuorvaneState& State, IUniformSource& Draws,
                        const std::function<QTime()>& CurrentTime, const QLocale& Locale,
                        IMemoSink& Memo);

} // namespace quorvane
