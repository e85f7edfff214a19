#include "divination/Naming.h"

#include "divination/Tables.h"

#include <optional>

namespace quorvane {

namespace {

// The trigram number of the lines Bottom, Middle, Top (positions in YinYang), or nothing
// when the bottom line is neither yang nor yin. The bottom line decides which character
// counts as a match higher up: under a yang bottom anything but Yang is yin, under a yin
// bottom anything but Yin is yang.
std::optional<int> TrigramNumber(const TConsultationState& State, int Bottom, int Middle, int Top) {
    const char B = State.YinYang[Bottom];
    const char M = State.YinYang[Middle];
    const char T = State.YinYang[Top];
    if (B == Yang) {
        if (M == Yang) {
            return T == Yang ? 1 : 8;
        }
        return T == Yang ? 7 : 3;
    }
    if (B == Yin) {
        if (M == Yin) {
            return T == Yin ? 2 : 5;
        }
        return T == Yin ? 4 : 6;
    }
    return std::nullopt;
}

void NameTrigram(const TConsultationState& State, int Bottom, std::string& Name, IMemoSink& Memo) {
    if (const auto Number = TrigramNumber(State, Bottom, Bottom + 1, Bottom + 2)) {
        Name = TrigramDesc[*Number];
    } else {
        Memo.AppendLine(UnnamedTrigramLine);
    }
}

// The number of the trigram whose description is Name, if any.
std::optional<int> TrigramIndex(const std::string& Name) {
    for (int Index = TrigramDesc.FirstIndex; Index <= TrigramDesc.LastIndex; ++Index) {
        if (Name == TrigramDesc[Index]) {
            return Index;
        }
    }
    return std::nullopt;
}

} // namespace

void Trigram(TConsultationState& State, IMemoSink& Memo) {
    State.LowerTrigram = UnnamedTrigram;
    State.UpperTrigram = UnnamedTrigram;
    NameTrigram(State, 1, State.LowerTrigram, Memo);
    NameTrigram(State, 4, State.UpperTrigram, Memo);
}

void NuclearTrigram(TConsultationState& State, IMemoSink& Memo) {
    State.LowerNuclearTrigram = UnnamedTrigram;
    State.UpperNuclearTrigram = UnnamedTrigram;
    NameTrigram(State, 2, State.LowerNuclearTrigram, Memo);
    NameTrigram(State, 3, State.UpperNuclearTrigram, Memo);
}

void Hexagram(TConsultationState& State) {
    // The lower name picks the row first; the upper name is only looked for in that row.
    const auto Lower = TrigramIndex(State.LowerTrigram);
    const auto Upper = Lower ? TrigramIndex(State.UpperTrigram) : std::nullopt;
    State.HexagramName =
        (Lower && Upper) ? HexagramDesc[KingWenNumber(*Lower, *Upper)] : UnknownHexagram;
}

void FindHexagramNum(TConsultationState& State) {
    // Every entry is compared; the names are distinct, so at most one matches.
    for (int Index = HexagramDesc.FirstIndex; Index <= HexagramDesc.LastIndex; ++Index) {
        if (State.HexagramName == HexagramDesc[Index]) {
            State.HexagramNum = Index;
        }
    }
}

void NameChangedHexagram(TConsultationState& State, IMemoSink& Memo) {
    State.HexagramNum = 0;
    for (int Position = 1; Position <= LinesPerHexagram; ++Position) {
        if (State.ChangedLine[Position] == Moving) {
            State.YinYang[Position] = State.YinYang[Position] == Yang ? Yin : Yang;
        }
    }
    Trigram(State, Memo);
    NuclearTrigram(State, Memo);
    Hexagram(State);
    FindHexagramNum(State);
}

} // namespace quorvane
