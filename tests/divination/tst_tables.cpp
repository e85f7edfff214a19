/*
 * Holds the divination texts and the King Wen grid against two yardsticks: the entries of the
 * reference report and literals written out here. The data-driven tests turn table entries into
 * rows of bytes and compare them row by row, and a separate test shows that the reference entries
 * reach the full index range of the four tables, without which that comparison would prove little.
 * The other tests check width, distinctness, refused indexes and the grid's numbering. The tests
 * share no state, so their order does not matter.
 */
#include "divination/Tables.h"
#include "ReferenceReport.h"
#include "TestSupport.h"

#include <QtTest>

#include <map>
#include <set>
#include <string>

using namespace quorvane;
using namespace quorvane::test;

class TTablesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the slot with the _data suffix first and then runs its namesake once per row,
    // so the two names must stay in step.
    void everyEntry_isTheTypedText_data();
    void everyEntry_isTheTypedText();
    void typedTexts_coverEveryIndexOnce();
    void entries_areByteExact_data();
    void entries_areByteExact();
    void lineImages_allNineCharactersWide();
    void names_areDistinctAndNeverPlaceholders();
    void indexes_outsideTheirRange_areRefused();
    void kingWenGrid_holdsEveryNumberOnce();
};

namespace {

// The program's entry of the table named Table at Index.
std::string_view ProgramEntry(const std::string& Table, int Index) {
    if (Table == "LineDesc") {
        return LineDesc[Index];
    }
    if (Table == "LineImage") {
        return LineImage[Index];
    }
    if (Table == "TrigramDesc") {
        return TrigramDesc[Index];
    }
    if (Table == "HexagramDesc") {
        return HexagramDesc[Index];
    }
    // qFatal ends the process, so no return is needed, and an unknown table name stops the run
    // instead of losing a row.
    qFatal("no table is called %s", Table.c_str());
}

} // namespace

void TTablesTest::everyEntry_isTheTypedText_data() {
    QTest::addColumn<QByteArray>("Entry");
    QTest::addColumn<QByteArray>("Expected");

    for (const reference::TTableEntry& Typed : reference::TableEntries()) {
        const std::string_view Entry = ProgramEntry(Typed.Table, Typed.Index);
        QTest::addRow("%s[%d]", Typed.Table.c_str(), Typed.Index)
            << QByteArray(Entry.data(), static_cast<qsizetype>(Entry.size()))
            << QByteArray::fromStdString(Typed.Text);
    }
}

void TTablesTest::everyEntry_isTheTypedText() {
    QFETCH(QByteArray, Entry);
    QFETCH(QByteArray, Expected);
    QCOMPARE(Entry, Expected);
}

// The fixture's order counts too: indexes are collected as they come and compared with an
// ascending list. For a line table, 6, 7, 7, 8, 9 fails as a repeat, 6, 8, 9 as a gap and 7, 6, 8,
// 9 as out of order.
void TTablesTest::typedTexts_coverEveryIndexOnce() {
    // Each table's indexes in the fixture, so that no entry of the program goes unchecked.
    std::map<std::string, std::vector<int>> Indexes;
    for (const reference::TTableEntry& Typed : reference::TableEntries()) {
        Indexes[Typed.Table].push_back(Typed.Index);
    }
    const auto Range = [](int First, int Last) {
        std::vector<int> All;
        for (int Index = First; Index <= Last; ++Index) {
            All.push_back(Index);
        }
        return All;
    };
    // The count must precede the lookups, because operator[] adds an empty list for a missing
    // name. Such a list then fails against its range.
    QCOMPARE(Indexes.size(), 4U);
    QCOMPARE(Indexes["LineDesc"], Range(6, 9));
    QCOMPARE(Indexes["LineImage"], Range(6, 9));
    QCOMPARE(Indexes["TrigramDesc"], Range(1, 8));
    QCOMPARE(Indexes["HexagramDesc"], Range(1, 64));
}

