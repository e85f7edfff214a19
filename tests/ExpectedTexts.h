// The program's texts that the tests expect, as typed once into the fixture expected-texts.txt
// (read the same way by tests/harness/expected.py and check-lib.sh's `expected`): the log's
// name, the window's caption, the menu's, the buttons' and the chooser's texts.
#pragma once

#include "TestPaths.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace quorvane::test {

// Every entry of the fixture by its key; read once. A line that is not key, tab and text, and
// a key given twice, end the test program: a fixture misread would pass the tests on nothing.
[[nodiscard]] inline const QHash<QString, QString>& ExpectedTexts() {
    static const QHash<QString, QString> Texts = [] {
        QFile File(FixturePath(QStringLiteral("expected-texts.txt")));
        if (!File.open(QIODevice::ReadOnly)) {
            qFatal("cannot read %s", qPrintable(File.fileName()));
        }
        QHash<QString, QString> Read;
        for (const QByteArray& Line : File.readAll().split('\n')) {
            if (Line.isEmpty() || Line.startsWith('#')) {
                continue;
            }
            const QList<QByteArray> Fields = Line.split('\t');
            if (Fields.size() != 2 || Fields[0].isEmpty() || Fields[1].isEmpty() ||
                Read.contains(QString::fromUtf8(Fields[0]))) {
                qFatal("a line of expected-texts.txt is not a new key, a tab and a text: %s",
                       Line.constData());
            }
            Read.insert(QString::fromUtf8(Fields[0]), QString::fromUtf8(Fields[1]));
        }
        return Read;
    }();
    return Texts;
}

// The fixture's text of Key; a missing key ends the test program.
[[nodiscard]] inline QString Expected(const char* Key) {
    const auto Found = ExpectedTexts().constFind(QString::fromUtf8(Key));
    if (Found == ExpectedTexts().constEnd()) {
        qFatal("expected-texts.txt has no %s", Key);
    }
    return *Found;
}

// The name the design gives the log of a consultation first pressed on Date at Time, as the
// name writes them (05Mar2012 and 140327); Taken is 2 and on for a name already taken, and
// 0 for the first name.
[[nodiscard]] inline QString LogName(const QString& Date, const QString& Time, int Taken = 0) {
    const QString Mark = Taken == 0 ? QString() : Expected("log.taken") + QString::number(Taken);
    return Expected("log.prefix") + Date + Expected("log.between") + Time + Mark +
           Expected("log.extension");
}

} // namespace quorvane::test
