// The state of one consultation, and the casting of its lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane {

inline constexpr int LinesPerHexagram = 6;

// Six values addressed by line position 1 (bottom, cast first) to 6 (top); any other
// position is refused.
template <typename T> class TSixLines {
public:
    constexpr explicit TSixLines(T Value) { Values.fill(Value); }

    // The value at Position; throws std::out_of_range outside 1..6.
    [[nodiscard]] constexpr T& operator[](int Position) { return Values[Slot(Position)]; }
    [[nodiscard]] constexpr const T& operator[](int Position) const {
        return Values[Slot(Position)];
    }
    constexpr void Fill(T Value) { Values.fill(Value); }
    friend constexpr bool operator==(const TSixLines&, const TSixLines&) = default;

private:
    static constexpr std::size_t Slot(int Position) {
        if (Position < 1 || Position > LinesPerHexagram) {
            throw std::out_of_range("line position " + std::to_string(Position) + " outside 1..6");
        }
        return static_cast<std::size_t>(Position - 1);
    }
    std::array<T, LinesPerHexagram> Values{};
};

// Line encodings.
inline constexpr std::int32_t NotCast = -1; // in Line: no coin sum yet
inline constexpr char Yang = 'A';
inline constexpr char Yin = 'I';
inline constexpr char Empty = ' ';  // in YinYang: not cast
inline constexpr char Moving = 'Y'; // in ChangedLine
inline constexpr char AtRest = 'N';

// The text left in a trigram name that could not be identified, and in the hexagram name
// when no hexagram matches.
inline constexpr std::string_view UnnamedTrigram = " ";
inline constexpr std::string_view UnknownHexagram = "Oops!!!";

// Everything the divination steps read and write for one consultation.
struct TConsultationState {
    TSixLines<std::int32_t> Line{NotCast}; // coin sum 0..3 per line, NotCast before
    TSixLines<char> YinYang{Empty};        // Yang, Yin or Empty
    TSixLines<char> ChangedLine{'\0'};     // Moving or AtRest once cast
    std::int32_t LineCounter = 1;          // next position to cast; 7 when all six are cast
    bool Change = false;                   // the cast hexagram has a moving line
    std::int32_t HexagramNum = 0;          // King Wen number of HexagramName, 0 for none
    std::string HexagramName;
    std::string LowerTrigram;
    std::string UpperTrigram;
    std::string LowerNuclearTrigram;
    std::string UpperNuclearTrigram;
};

// Where the text-box lines go, one whole line at a time, in order.
class IMemoSink {
public:
    virtual void AppendLine(std::string_view Text) = 0;

protected:
    ~IMemoSink() = default;
};

// Uniform pseudo-random values in [0, 1), one per coin.
class IUniformSource {
public:
    [[nodiscard]] virtual double Draw() = 0;

protected:
    ~IUniformSource() = default;
};

// The program's source of draws: seeded once, when it is made.
class TSeededSource final : public IUniformSource {
public:
    // Seeded from the milliseconds of the system's monotonic clock.
    TSeededSource();
    explicit TSeededSource(std::uint64_t Seed);
    [[nodiscard]] double Draw() override;

private:
    std::mt19937_64 Engine;
    std::uniform_real_distribution<double> Uniform{0.0, 1.0};
};

// Empties the line data for the next consultation: LineCounter 1, every line not cast.
// ChangedLine, Change, HexagramNum and the names stay as they are.
void ClearData(TConsultationState& State);

// Tosses three coins from Draws (a coin is 1 when its draw exceeds one half), records the
// line at position LineCounter, lists its toss line in Memo and moves LineCounter on.
// Requires LineCounter in 1..6.
void CastLine(TConsultationState& State, IUniformSource& Draws, IMemoSink& Memo);

// Sets YinYang back to the lines as cast, undoing a flip of the moving lines.
void RestoreCastLines(TConsultationState& State);

} // namespace quorvane
