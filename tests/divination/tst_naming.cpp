/*
 * Checks the naming steps that turn six line characters into trigram names, a hexagram name and a
 * hexagram number. The steps pass their results through TConsultationState: Trigram and
 * NuclearTrigram read the lines and store names, Hexagram combines the lower and upper names, and
 * FindHexagramNum looks up the number from the hexagram name, so their order matters. Some tests
 * start from the lines, while others put names straight into the state to test one later step
 * alone. Expected names and numbers come from the reference helpers or are written out in the
 * tables.
 */
#include "divination/Naming.h"
#include "ReferenceReport.h"
#include "TestSupport.h"

#include <QtTest>

#include <set>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// The name a trigram number stands for; 0 stands for a trigram that was not named.
std::string TrigramName(int Number) {
    return Number == 0 ? reference::NoTrigram : reference::TrigramName(Number);
}

} // namespace

class TNamingTest : public QObject {
    Q_OBJECT

private slots:
    void trigrams_areNamedFromTheLines_data();
    void trigrams_areNamedFromTheLines();
    void trigram_calledTwice_givesTheSameNames();
    void hexagram_everyCellSearchesBackToItsNumber();
    void hexagram_namesKnownPairs_data();
    void hexagram_namesKnownPairs();
    void hexagram_unknownTrigram_isOops_data();
    void hexagram_unknownTrigram_isOops();
    void numberSearch_assignsOnlyOnAMatch_data();
    void numberSearch_assignsOnlyOnAMatch();
    void changedHexagram_flipsTheMovingLines_data();
    void changedHexagram_flipsTheMovingLines();
};

void TNamingTest::trigrams_areNamedFromTheLines_data() {
    QTest::addColumn<QByteArray>("Lines"); // bottom to top
    QTest::addColumn<int>("Lower");
    QTest::addColumn<int>("Upper");
    QTest::addColumn<int>("LowerNuclear");
    QTest::addColumn<int>("UpperNuclear");
    QTest::addColumn<int>("TrigramFailures");
    QTest::addColumn<int>("NuclearFailures");

    QTest::newRow("all yang") << QByteArray("AAAAAA") << 1 << 1 << 1 << 1 << 0 << 0;
    QTest::newRow("all yin") << QByteArray("IIIIII") << 2 << 2 << 2 << 2 << 0 << 0;
    QTest::newRow("alternating") << QByteArray("AIAIAI") << 7 << 4 << 4 << 7 << 0 << 0;
    QTest::newRow("yin on top is Tui, not Sun")
        << QByteArray("AAIAAI") << 8 << 8 << 7 << 6 << 0 << 0;
    QTest::newRow("yang on top is Ken, not Chen")
        << QByteArray("IIAIIA") << 5 << 5 << 4 << 3 << 0 << 0;
    QTest::newRow("Chen and Sun") << QByteArray("AIIIAA") << 3 << 6 << 2 << 5 << 0 << 0;
    QTest::newRow("hexagram 11") << QByteArray("AAAIII") << 1 << 2 << 8 << 3 << 0 << 0;
    // The bottom line of a trigram must be exactly 'A' or 'I'; a character above it that differs
    // from it counts as its opposite. So "A  " reads as AII, trigram 3, while both nuclear
    // trigrams start on a blank and fail.
    QTest::newRow("empty above yang counts as yin")
        << QByteArray("A  A  ") << 3 << 3 << 0 << 0 << 0 << 2;
    QTest::newRow("empty above yin counts as yang")
        << QByteArray("I  I  ") << 6 << 6 << 0 << 0 << 0 << 2;
    QTest::newRow("empty bottom line, lower only")
        << QByteArray(" IIAAA") << 0 << 1 << 5 << 6 << 1 << 0;
    // Only the upper trigram starts on the blank. The nuclear ones have it higher up: "AA " reads
    // as AAI, trigram 8, and "A A" as AIA, trigram 7.
    QTest::newRow("empty fourth line") << QByteArray("AAA AA") << 1 << 0 << 8 << 7 << 1 << 0;
    // The lower nuclear trigram "AI " gives 3, that is AII. The blank is taken as the opposite of
    // the bottom 'A', not of the 'I' directly below it, which would have given 7.
    QTest::newRow("upper half not cast") << QByteArray("AAI   ") << 8 << 0 << 3 << 6 << 1 << 0;
    QTest::newRow("nothing cast") << QByteArray("      ") << 0 << 0 << 0 << 0 << 2 << 2;
    QTest::newRow("other characters count as the opposite")
        << QByteArray("AxaIyi") << 3 << 6 << 0 << 0 << 0 << 2;
    // A lower-case letter fails as a bottom line, yet higher up it is simply another character
    // that differs: "AAi" is read as AAI, trigram 8.
    QTest::newRow("lower case is not yang") << QByteArray("aAAiII") << 0 << 0 << 8 << 3 << 2 << 0;
}