// The expected texts are spelled out here rather than taken from the fixture, so a slip shared by
// the fixture and the program would still show in these entries.
void TTablesTest::entries_areByteExact_data() {
    QTest::addColumn<QByteArray>("Entry");
    QTest::addColumn<QByteArray>("Expected");
    QTest::addColumn<int>("Bytes");

    const auto Row = [](const char* Name, std::string_view Entry, const char* Expected, int Bytes) {
        QTest::newRow(Name) << QByteArray(Entry.data(), static_cast<qsizetype>(Entry.size()))
                            << QByteArray(Expected) << Bytes;
    };
    // A hex escape runs on over any hex digits that follow; this one stops because n is not one.
    // The last number counts bytes, so the four letters of the name take five.
    Row("Chên takes two bytes for ê", TrigramDesc[3],
        "Ch\xC3\xAAn, the Arousing (Movement, Thunder/Wood, Eldest Son)", 56);
    Row("Hsü takes two bytes for ü", HexagramDesc[5], "Hs\xC3\xBC, Waiting (Nourishment)", 27);
    Row("48 is the Wall", HexagramDesc[48], "Ching, The Wall", 15);
    Row("30 has a comma before Fire", HexagramDesc[30], "Li, The Clinging, Fire", 22);
    Row("29 has its image in brackets", HexagramDesc[29], "K'an, The Abysmal (Water)", 25);
    Row("1 differs from trigram 1", HexagramDesc[1], "Ch'ien, The Creative", 20);
    Row("trigram 1 spells the Creative lower case", TrigramDesc[1],
        "Ch'ien, the Creative (Strong, Heaven, Father)", 45);
    Row("15 shares its first word with 1", HexagramDesc[15], "Ch'ien, Modesty", 15);
    Row("57 differs from trigram 6", HexagramDesc[57], "Sun, The Gentle (Penetrating, Wind)", 35);
    Row("young yin keeps three inner spaces", LineImage[8], "---   ---", 9);
    Row("old yin is crossed", LineImage[6], "--- X ---", 9);
    Row("old yang is circled", LineImage[9], "---(-)---", 9);
    Row("line value 6", LineDesc[6], "Old yin", 7);
    Row("line value 9", LineDesc[9], "Old yang", 8);
    Row("last hexagram", HexagramDesc[64], "Wei Chi, Before Completion", 26);
}

void TTablesTest::entries_areByteExact() {
    QFETCH(QByteArray, Entry);
    QFETCH(QByteArray, Expected);
    QFETCH(int, Bytes);
    QCOMPARE(Entry, Expected);
    QCOMPARE(Entry.size(), Bytes);
}

void TTablesTest::lineImages_allNineCharactersWide() {
    for (int Value = 6; Value <= 9; ++Value) {
        QCOMPARE(LineImage[Value].size(), 9U);
    }
}

void TTablesTest::names_areDistinctAndNeverPlaceholders() {
    std::set<std::string_view> Hexagrams;
    // A set drops repeats, so a size of 64 means that no two names are equal.
    for (int Index = 1; Index <= 64; ++Index) {
        Hexagrams.insert(HexagramDesc[Index]);
    }
    QCOMPARE(Hexagrams.size(), 64U);

    std::set<std::string_view> Trigrams;
    for (int Index = 1; Index <= 8; ++Index) {
        Trigrams.insert(TrigramDesc[Index]);
        QVERIFY2(!Hexagrams.contains(TrigramDesc[Index]), TrigramDesc[Index].data());
    }
    QCOMPARE(Trigrams.size(), 8U);

    for (const std::string& Placeholder : {reference::NoTrigram, reference::NoHexagram}) {
        QVERIFY(!Hexagrams.contains(Placeholder));
        QVERIFY(!Trigrams.contains(Placeholder));
    }
}

// The probes go one step past an end: 5 is just below the line values 6 to 9 and 10 just above,
// while 0 is refused because trigrams, hexagrams and grid coordinates count from 1.
void TTablesTest::indexes_outsideTheirRange_areRefused() {
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, (void)LineDesc[5]);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, (void)LineImage[10]);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, (void)TrigramDesc[0]);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, (void)TrigramDesc[9]);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, (void)HexagramDesc[0]);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, (void)HexagramDesc[65]);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, (void)KingWenNumber(0, 1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, (void)KingWenNumber(1, 9));
}

void TTablesTest::kingWenGrid_holdsEveryNumberOnce() {
    std::set<int> Numbers;
    for (int Lower = 1; Lower <= 8; ++Lower) {
        for (int Upper = 1; Upper <= 8; ++Upper) {
            Numbers.insert(KingWenNumber(Lower, Upper));
        }
    }
    // 64 different whole numbers with 1 the lowest and 64 the highest leave no room for a gap.
    QCOMPARE(Numbers.size(), 64U);
    QCOMPARE(*Numbers.begin(), 1);
    QCOMPARE(*Numbers.rbegin(), 64);
    // A grid with lower and upper exchanged would still pass the checks above; these two cells fix
    // the argument order.
    QCOMPARE(KingWenNumber(1, 2), 11); // heaven below earth: Peace
    QCOMPARE(KingWenNumber(2, 1), 12); // earth below heaven: Standstill
    for (int Lower = 1; Lower <= 8; ++Lower) {
        for (int Upper = 1; Upper <= 8; ++Upper) {
            QCOMPARE(KingWenNumber(Lower, Upper), reference::KingWenNumberOf(Lower, Upper));
        }
    }
}

QUORVANE_TEST_GUILESS_MAIN(TTablesTest)
#include "tst_tables.moc"
