/*
 * Checks how three coin draws become one line of a hexagram, and how the random source behind
 * those draws behaves. The casting tests feed CastLine a scripted list of draws and then read back
 * the state, the line counter and the text sent to the memo. Clearing and restoring are tested on
 * lines cast the same way, because both act on what casting leaves in the state. The last tests
 * use the seeded source, first through CastLine for its frequencies and then draw by draw for its
 * seeding.
 */
#include "divination/Consultation.h"
#include "TestSupport.h"

#include <QtTest>

#include <array>
#include <chrono>
#include <cstdint>
#include <thread>

using namespace quorvane;
using namespace quorvane::test;

// Qt Test runs the private slots in the order declared, and a slot ending in _data fills the table
// for the slot of the same name without that ending. The tests build their own state, so none
// relies on another having run.
class TCastingTest : public QObject {
    Q_OBJECT

private slots:
    void castLine_followsTheCoins_data();
    void castLine_followsTheCoins();
    void sixCasts_numberTheLinesAndTakeThreeDrawsEach();
    void castLine_pastTheSixth_isRefused();
    void clearData_emptiesOnlyTheLineData();
    void restoreCastLines_undoesAFlip();
    void seededSource_givesTheCoinSumFrequencies();
    void seededSource_repeatsItsSeedWheneverMade();
    void seededSource_differentSeedsDrawDifferently();
    void seededSource_unseeded_takesTheMonotonicClocksMilliseconds();
};

// A draw above one half adds one to the sum, and the sum settles the rest: odd sums give 'A' and
// even sums 'I', while 0 and 3 are the moving lines marked 'Y'. With 0.6, 0.4 and 0.99 two draws
// pass one half, so the sum is 2, the line 'I' and the mark 'N'.
void TCastingTest::castLine_followsTheCoins_data() {
    QTest::addColumn<double>("Draw1");
    QTest::addColumn<double>("Draw2");
    QTest::addColumn<double>("Draw3");
    QTest::addColumn<int>("Sum");
    QTest::addColumn<char>("YinYang");
    QTest::addColumn<char>("Changed");
    QTest::addColumn<QByteArray>("TossLine");

    QTest::newRow("three tails: old yin")
        << 0.0 << 0.2 << 0.5 << 0 << 'I' << 'Y' << QByteArray("Line No. 1 = Old yin");
    QTest::newRow("one head: young yang")
        << 0.9 << 0.1 << 0.3 << 1 << 'A' << 'N' << QByteArray("Line No. 1 = Young yang");
    QTest::newRow("head last: young yang")
        << 0.1 << 0.3 << 0.51 << 1 << 'A' << 'N' << QByteArray("Line No. 1 = Young yang");
    QTest::newRow("two heads: young yin")
        << 0.6 << 0.4 << 0.99 << 2 << 'I' << 'N' << QByteArray("Line No. 1 = Young yin");
    QTest::newRow("three heads: old yang")
        << 0.999999 << 0.75 << 0.500001 << 3 << 'A' << 'Y' << QByteArray("Line No. 1 = Old yang");
    QTest::newRow("exactly one half is tails")
        << 0.5 << 0.5 << 0.5 << 0 << 'I' << 'Y' << QByteArray("Line No. 1 = Old yin");
    // The literal rounds to the next double above 0.5, so together with the row before it pins the
    // comparison as strictly greater than one half.
    QTest::newRow("just above one half is heads") << 0.5000000000000001 << 0.5 << 0.5 << 1 << 'A'
                                                  << 'N' << QByteArray("Line No. 1 = Young yang");
}

void TCastingTest::castLine_followsTheCoins() {
    QFETCH(double, Draw1);
    QFETCH(double, Draw2);
    QFETCH(double, Draw3);
    QFETCH(int, Sum);
    QFETCH(char, YinYang);
    QFETCH(char, Changed);
    QFETCH(QByteArray, TossLine);

    // A new state has its counter at 1, which is why the results are looked for at index 1. Index
    // 0 is not used for a line.
    TConsultationState State;
    TScriptedDraws Draws({Draw1, Draw2, Draw3});
    TMemoRecorder Memo;
    CastLine(State, Draws, Memo);

    QCOMPARE(State.Line[1], Sum);
    QCOMPARE(State.YinYang[1], YinYang);
    QCOMPARE(State.ChangedLine[1], Changed);
    QCOMPARE(State.LineCounter, 2);
    QCOMPARE(Memo.Lines, std::vector<std::string>{TossLine.toStdString()});
    // The following line must still be uncast: one call fills one line and only moves the counter
    // on to the next.
    QCOMPARE(State.Line[2], NotCast);
    QCOMPARE(State.YinYang[2], Empty);
}

