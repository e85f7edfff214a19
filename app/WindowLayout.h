// The main window's design: its caption, colours, faces, labels and the places of its
// controls. The window builds itself from it, and so does the start-up benchmark's bare
// window, which must keep the same shape.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <array>

namespace quorvane::layout {

inline constexpr const char* Caption = "Consult the I Ching, the Ancient Chinese Oracle of Changes";

// The frame's top-left corner on the screen.
inline constexpr int Left = 192;
inline constexpr int Top = 114;
// The controls are laid out on an area of this size below the menu bar.
inline constexpr int ClientWidth = 610;
inline constexpr int ClientHeight = 435;

inline const QColor Purple(128, 0, 128);
inline const QColor Yellow(255, 255, 0);

enum class TFace { Window, Title, Subtitle, Heading, Step, Memo };

// A face of the design at its height in pixels.
[[nodiscard]] inline QFont Font(TFace Face) {
    const auto Make = [](const char* Family, QFont::StyleHint Hint, int PixelSize, bool Bold) {
        QFont Made(QString::fromLatin1(Family));
        Made.setStyleHint(Hint);
        Made.setPixelSize(PixelSize);
        Made.setBold(Bold);
        return Made;
    };
    switch (Face) {
    case TFace::Title:
        return Make("Times New Roman", QFont::Serif, 40, true);
    case TFace::Subtitle:
        return Make("Times New Roman", QFont::Serif, 20, false);
    case TFace::Heading:
        return Make("Times New Roman", QFont::Serif, 24, true);
    case TFace::Step:
        return Make("Times New Roman", QFont::Serif, 16, true);
    case TFace::Memo:
        return Make("Courier New", QFont::TypeWriter, 11, false);
    case TFace::Window:
        break;
    }
    return Make("MS Sans Serif", QFont::SansSerif, 11, false);
}

struct TLabel {
    const char* Name;
    const char* Text;
    int Left;
    int Top;
    TFace Face;
};

// From top to bottom; places are the top-left corners within the area below the menu bar.
inline constexpr std::array<TLabel, 14> Labels{{
    {"TitleLabel", "Welcome to Quorvane", 16, 16, TFace::Title},
    {"SubtitleLabel1", "A program to promote meditation", 16, 64, TFace::Subtitle},
    {"SubtitleLabel2", "by helping seekers consult the I Ching,", 16, 88, TFace::Subtitle},
    {"SubtitleLabel3", "the ancient Chinese Oracle of Changes.", 16, 112, TFace::Subtitle},
    {"InstructionsLabel0", "Instructions", 16, 144, TFace::Heading},
    {"InstructionsLabel1", "Step 1. Relax.", 21, 178, TFace::Step},
    {"InstructionsLabel2", "Step 2. Meditate on the issue at hand.", 21, 202, TFace::Step},
    {"InstructionsLabel3", "Step 3. Press the button below", 21, 226, TFace::Step},
    {"InstructionsLabel4", "six times to generate a hexagram.", 29, 250, TFace::Step},
    {"InstructionsLabel5", "Step 4. Consult your preferred translation", 21, 274, TFace::Step},
    {"InstructionsLabel6", "of the I Ching for interpretation of", 29, 298, TFace::Step},
    {"InstructionsLabel7", "and meditation on the results.", 29, 322, TFace::Step},
    {"InstructionsLabel8", "Step 5. Press the reset button  if you wish", 21, 346, TFace::Step},
    {"Label1", "to consult the I Ching again.", 29, 370, TFace::Step},
}};

struct TPlace {
    int Left;
    int Top;
    int Width;
    int Height;
};

inline constexpr const char* TossCoinsText = "Toss Coins";
inline constexpr TPlace TossCoinsPlace{352, 344, 129, 41};
inline constexpr const char* ResetText = "Reset";
inline constexpr TPlace ResetPlace{496, 352, 75, 25};
inline constexpr TPlace MemoPlace{336, 72, 249, 257};

inline constexpr const char* FileText = "&File";
inline constexpr const char* OpenText = "&Open Log File";
inline constexpr const char* ExitText = "E&xit";

} // namespace quorvane::layout