void TNamingTest::trigrams_areNamedFromTheLines() {
    QFETCH(QByteArray, Lines);
    QFETCH(int, Lower);
    QFETCH(int, Upper);
    QFETCH(int, LowerNuclear);
    QFETCH(int, UpperNuclear);
    QFETCH(int, TrigramFailures);
    QFETCH(int, NuclearFailures);

    TConsultationState State;
    SetLines(State, Lines.toStdString());
    TMemoRecorder Memo;

    Trigram(State, Memo);
    QCOMPARE(State.LowerTrigram, TrigramName(Lower));
    QCOMPARE(State.UpperTrigram, TrigramName(Upper));
    // One identical memo line is expected for each trigram that could not be named, and no line at
    // all when both were.
    QCOMPARE(Memo.Lines, std::vector<std::string>(static_cast<std::size_t>(TrigramFailures),
                                                  reference::NotSereneLine));

    // Emptied so that the failures of the nuclear trigrams are counted apart from those above.
    Memo.Lines.clear();
    NuclearTrigram(State, Memo);
    QCOMPARE(State.LowerNuclearTrigram, TrigramName(LowerNuclear));
    QCOMPARE(State.UpperNuclearTrigram, TrigramName(UpperNuclear));
    QCOMPARE(Memo.Lines, std::vector<std::string>(static_cast<std::size_t>(NuclearFailures),
                                                  reference::NotSereneLine));
}

void TNamingTest::trigram_calledTwice_givesTheSameNames() {
    TConsultationState State;
    // Lines that can be named, so that both names are filled in before the failing calls and a
    // leftover would be noticed.
    SetLines(State, "AAAIII");
    TMemoRecorder Memo;
    Trigram(State, Memo);
    // A later call on lines that cannot be named must not keep the earlier names.
    SetLines(State, " II   ");
    Trigram(State, Memo);
    const auto First = std::pair(State.LowerTrigram, State.UpperTrigram);
    Trigram(State, Memo);
    QCOMPARE(State.LowerTrigram, First.first);
    QCOMPARE(State.UpperTrigram, First.second);
    QCOMPARE(State.LowerTrigram, reference::NoTrigram);
    // Two failing trigrams in each of the two later calls make four lines; the first call adds
    // none.
    QCOMPARE(Memo.Lines.size(), 4U);
}

void TNamingTest::hexagram_everyCellSearchesBackToItsNumber() {
    // Collects the names over all 64 pairs. A name shared by two pairs would leave the set smaller
    // than 64, and the search by name could then not tell those pairs apart.
    std::set<std::string> Names;
    for (int Lower = 1; Lower <= 8; ++Lower) {
        for (int Upper = 1; Upper <= 8; ++Upper) {
            TConsultationState State;
            State.LowerTrigram = reference::TrigramName(Lower);
            State.UpperTrigram = reference::TrigramName(Upper);
            Hexagram(State);
            // Must follow Hexagram, because the search goes by the name that Hexagram has just
            // stored.
            FindHexagramNum(State);
            const int Number = reference::KingWenNumberOf(Lower, Upper);
            QCOMPARE(State.HexagramNum, Number);
            QCOMPARE(State.HexagramName, reference::HexagramName(Number));
            Names.insert(State.HexagramName);
        }
    }
    QCOMPARE(Names.size(), 64U);
}

