// The one main of every Qt Test program. Qt Test's own main ends with the number of failed
// rows, so a program whose rows skipped and none failed ends with 0, and CTest reports it as
// passed; this one ends with SkippedExitCode then, which CTest reports as a skip
// (SKIP_RETURN_CODE in tests/CMakeLists.txt), after saying why on lines "SKIPPED: WHY", as
// scripts/test reads a skip. scripts.skip_codes fails a Qt Test program built without it.
//
//     QUORVANE_TEST_MAIN(TTestClass)          the application Qt Test's QTEST_MAIN makes
//     QUORVANE_TEST_GUILESS_MAIN(TTestClass)  a QCoreApplication, as QTEST_GUILESS_MAIN's
//
// A program that must do something before its application starts writes its own main, which
// ends with `return RunTests(Test, argc, argv);`.
#pragma once

#include <QObject>
#include <QtTest>

namespace quorvane::test {

// The exit code by which a program that passed tells CTest that it skipped what it could not
// run here (SKIP_RETURN_CODE in tests/CMakeLists.txt); the checks that are scripts skip with
// it too. A Qt Test program otherwise exits with its number of failures, at most 127
// (QTest::qRun in qtbase's src/testlib/qtestcase.cpp, Qt 6.4: "return
// qMin(QTestLog::failCount(), 127);"), so a code above 127 is one that no count of failures can
// give: with 77, a program with exactly 77 failed rows was reported as skipped. A program
// killed by a signal has no exit code at all.
inline constexpr int SkippedExitCode = 200;
static_assert(SkippedExitCode > 127 && SkippedExitCode < 256);

// Runs Test's rows as QTest::qExec(&Test, argc, argv) does, with the same output, and gives
// its number of failures; SkippedExitCode when none failed and some row skipped.
[[nodiscard]] int RunTests(QObject& Test, int argc, char** argv);

} // namespace quorvane::test

// The application is made as Qt Test's own mains make it (QTEST_MAIN_SETUP and
// QTEST_QAPP_SETUP of <QtTest/qtest.h>): a QApplication with Qt Widgets, a QGuiApplication
// with Qt Gui alone, at 96 dots an inch.
#define QUORVANE_TEST_MAIN_WITH(TestClass, ...)                                                    \
    int main(int argc, char** argv) {                                                              \
        __VA_ARGS__                                                                                \
        TestClass Test;                                                                            \
        return quorvane::test::RunTests(Test, argc, argv);                                         \
    }
#define QUORVANE_TEST_MAIN(TestClass) QUORVANE_TEST_MAIN_WITH(TestClass, QTEST_MAIN_SETUP())
#define QUORVANE_TEST_GUILESS_MAIN(TestClass)                                                      \
    QUORVANE_TEST_MAIN_WITH(TestClass, QTEST_QAPP_SETUP(QCoreApplication))
