// Naming lines that are not all yang or yin: every mix of 'A', 'I' and ' ' over the six
// lines, and other bytes, through Trigram, NuclearTrigram, Hexagram and FindHexagramNum,
// against the rules as the reference states them.
#include "divination/Naming.h"
#include "ReferenceReport.h"
#include "TestSupport.h"

#include <QtTest>

#include <random>

using namespace quorvane;
using namespace quorvane::test;

namespace {

using TLines = std::array<char, 6>; // bottom first
using TCases = std::vector<TLines>;

// Every line of Lines drawn from Alphabet, each combination once.
TCases EveryCombination(std::string_view Alphabet) {
    TCases All;
    std::size_t Count = 1;
    for (int Position = 0; Position < 6; ++Position) {
        Count *= Alphabet.size();
    }
    for (std::size_t Index = 0; Index < Count; ++Index) {
        TLines Lines{};
        std::size_t Rest = Index;
        for (char& Line : Lines) {
            Line = Alphabet[Rest % Alphabet.size()];
            Rest /= Alphabet.size();
        }
        All.push_back(Lines);
    }
    return All;
}

// Each byte other than 'A', 'I' and ' ' at each position, the other lines taken in turn from
// the mixes of 'A', 'I' and ' '; then lines of bytes drawn at random, with a fixed seed.
TCases OtherBytes() {
    const auto Mixes = EveryCombination("AI ");
    TCases Sample;
    std::size_t Next = 0;
    for (std::size_t Position = 0; Position < 6; ++Position) {
        for (int Byte = 0; Byte < 256; ++Byte) {
            const char Line = static_cast<char>(static_cast<unsigned char>(Byte));
            if (Line == 'A' || Line == 'I' || Line == ' ') {
                continue;
            }
            TLines Lines = Mixes[Next++ % Mixes.size()];
            Lines[Position] = Line;
            Sample.push_back(Lines);
        }
    }
    std::mt19937 Engine(20120305);
    std::uniform_int_distribution<int> AnyByte(0, 255);
    for (int Draw = 0; Draw < 4096; ++Draw) {
        TLines Lines{};
        for (char& Line : Lines) {
            Line = static_cast<char>(static_cast<unsigned char>(AnyByte(Engine)));
        }
        Sample.push_back(Lines);
    }
    return Sample;
}

QByteArray Shown(const TLines& Lines) {
    return QByteArray(Lines.data(), 6).toHex(' ');
}

std::string NameOf(std::optional<int> Trigram) {
    return Trigram ? reference::TrigramName(*Trigram) : reference::NoTrigram;
}

std::vector<std::string> FailureLines(std::optional<int> First, std::optional<int> Second) {
    return std::vector<std::string>((First ? 0U : 1U) + (Second ? 0U : 1U),
                                    reference::NotSereneLine);
}

} // namespace

Q_DECLARE_METATYPE(TCases)

class TBadLinesTest : public QObject {
    Q_OBJECT

private slots:
    void naming_followsTheRules_data();
    void naming_followsTheRules();
};

void TBadLinesTest::naming_followsTheRules_data() {
    QTest::addColumn<TCases>("Cases");
    QTest::newRow("every mix of A, I and blank") << EveryCombination("AI ");
    QTest::newRow("other bytes") << OtherBytes();
}

void TBadLinesTest::naming_followsTheRules() {
    QFETCH(TCases, Cases);

    // One state for every case, as in a run of the program: nothing of an earlier naming may
    // stay behind.
    TConsultationState State;
    for (const TLines& Lines : Cases) {
        const auto At = [&Lines](int Position) {
            return Lines[static_cast<std::size_t>(Position - 1)];
        };
        for (int Position = 1; Position <= 6; ++Position) {
            State.YinYang[Position] = At(Position);
        }
        const auto Lower = reference::RuleTrigram(At(1), At(2), At(3));
        const auto Upper = reference::RuleTrigram(At(4), At(5), At(6));
        const auto LowerNuclear = reference::RuleTrigram(At(2), At(3), At(4));
        const auto UpperNuclear = reference::RuleTrigram(At(3), At(4), At(5));
        const int Number = Lower && Upper ? reference::KingWenNumberOf(*Lower, *Upper) : 0;

        TMemoRecorder TrigramMemo;
        TMemoRecorder NuclearMemo;
        Trigram(State, TrigramMemo);
        NuclearTrigram(State, NuclearMemo);
        State.HexagramNum = 0; // as each press does before naming
        Hexagram(State);
        FindHexagramNum(State);

        const std::string Expected =
            Number == 0 ? reference::NoHexagram : reference::HexagramName(Number);
        const bool Agrees = State.LowerTrigram == NameOf(Lower) &&
                            State.UpperTrigram == NameOf(Upper) &&
                            State.LowerNuclearTrigram == NameOf(LowerNuclear) &&
                            State.UpperNuclearTrigram == NameOf(UpperNuclear) &&
                            TrigramMemo.Lines == FailureLines(Lower, Upper) &&
                            NuclearMemo.Lines == FailureLines(LowerNuclear, UpperNuclear) &&
                            State.HexagramName == Expected && State.HexagramNum == Number;
        QVERIFY2(Agrees, qPrintable(QStringLiteral("lines %1 named %2 (%3 / %4), expected %5")
                                        .arg(QString::fromLatin1(Shown(Lines)))
                                        .arg(State.HexagramNum)
                                        .arg(QString::fromStdString(State.LowerTrigram))
                                        .arg(QString::fromStdString(State.UpperTrigram))
                                        .arg(Number)));
    }
}

QUORVANE_TEST_GUILESS_MAIN(TBadLinesTest)
#include "tst_badlines.moc"
