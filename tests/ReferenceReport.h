// An independent statement of what a consultation produces, for checking the program against:
// the hexagrams as line patterns in King Wen order, the trigrams by their lines, and the
// report's lines in the order they reach the memo and the log. The names and line pictures are
// the texts typed into the fixture tables.txt; every number and every line is worked out here.
#pragma once

#include "TableTexts.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::test::reference {

// What naming leaves when a trigram or a hexagram cannot be named, and the line the memo gets
// for each trigram that cannot be named.
inline const std::string NoTrigram = " ";
inline const std::string NoHexagram = "Oops!!!";
inline const std::string NotSereneLine = "I'm not feeling serene right now. . .";

// The hexagrams in King Wen order, each as its lines bottom to top: 1 yang, 0 yin.
inline constexpr std::array<std::string_view, 64> KingWenLines{
    "111111", "000000", "100010", "010001", "111010", "010111", "010000", "000010",
    "111011", "110111", "111000", "000111", "101111", "111101", "001000", "000100",
    "100110", "011001", "110000", "000011", "100101", "101001", "000001", "100000",
    "100111", "111001", "100001", "011110", "010010", "101101", "001110", "011100",
    "001111", "111100", "000101", "101000", "101011", "110101", "001010", "010100",
    "110001", "100011", "111110", "011111", "000110", "011000", "010110", "011010",
    "101110", "011101", "100100", "001001", "001011", "110100", "101100", "001101",
    "011011", "110110", "010011", "110010", "110011", "001100", "101010", "010101",
};

// The trigrams in the program's numbering 1..8, each as its lines bottom to top.
inline constexpr std::array<std::string_view, 8> TrigramLines{
    "111", // Ch'ien
    "000", // K'un
    "100", // Chên
    "010", // K'an
    "001", // Kên
    "011", // Sun
    "101", // Li
    "110", // Tui
};

[[nodiscard]] inline int KingWenNumberOf(std::string_view Lines) {
    for (std::size_t Index = 0; Index < KingWenLines.size(); ++Index) {
        if (KingWenLines[Index] == Lines) {
            return static_cast<int>(Index) + 1;
        }
    }
    qFatal("no hexagram has the lines %s", std::string(Lines).c_str());
}

[[nodiscard]] inline int TrigramNumberOf(std::string_view Lines) {
    for (std::size_t Index = 0; Index < TrigramLines.size(); ++Index) {
        if (TrigramLines[Index] == Lines) {
            return static_cast<int>(Index) + 1;
        }
    }
    qFatal("no trigram has the lines %s", std::string(Lines).c_str());
}

// The trigram number the program's rules give for three line characters, bottom first: the
// bottom line decides; above a yang bottom ('A') anything but 'A' counts as yin, above a yin
// bottom ('I') anything but 'I' counts as yang; any other bottom names no trigram.
[[nodiscard]] inline std::optional<int> RuleTrigram(char Bottom, char Middle, char Top) {
    if (Bottom != 'A' && Bottom != 'I') {
        return std::nullopt;
    }
    const auto Bit = [Bottom](char Line) {
        if (Bottom == 'A') {
            return Line == 'A' ? '1' : '0';
        }
        return Line == 'I' ? '0' : '1';
    };
    const std::string Lines{Bottom == 'A' ? '1' : '0', Bit(Middle), Bit(Top)};
    return TrigramNumberOf(Lines);
}

// Coin sums 0..3 of the six lines, bottom first.
using TSums = std::array<int, 6>;

[[nodiscard]] inline bool Moves(int Sum) {
    return Sum == 0 || Sum == 3;
}

// Whether the line of coin sum Sum is yang; Changed turns a moving line into its opposite.
[[nodiscard]] inline bool IsYang(int Sum, bool Changed) {
    return (Sum % 2 == 1) != (Changed && Moves(Sum));
}

// The King Wen number of the hexagram with the trigrams Lower below Upper (numbers 1..8).
[[nodiscard]] inline int KingWenNumberOf(int Lower, int Upper) {
    return KingWenNumberOf(std::string(TrigramLines.at(static_cast<std::size_t>(Lower - 1))) +
                           std::string(TrigramLines.at(static_cast<std::size_t>(Upper - 1))));
}

// The drawing and name of a line: its value 6..9 is the coin sum plus six.
[[nodiscard]] inline std::string DrawingOf(int Value) {
    return LinePicture(Value) + "  " + LineName(Value);
}

[[nodiscard]] inline std::string LineNameOf(int Sum) {
    return LineName(Sum + 6);
}

// What one hexagram block is made of.
struct THexagramFacts {
    int Number = 0;
    int Lower = 0, Upper = 0, LowerNuclear = 0, UpperNuclear = 0; // trigram numbers
    std::array<int, 6> Values{};                                  // line values drawn, bottom first
};