void TCastingTest::sixCasts_numberTheLinesAndTakeThreeDrawsEach() {
    TConsultationState State;
    TScriptedDraws Draws(DrawsForSums({3, 1, 1, 2, 2, 0}));
    TMemoRecorder Memo;
    for (int Press = 1; Press <= 6; ++Press) {
        CastLine(State, Draws, Memo);
        // Checked after every press, not just at the end, so a cast that took two draws and a
        // later one that took four could not cancel out.
        QCOMPARE(Draws.Taken(), static_cast<std::size_t>(3 * Press));
    }
    QCOMPARE(Memo.Lines,
             (std::vector<std::string>{"Line No. 1 = Old yang", "Line No. 2 = Young yang",
                                       "Line No. 3 = Young yang", "Line No. 4 = Young yin",
                                       "Line No. 5 = Young yin", "Line No. 6 = Old yin"}));
    // Seven is one past the last line and marks a full hexagram; the next test starts from this
    // value.
    QCOMPARE(State.LineCounter, 7);
    // From the sums 3, 1, 1, 2, 2, 0: the odd ones give 'A' and the even ones 'I'. Only the first
    // and last, 3 and 0, are moving.
    const std::array<char, 6> Expected{'A', 'A', 'A', 'I', 'I', 'I'};
    for (int Position = 1; Position <= 6; ++Position) {
        QCOMPARE(State.YinYang[Position], Expected[static_cast<std::size_t>(Position - 1)]);
    }
    QCOMPARE(State.ChangedLine[1], Moving);
    QCOMPARE(State.ChangedLine[6], Moving);
    QCOMPARE(State.ChangedLine[3], AtRest);
}

void TCastingTest::castLine_pastTheSixth_isRefused() {
    TConsultationState State;
    // Set by hand to the value that six casts leave behind, so the refusal is tested without
    // casting first.
    State.LineCounter = 7;
    TScriptedDraws Draws({0.1, 0.1, 0.1});
    TMemoRecorder Memo;
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, CastLine(State, Draws, Memo));
    // The refusal must come before any effect: no memo line is written and the counter does not
    // move.
    QVERIFY(Memo.Lines.empty());
    QCOMPARE(State.LineCounter, 7);
}

void TCastingTest::clearData_emptiesOnlyTheLineData() {
    TConsultationState State;
    TScriptedDraws Draws(DrawsForSums({0, 1, 2, 3, 0, 1}));
    TMemoRecorder Memo;
    for (int Press = 1; Press <= 6; ++Press) {
        CastLine(State, Draws, Memo);
    }
    State.Change = true;
    State.HexagramNum = 17;
    State.HexagramName = "Sui, Following";
    State.LowerTrigram = "lower";
    // The sums 0, 1, 2, 3, 0, 1 leave a mix of moving and resting marks, so wiping them to a
    // single value would show in the comparison below.
    const auto ChangedBefore = State.ChangedLine;

    ClearData(State);

    // Back at 1, so the next cast fills the bottom line again.
    QCOMPARE(State.LineCounter, 1);
    for (int Position = 1; Position <= 6; ++Position) {
        QCOMPARE(State.Line[Position], NotCast);
        QCOMPARE(State.YinYang[Position], Empty);
    }
    QVERIFY(State.ChangedLine == ChangedBefore);
    QVERIFY(State.Change);
    QCOMPARE(State.HexagramNum, 17);
    QCOMPARE(State.HexagramName, std::string("Sui, Following"));
    QCOMPARE(State.LowerTrigram, std::string("lower"));
}

void TCastingTest::restoreCastLines_undoesAFlip() {
    TConsultationState State;
    TScriptedDraws Draws(DrawsForSums({0, 1, 2, 3}));
    TMemoRecorder Memo;
    for (int Press = 1; Press <= 4; ++Press) {
        CastLine(State, Draws, Memo);
    }
    // 'x' is a character that casting does not write, so a line that was not restored would stand
    // out.
    SetLines(State, "xxxx  ");
    RestoreCastLines(State);
    // The sums 0, 1, 2, 3 give I, A, I, A again. The two lines never cast come back as blanks.
    const std::array<char, 6> Expected{'I', 'A', 'I', 'A', ' ', ' '};
    for (int Position = 1; Position <= 6; ++Position) {
        QCOMPARE(State.YinYang[Position], Expected[static_cast<std::size_t>(Position - 1)]);
    }
}