void TNamingTest::hexagram_namesKnownPairs_data() {
    QTest::addColumn<int>("Lower");
    QTest::addColumn<int>("Upper");
    QTest::addColumn<int>("Number");
    QTest::addColumn<QByteArray>("Name");

    // Indexed by trigram number less one: trigram 3 doubled is hexagram 51, and trigram 4 doubled
    // is 29.
    const int Doubled[] = {1, 2, 51, 29, 52, 57, 30, 58};
    for (int Trigram = 1; Trigram <= 8; ++Trigram) {
        const int Number = Doubled[Trigram - 1];
        QTest::addRow("doubled trigram %d", Trigram)
            << Trigram << Trigram << Number
            << QByteArray::fromStdString(reference::HexagramName(Number));
    }
    // This row and the next hold the same two trigrams in swapped places, as do the two after
    // them, so mixing up lower and upper would give the wrong number.
    QTest::newRow("Li below K'an") << 7 << 4 << 63 << QByteArray("Chi Chi, After Completion");
    QTest::newRow("K'an below Li") << 4 << 7 << 64 << QByteArray("Wei Chi, Before Completion");
    QTest::newRow("heaven below earth") << 1 << 2 << 11 << QByteArray("T'ai, Peace");
    QTest::newRow("earth below heaven")
        << 2 << 1 << 12 << QByteArray("P'i, Standstill [Stagnation]");
}

void TNamingTest::hexagram_namesKnownPairs() {
    QFETCH(int, Lower);
    QFETCH(int, Upper);
    QFETCH(int, Number);
    QFETCH(QByteArray, Name);

    TConsultationState State;
    State.LowerTrigram = reference::TrigramName(Lower);
    State.UpperTrigram = reference::TrigramName(Upper);
    Hexagram(State);
    FindHexagramNum(State);
    QCOMPARE(State.HexagramName, Name.toStdString());
    QCOMPARE(State.HexagramNum, Number);
}

