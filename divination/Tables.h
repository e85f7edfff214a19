// The fixed texts of the oracle: line, trigram and hexagram tables, and the King Wen grid.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane {

// A constant table addressed by its traditional numbers First..Last (line values 6..9,
// trigram numbers 1..8, King Wen numbers 1..64); any other index is refused.
template <int First, std::size_t Count> class TIndexedTable {
public:
    static constexpr int FirstIndex = First;
    static constexpr int LastIndex = First + static_cast<int>(Count) - 1;

    constexpr explicit TIndexedTable(const std::array<std::string_view, Count>& Entries)
        : Entries(Entries) {}

    // The entry at Index; throws std::out_of_range outside FirstIndex..LastIndex.
    [[nodiscard]] constexpr std::string_view operator[](int Index) const {
        if (Index < FirstIndex || Index > LastIndex) {
            throw std::out_of_range("table index " + std::to_string(Index) + " outside " +
                                    std::to_string(FirstIndex) + ".." + std::to_string(LastIndex));
        }
        return Entries[static_cast<std::size_t>(Index - FirstIndex)];
    }

private:
    std::array<std::string_view, Count> Entries;
};

// Indexed by line value: 6 old yin, 7 young yang, 8 young yin, 9 old yang.
extern const TIndexedTable<6, 4> LineDesc;
extern const TIndexedTable<6, 4> LineImage;
// Indexed by trigram number 1..8.
extern const TIndexedTable<1, 8> TrigramDesc;
// Indexed by King Wen number 1..64.
extern const TIndexedTable<1, 64> HexagramDesc;

// The King Wen number of the hexagram with lower trigram Lower and upper trigram Upper
// (trigram numbers 1..8); throws std::out_of_range for other numbers.
[[nodiscard]] int KingWenNumber(int Lower, int Upper);

} // namespace quorvane