void TCastingTest::seededSource_givesTheCoinSumFrequencies() {
    // 1/8, 3/8, 3/8, 1/8; with 80,000 lines one standard deviation is below 0.0018, so a
    // bound of 0.01 holds for any sound generator, and this seed is fixed.
    constexpr int Lines = 80'000;
    TSeededSource Source(20'231'214);
    std::array<int, 4> Counts{};
    for (int Cast = 0; Cast < Lines; ++Cast) {
        // A new state for each cast, because one state takes six lines and then refuses. The
        // source is shared, so the draws run on as one stream.
        TConsultationState State;
        TMemoRecorder Memo;
        CastLine(State, Source, Memo);
        ++Counts[static_cast<std::size_t>(State.Line[1])];
    }
    const std::array<double, 4> Expected{1.0 / 8, 3.0 / 8, 3.0 / 8, 1.0 / 8};
    for (std::size_t Sum = 0; Sum < 4; ++Sum) {
        const double Share = static_cast<double>(Counts[Sum]) / Lines;
        // The bound of 0.01 is 800 lines out of 80,000: sums 0 and 3 must come within 800 of
        // 10,000, and sums 1 and 2 within 800 of 30,000.
        QVERIFY2(std::abs(Share - Expected[Sum]) < 0.01,
                 qPrintable(QStringLiteral("sum %1: %2").arg(Sum).arg(Share)));
    }
}

namespace {

// The first 64 draws of a source.
std::array<double, 64> FirstDraws(IUniformSource& Source) {
    // Reading moves the source on by 64 draws, so two sources can be compared only if both are new
    // when passed in.
    std::array<double, 64> Values{};
    for (double& Value : Values) {
        Value = Source.Draw();
    }
    return Values;
}

// Whole milliseconds of the steady clock, rounded down. The unit matters, since the readings are
// used as seeds below.
std::uint64_t MonotonicMilliseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

} // namespace

void TCastingTest::seededSource_repeatsItsSeedWheneverMade() {
    // Made milliseconds apart, so a source that took the clock instead of its seed would
    // draw differently.
    TSeededSource First(42);
    const auto Drawn = FirstDraws(First);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    TSeededSource Later(42);
    QCOMPARE(FirstDraws(Later), Drawn);
}

void TCastingTest::seededSource_differentSeedsDrawDifferently() {
    // A source that ignored its seed would draw alike from both. Two sound 64-bit streams
    // agree on a draw by chance with a probability near 2^-53, so the draws must differ
    // nearly everywhere; a few agreements are allowed all the same.
    TSeededSource One(1);
    TSeededSource Two(2);
    const auto FromOne = FirstDraws(One);
    const auto FromTwo = FirstDraws(Two);
    int Alike = 0;
    for (std::size_t Index = 0; Index < FromOne.size(); ++Index) {
        Alike += FromOne[Index] == FromTwo[Index] ? 1 : 0;
    }
    QVERIFY2(Alike <= 2, qPrintable(QString::number(Alike)));
}

void TCastingTest::seededSource_unseeded_takesTheMonotonicClocksMilliseconds() {
    // The program's source is made with no seed, as the program's start makes it: it takes
    // the monotonic clock's milliseconds at that moment, which this test reads before and
    // after. Its draws must be those of one of the seeds in between.
    const std::uint64_t Before = MonotonicMilliseconds();
    TSeededSource FromClock;
    const std::uint64_t After = MonotonicMilliseconds();
    const auto Drawn = FirstDraws(FromClock);
    // This also limits the search below to at most 10,000 candidate seeds. The subtraction is
    // unsigned, so a clock that ran backwards would give a huge difference and fail here too.
    QVERIFY2(After - Before < 10'000, "the clock jumped while the source was made");
    bool Found = false;
    // Both ends are included, because the source may read the clock in the same millisecond as
    // either reading: with 1000 before and 1002 after, the seeds 1000, 1001 and 1002 are tried.
    for (std::uint64_t Seed = Before; Seed <= After && !Found; ++Seed) {
        TSeededSource Candidate(Seed);
        Found = FirstDraws(Candidate) == Drawn;
    }
    QVERIFY2(Found,
             qPrintable(QStringLiteral("no seed in %1..%2 draws alike").arg(Before).arg(After)));
}

QUORVANE_TEST_GUILESS_MAIN(TCastingTest)
#include "tst_casting.moc"
