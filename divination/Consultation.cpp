/*
 * Casts a hexagram line by line from random draws into a state the caller owns. ClearData sets the
 * counter to the first line; each CastLine fills the position it names, reports it to the memo and
 * steps it on. RestoreCastLines rebuilds the yin and yang marks from the coin sums alone.
 */
#include "divination/Consultation.h"

#include "divination/Tables.h"

#include <chrono>

namespace quorvane {

namespace {

std::uint64_t TickMilliseconds() {
    const auto Since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Since).count());
}

// Line value (6..9) of a coin sum (0..3).
int LineValue(std::int32_t CoinSum) {
    return static_cast<int>(CoinSum) + 6;
}

int TossCoin(IUniformSource& Draws) {
    // A draw of exactly 0.5 counts as tails.
    return Draws.Draw() > 0.5 ? 1 : 0;
}

// An odd number of heads is a yang line.
char YinYangOf(std::int32_t CoinSum) {
    return CoinSum % 2 == 1 ? Yang : Yin;
}

} // namespace

TSeededSource::TSeededSource() : TSeededSource(TickMilliseconds()) {
}

TSeededSource::TSeededSource(std::uint64_t Seed) : Engine(Seed) {
}

double TSeededSource::Draw() {
    return Uniform(Engine);
}

void ClearData(TConsultationState& State) {
    State.LineCounter = 1;
    State.Line.Fill(NotCast);
    State.YinYang.Fill(Empty);
}

// LineCounter must lie in 1..LinesPerHexagram on entry; after the last line it stands one past
// that range.
void CastLine(TConsultationState& State, IUniformSource& Draws, IMemoSink& Memo) {
    const int Position = State.LineCounter;
    // The coins are tossed one after another, so the draws are taken in this order.
    const int Coin1 = TossCoin(Draws);
    const int Coin2 = TossCoin(Draws);
    const int Coin3 = TossCoin(Draws);
    const std::int32_t CoinSum = Coin1 + Coin2 + Coin3;

    State.Line[Position] = CoinSum;
    State.YinYang[Position] = YinYangOf(CoinSum);
    // Three coins alike make a moving line: sum 3 has value 9 and is yang, sum 0 has value 6 and
    // is yin.
    State.ChangedLine[Position] = (CoinSum == 0 || CoinSum == 3) ? Moving : AtRest;
    Memo.AppendLine("Line No. " + std::to_string(Position) + " = " +
                    std::string(LineDesc[LineValue(CoinSum)]));
    ++State.LineCounter;
}

void RestoreCastLines(TConsultationState& State) {
    for (int Position = 1; Position <= LinesPerHexagram; ++Position) {
        const std::int32_t CoinSum = State.Line[Position];
        // NotCast marks a line without a coin sum, so it is tested before parity is taken.
        State.YinYang[Position] = CoinSum == NotCast ? Empty : YinYangOf(CoinSum);
    }
}

} // namespace quorvane
