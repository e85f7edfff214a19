// The texts of the line, trigram and hexagram tables as typed into the fixture tables.txt:
// what the program's tables must hold, and the names the expected reports are written with.
#pragma once

#include "TestPaths.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QtGlobal>

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::test::reference {

struct TTableEntry {
    std::string Table; // "LineDesc", "LineImage", "TrigramDesc" or "HexagramDesc"
    int Index = 0;
    std::string Text; // UTF-8, byte for byte
};

// Every entry of the fixture, in its order; read once.
[[nodiscard]] inline const std::vector<TTableEntry>& TableEntries() {
    static const std::vector<TTableEntry> Entries = [] {
        QFile File(FixturePath(QStringLiteral("tables.txt")));
        if (!File.open(QIODevice::ReadOnly)) {
            qFatal("cannot read %s", qPrintable(File.fileName()));
        }
        std::vector<TTableEntry> Read;
        for (const QByteArray& Line : File.readAll().split('\n')) {
            if (Line.isEmpty() || Line.startsWith('#')) {
                continue;
            }
            const QList<QByteArray> Fields = Line.split('\t');
            bool IsNumber = false;
            const int Index = Fields.size() == 3 ? Fields[1].toInt(&IsNumber) : 0;
            if (!IsNumber) {
                qFatal("a line of tables.txt is not table, index and text: %s", Line.constData());
            }
            Read.push_back({Fields[0].toStdString(), Index, Fields[2].toStdString()});
        }
        return Read;
    }();
    return Entries;
}

// The fixture's text of Table at Index; a missing entry ends the test program.
[[nodiscard]] inline const std::string& TableText(std::string_view Table, int Index) {
    for (const TTableEntry& Entry : TableEntries()) {
        if (Entry.Table == Table && Entry.Index == Index) {
            return Entry.Text;
        }
    }
    qFatal("tables.txt has no %s %d", std::string(Table).c_str(), Index);
}

[[nodiscard]] inline const std::string& LineName(int Value) {
    return TableText("LineDesc", Value);
}
[[nodiscard]] inline const std::string& LinePicture(int Value) {
    return TableText("LineImage", Value);
}
[[nodiscard]] inline const std::string& TrigramName(int Number) {
    return TableText("TrigramDesc", Number);
}
[[nodiscard]] inline const std::string& HexagramName(int Number) {
    return TableText("HexagramDesc", Number);
}

} // namespace quorvane::test::reference
