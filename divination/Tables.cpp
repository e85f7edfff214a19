/*
 * Supplies the oracle's fixed texts and the grid that turns two trigram numbers into a King Wen
 * number. An entry's number is its place in the list plus the table's first index, so moving one
 * entry renumbers others. Naming.cpp stores a trigram's text in the state and later searches for
 * that text to get the number back, and does the same with hexagrams, so the texts in those two
 * tables must stay distinct.
 */
#include "divination/Tables.h"

namespace quorvane {

// The texts are UTF-8: "ê" and "ü" are two bytes each.

const TIndexedTable<6, 4> LineDesc{{
    "Old yin",
    "Young yang",
    "Young yin",
    "Old yang",
}};

// Runs parallel to LineDesc and must keep its order: index 9 gives "Old yang" there and
// "---(-)---" here.
const TIndexedTable<6, 4> LineImage{{
    "--- X ---",
    "---------",
    "---   ---",
    "---(-)---",
}};

// The order must agree with the numbers TrigramNumber returns and with KingWenGrid: yang, yin, yin
// from the bottom up gives 3, the Chên entry.
const TIndexedTable<1, 8> TrigramDesc{{
    "Ch'ien, the Creative (Strong, Heaven, Father)",
    "K'un, the Receptive (Devoted, Earth, Mother)",
    "Chên, the Arousing (Movement, Thunder/Wood, Eldest Son)",
    "K'an, the Abysmal (Danger, Water/Clouds, Middle Son)",
    "Kên, Keeping Still (Standstill, Mountain, Youngest Son)",
    "Sun, the Gentle (Penetration, Wind/Wood, Eldest Daughter)",
    "Li, the Clinging (Light-giving/Conditioned, Sun/Lightning/Fire, Middle Daughter)",
    "Tui, the Joyous (Pleasure, Lake, Youngest Daughter)",
}};

// Some names open alike, such as entries 8 and 22 with "Pi", so only the whole text tells them
// apart in FindHexagramNum.
const TIndexedTable<1, 64> HexagramDesc{{
    "Ch'ien, The Creative",
    "K'un, The Receptive",
    "Chun, Difficulty at the Beginning",
    "Mêng, Youthful Folly",
    "Hsü, Waiting (Nourishment)",
    "Sung, Conflict",
    "Shih, The Army",
    "Pi, Holding Together [Union]",
    "Hsiao Ch'u, The Taming Power of the Small",
    "Lü, Treading [Conduct]",
    "T'ai, Peace",
    "P'i, Standstill [Stagnation]",
    "T'ung Jên, Fellowship with Men",
    "Ta Yu, Possession in Great Measure",
    "Ch'ien, Modesty",
    "Yü, Enthusiasm",
    "Sui, Following",
    "Ku, Work on What Has Been Spoiled [Decay]",
    "Lin, Approach",
    "Kuan, Contemplation (View)",
    "Shih Ho, Biting Through",
    "Pi, Grace",
    "Po, Splitting Apart",
    "Fu, Return (The Turning Point)",
    "Wu Wang, Innocence (The Unexpected)",
    "Ta Ch'u, The Taming Power of the Great",
    "I, The Corners of the Mouth (Providing Nourishment)",
    "Ta Kuo, Preponderance of the Great",
    "K'an, The Abysmal (Water)",
    "Li, The Clinging, Fire",
    "Hsien, Influence (Wooing)",
    "Hêng, Duration",
    "Tun, Retreat",
    "Ta Chuang, The Power of the Great",
    "Chin, Progress",
    "Ming I, Darkening of the Light",
    "Chia Jên, The Family [The Clan]",
    "K'uei, Opposition",
    "Chien, Obstruction",
    "Hsieh, Deliverance",
    "Sun, Decrease",
    "I, Increase",
    "Kuai, Break-through (Resoluteness)",
    "Kou, Coming to Meet",
    "Ts'ui, Gathering Together [Massing]",
    "Shêng, Pushing Upward",
    "K'un, Oppression (Exhaustion)",
    "Ching, The Wall",
    "Ko, Revolution (Molting)",
    "Ting, The Cauldron",
    "Chên, The Arousing (Shock, Thunder)",
    "Kên, Keeping Still, Mountain",
    "Chien, Development (Gradual Progress)",
    "Kuei Mei, The Marrying Maiden",
    "Fêng, Abundance [Fullness]",
    "Lü, The Wanderer",
    "Sun, The Gentle (Penetrating, Wind)",
    "Tui, The Joyous, Lake",
    "Huan, Dispersion [Dissolution]",
    "Chieh, Limitation",
    "Chung Fu, Inner Truth",
    "Hsiao Kuo, Preponderance of the Small",
    "Chi Chi, After Completion",
    "Wei Chi, Before Completion",
}};

namespace {

// Rows: lower trigram 1..8; columns: upper trigram 1..8 (Ch'ien, K'un, Chên, K'an, Kên,
// Sun, Li, Tui).
constexpr std::array<std::array<int, 8>, 8> KingWenGrid{{
    {1, 11, 34, 5, 26, 9, 14, 43},
    {12, 2, 16, 8, 23, 20, 35, 45},
    {25, 24, 51, 3, 27, 42, 21, 17},
    {6, 7, 40, 29, 4, 59, 64, 47},
    {33, 15, 62, 39, 52, 53, 56, 31},
    {44, 46, 32, 48, 18, 57, 50, 28},
    {13, 36, 55, 63, 22, 37, 30, 49},
    {10, 19, 54, 60, 41, 61, 38, 58},
}};

} // namespace

int KingWenNumber(int Lower, int Upper) {
    // Must come before the casts below: 0 - 1 would become a huge unsigned index, and the array's
    // operator[] need not check it.
    if (Lower < 1 || Lower > 8 || Upper < 1 || Upper > 8) {
        throw std::out_of_range("trigram numbers " + std::to_string(Lower) + ", " +
                                std::to_string(Upper) + " outside 1..8");
    }
    // Lower picks the row: Lower 3 and Upper 4 read row 2, column 3, giving 3; swapped, they give
    // 40.
    return KingWenGrid[static_cast<std::size_t>(Lower - 1)][static_cast<std::size_t>(Upper - 1)];
}

} // namespace quorvane
