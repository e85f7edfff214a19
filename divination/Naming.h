// Naming the trigrams and the hexagram of the cast lines, and the changed hexagram.
#pragma once

#include "divination/Consultation.h"

namespace quorvane {

// Listed in the text box for every trigram that cannot be named.
inline constexpr std::string_view UnnamedTrigramLine = "I'm not feeling serene right now. . .";

// Names LowerTrigram from lines 1-3 and UpperTrigram from lines 4-6 of YinYang. A trigram
// whose bottom line is neither Yang nor Yin stays UnnamedTrigram and lists one
// UnnamedTrigramLine in Memo.
void Trigram(TConsultationState& State, IMemoSink& Memo);

// Names LowerNuclearTrigram from lines 2-4 and UpperNuclearTrigram from lines 3-5, as
// Trigram does.
void NuclearTrigram(TConsultationState& State, IMemoSink& Memo);

// Sets HexagramName from LowerTrigram and UpperTrigram; UnknownHexagram when either is not a
// trigram description.
void Hexagram(TConsultationState& State);

// Sets HexagramNum to the King Wen number of HexagramName; leaves it unchanged when the name
// is not a hexagram's.
void FindHexagramNum(TConsultationState& State);

// Turns every moving line into its opposite and names the result: HexagramNum 0, flip,
// Trigram, NuclearTrigram, Hexagram, FindHexagramNum. Line and ChangedLine are untouched.
void NameChangedHexagram(TConsultationState& State, IMemoSink& Memo);

} // namespace quorvane