// A trigram name must match in full and in case. These rows offer near misses such as a hexagram's
// name, an upper-case copy and the first 20 bytes of a real name.
void TNamingTest::hexagram_unknownTrigram_isOops_data() {
    QTest::addColumn<QByteArray>("Lower");
    QTest::addColumn<QByteArray>("Upper");

    const QByteArray Heaven = QByteArray::fromStdString(reference::TrigramName(1));
    QTest::newRow("lower unnamed") << QByteArray(" ") << Heaven;
    QTest::newRow("upper unnamed") << Heaven << QByteArray(" ");
    QTest::newRow("both unnamed") << QByteArray(" ") << QByteArray(" ");
    QTest::newRow("a hexagram name is no trigram") << QByteArray("Ch'ien, The Creative") << Heaven;
    QTest::newRow("case matters") << Heaven.toUpper() << Heaven;
    QTest::newRow("a prefix is no match") << Heaven.left(20) << Heaven;
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TNamingTest::hexagram_unknownTrigram_isOops() {
    QFETCH(QByteArray, Lower);
    QFETCH(QByteArray, Upper);

    TConsultationState State;
    State.LowerTrigram = Lower.toStdString();
    State.UpperTrigram = Upper.toStdString();
    Hexagram(State);
    FindHexagramNum(State);
    QCOMPARE(State.HexagramName, reference::NoHexagram);
    // The search writes nothing when the name is not found, so this 0 is the number the state
    // already held before the search.
    QCOMPARE(State.HexagramNum, 0);
}

// Several hexagram names share their first word, so the whole name has to be compared. "Ch'ien,
// Modesty" must give 15, though hexagram 1 also begins with "Ch'ien".
void TNamingTest::numberSearch_assignsOnlyOnAMatch_data() {
    QTest::addColumn<QByteArray>("Name");
    QTest::addColumn<int>("Before");
    QTest::addColumn<int>("After");

    QTest::newRow("Modesty is 15, not 1") << QByteArray("Ch'ien, Modesty") << 0 << 15;
    QTest::newRow("the Creative is 1 only") << QByteArray("Ch'ien, The Creative") << 0 << 1;
    QTest::newRow("Oppression is 47, not 2")
        << QByteArray("K'un, Oppression (Exhaustion)") << 0 << 47;
    QTest::newRow("Decrease is 41, not 57") << QByteArray("Sun, Decrease") << 0 << 41;
    // The two escaped bytes are the UTF-8 form of an e with a circumflex. The name is matched byte
    // for byte, so source and table must use the same encoding.
    QTest::newRow("accented name") << QByteArray("Sh\xC3\xAAng, Pushing Upward") << 0 << 46;
    QTest::newRow("Oops keeps the caller's 0") << QByteArray("Oops!!!") << 0 << 0;
    // An unmatched name leaves the old number standing, here 5. A caller therefore has to set 0
    // first if 0 is to mean that nothing was found.
    QTest::newRow("no match keeps any value") << QByteArray("Oops!!!") << 5 << 5;
    for (int Trigram = 1; Trigram <= 8; ++Trigram) {
        QTest::addRow("trigram %d is no hexagram", Trigram)
            << QByteArray::fromStdString(reference::TrigramName(Trigram)) << 0 << 0;
    }
    QTest::newRow("a blank is no hexagram") << QByteArray(" ") << 0 << 0;
}

void TNamingTest::numberSearch_assignsOnlyOnAMatch() {
    QFETCH(QByteArray, Name);
    QFETCH(int, Before);
    QFETCH(int, After);

    TConsultationState State;
    State.HexagramName = Name.toStdString();
    State.HexagramNum = Before;
    FindHexagramNum(State);
    QCOMPARE(State.HexagramNum, After);
}

// Lines marked 'Y' are flipped and the rest stay, and everything is then named again from the new
// lines.
void TNamingTest::changedHexagram_flipsTheMovingLines_data() {
    QTest::addColumn<QByteArray>("Lines");
    QTest::addColumn<QByteArray>("Changed");
    QTest::addColumn<QByteArray>("Flipped");
    QTest::addColumn<int>("Number");
    QTest::addColumn<int>("LowerNuclear");
    QTest::addColumn<int>("UpperNuclear");

    QTest::newRow("11 moving at 1 and 6 gives 18, same nuclei")
        << QByteArray("AAAIII") << QByteArray("YNNNNY") << QByteArray("IAAIIA") << 18 << 8 << 3;
    QTest::newRow("all moving turns 1 into 2")
        << QByteArray("AAAAAA") << QByteArray("YYYYYY") << QByteArray("IIIIII") << 2 << 2 << 2;
    QTest::newRow("all moving turns 2 into 1")
        << QByteArray("IIIIII") << QByteArray("YYYYYY") << QByteArray("AAAAAA") << 1 << 1 << 1;
    QTest::newRow("one inner line changes a nucleus")
        << QByteArray("AAAAAA") << QByteArray("NNYNNN") << QByteArray("AAIAAA") << 10 << 7 << 6;
}

void TNamingTest::changedHexagram_flipsTheMovingLines() {
    QFETCH(QByteArray, Lines);
    QFETCH(QByteArray, Changed);
    QFETCH(QByteArray, Flipped);
    QFETCH(int, Number);
    QFETCH(int, LowerNuclear);
    QFETCH(int, UpperNuclear);

    TConsultationState State;
    SetLines(State, Lines.toStdString());
    for (int Position = 1; Position <= 6; ++Position) {
        State.ChangedLine[Position] = Changed[Position - 1];
        // A sum of 2 would mean a resting yin line, which disagrees with many of the lines in the
        // table. The flip has to work from the line characters and their marks, not from the sums.
        State.Line[Position] = 2;
    }
    // No row expects 11, so a number left over from the first hexagram would be caught.
    State.HexagramNum = 11;
    const auto LineBefore = State.Line;
    const auto ChangedBefore = State.ChangedLine;
    TMemoRecorder Memo;

    NameChangedHexagram(State, Memo);

    TConsultationState Expected;
    SetLines(Expected, Flipped.toStdString());
    // Compares the whole line array with one filled by the same helper, so a stray write outside
    // the six lines would show as well.
    QVERIFY(State.YinYang == Expected.YinYang);
    QCOMPARE(State.HexagramNum, Number);
    QCOMPARE(State.HexagramName, reference::HexagramName(Number));
    QCOMPARE(State.LowerNuclearTrigram, TrigramName(LowerNuclear));
    QCOMPARE(State.UpperNuclearTrigram, TrigramName(UpperNuclear));
    // The sums and moving marks still describe the original cast after the flip, so they must come
    // through unchanged.
    QVERIFY(State.Line == LineBefore);
    QVERIFY(State.ChangedLine == ChangedBefore);
    // The flipped lines are all 'A' or 'I', so every trigram gets a name and no failure line is
    // due.
    QVERIFY(Memo.Lines.empty());
}

QUORVANE_TEST_GUILESS_MAIN(TNamingTest)
#include "tst_naming.moc"