// Lines bottom to top as '1'/'0'; Changed turns every moving line into its opposite.
[[nodiscard]] inline THexagramFacts FactsOf(const TSums& Sums, bool Changed) {
    std::string Lines;
    THexagramFacts Facts;
    for (std::size_t Position = 0; Position < 6; ++Position) {
        const int Sum = Sums[Position];
        const bool Yang = IsYang(Sum, Changed);
        Lines += Yang ? '1' : '0';
        // A changed line is drawn at rest: young yang or young yin.
        Facts.Values[Position] = Changed && Moves(Sum) ? (Yang ? 7 : 8) : Sum + 6;
    }
    Facts.Number = KingWenNumberOf(Lines);
    Facts.Lower = TrigramNumberOf(Lines.substr(0, 3));
    Facts.Upper = TrigramNumberOf(Lines.substr(3, 3));
    Facts.LowerNuclear = TrigramNumberOf(Lines.substr(1, 3));
    Facts.UpperNuclear = TrigramNumberOf(Lines.substr(2, 3));
    return Facts;
}

// One step of the report: lines that go to the memo, then lines that go to the log (without
// the log's indent of two blanks). Changed marks the block of the changed hexagram, written
// once the moving lines are flipped.
struct TRun {
    std::vector<std::string> Memo;
    std::vector<std::string> Log;
    bool Changed = false;
};

inline void AddBlock(std::vector<TRun>& Runs, const THexagramFacts& Facts, bool Changed) {
    const auto Text = [&Runs, Changed](std::vector<std::string> Lines) {
        Runs.push_back({Lines, Lines, Changed});
    };
    const auto Drawings = [&](std::initializer_list<int> Positions) {
        for (const int Position : Positions) {
            Text({DrawingOf(Facts.Values[static_cast<std::size_t>(Position - 1)])});
        }
    };
    Text({"Hexagram No. " + std::to_string(Facts.Number) + ": " + HexagramName(Facts.Number), "",
          "Upper Trigram = " + TrigramName(Facts.Upper), "",
          "Lower Trigram = " + TrigramName(Facts.Lower), ""});
    Drawings({6, 5, 4});
    Text({""});
    Drawings({3, 2, 1});
    Text({"", "", "Upper Nuclear Trigram = " + TrigramName(Facts.UpperNuclear), "",
          "Lower Nuclear Trigram = " + TrigramName(Facts.LowerNuclear), ""});
    Drawings({5, 4, 3});
    Text({""});
    Drawings({4, 3, 2});
    Text({"", "-------------------------------", ""});
}

// The whole report of a consultation whose first press was at Time on Date (as the header
// writes them), in the order it is produced: the six toss lines, the lead-in, the cast block
// and, when a line moves, the transition line and the changed block.
[[nodiscard]] inline std::vector<TRun> ReportRuns(const TSums& Sums, const std::string& Date,
                                                  const std::string& Time) {
    std::vector<TRun> Runs;
    for (std::size_t Position = 0; Position < 6; ++Position) {
        Runs.push_back(
            {{"Line No. " + std::to_string(Position + 1) + " = " + LineNameOf(Sums[Position])},
             {}});
    }
    // The header and its two blank lines are the log's alone; the memo gets two empty lines.
    Runs.push_back(
        {{"", ""}, {"I Ching consultation results for " + Date + " at " + Time, "", ""}});
    const THexagramFacts Cast = FactsOf(Sums, false);
    AddBlock(Runs, Cast, false);
    bool AnyMoves = false;
    for (const int Sum : Sums) {
        AnyMoves = AnyMoves || Moves(Sum);
    }
    if (AnyMoves) {
        const std::string Transition =
            "Hexagram No. " + std::to_string(Cast.Number) + " changes into:";
        Runs.push_back({{Transition}, {Transition}});
        AddBlock(Runs, FactsOf(Sums, true), true);
    }
    return Runs;
}

[[nodiscard]] inline std::vector<std::string> MemoLines(const std::vector<TRun>& Runs) {
    std::vector<std::string> Lines;
    for (const TRun& Run : Runs) {
        Lines.insert(Lines.end(), Run.Memo.begin(), Run.Memo.end());
    }
    return Lines;
}

// The log file's bytes: each line behind two blanks and ended by CR LF.
[[nodiscard]] inline QByteArray LogBytes(const std::vector<TRun>& Runs) {
    QByteArray Bytes;
    for (const TRun& Run : Runs) {
        for (const std::string& Line : Run.Log) {
            Bytes += "  " + QByteArray::fromStdString(Line) + "\r\n";
        }
    }
    return Bytes;
}

// The memo as the text box shows it: the lines joined by line feeds.
[[nodiscard]] inline QString MemoText(const std::vector<std::string>& Lines) {
    QByteArray Text;
    for (std::size_t Index = 0; Index < Lines.size(); ++Index) {
        if (Index > 0) {
            Text += '\n';
        }
        Text += QByteArray::fromStdString(Lines[Index]);
    }
    return QString::fromUtf8(Text);
}

} // namespace quorvane::test::reference
