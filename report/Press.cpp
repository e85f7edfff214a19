#include "report/Press.h"

#include "divination/Naming.h"
#include "report/DateTimeTexts.h"
#include "report/Report.h"

namespace quorvane {

namespace {

bool AnyLineMoves(const TConsultationState& State) {
    for (int Position = 1; Position <= LinesPerHexagram; ++Position) {
        if (State.ChangedLine[Position] == Moving) {
            return true;
        }
    }
    return false;
}

void Complete(TQuorvaneState& State, IMemoSink& Memo) {
    ILogFile& Log = *State.PFile;
    Trigram(State, Memo);
    NuclearTrigram(State, Memo);
    Hexagram(State);
    State.Change = AnyLineMoves(State);
    FindHexagramNum(State);
    WriteLeadIn(State.QuorvaneDate3, State.QuorvaneTime, Memo, Log);
    WriteHexagramBlock(State, TDisplay::Cast, Memo, Log);
    if (State.Change) {
        WriteTransitionLine(State.HexagramNum, Memo, Log);
        NameChangedHexagram(State, Memo);
        WriteHexagramBlock(State, TDisplay::Changed, Memo, Log);
    }
    // The report is written out and put on the device while the lines are still there: a
    // write or sync that fails for real (a full disk, a failing device) then leaves the
    // consultation at LineCounter 7, to write the whole report again at the next press, as a
    // failed write does anywhere in the report. Without the sync, a crash of the machine soon
    // after could lose a log that the window showed as complete.
    Log.Sync();
    ClearData(State);
    Log.Close();
}

} // namespace

void MakeLogFile(TQuorvaneState& State, const QLocale& Locale) {
    State.QuorvaneDate2 = FileDateText(State.CreationDate, Locale);
    State.QuorvaneDate3 = HeaderDateText(State.CreationDate, Locale);
    State.QuorvaneTime2 = FileTimeText(State.FirstPressTime);
    const std::string Stem =
        State.QuorvanePath + "/QuorvaneLog_" + State.QuorvaneDate2 + "_" + State.QuorvaneTime2;
    // An existing file of the name is never touched: the next free number is taken instead.
    for (int Copy = 1;; ++Copy) {
        State.PrintFile = Stem + (Copy == 1 ? "" : "_" + std::to_string(Copy)) + ".txt";
        if (State.PFile->CreateNew(State.PrintFile)) {
            return;
        }
    }
}

TPressOutcome TossCoins(TQuorvaneState& State, IUniformSource& Draws,
                        const std::function<QTime()>& CurrentTime, const QLocale& Locale,
                        IMemoSink& Memo) {
    State.HexagramNum = 0;
    if (State.LineCounter == 1) {
        State.FirstPressTime = CurrentTime();
        State.QuorvaneTime = LongTimeText(State.FirstPressTime, Locale);
        MakeLogFile(State, Locale);
    }
    if (State.LineCounter <= LinesPerHexagram) {
        CastLine(State, Draws, Memo);
    } else {
        // An earlier completion stopped at a failed write: start its report over, from the
        // lines as cast (the moving lines may already be flipped) into an emptied log.
        RestoreCastLines(State);
        State.PFile->Restart();
    }
    if (State.LineCounter <= LinesPerHexagram) {
        return TPressOutcome::LineCast;
    }
    Complete(State, Memo);
    return TPressOutcome::Completed;
}

} // namespace quorvane
