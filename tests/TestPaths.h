// Where the tests find their fixtures and the files of the build they read.
#pragma once

#include <QString>

namespace quorvane::test {

// The fixture Name (a file of tests/fixtures) by this build's path to it, or in the copy of
// the fixtures that the environment names FixturesCopyVariable.
inline constexpr const char* FixturesCopyVariable = "QUORVANE_FIXTURES_COPY";
[[nodiscard]] QString FixturePath(const QString& Name);

// The path that the test's environment names Variable, which its CMake file sets, so that the
// test's units hold no path of the clone; a test run without it ends, saying so.
[[nodiscard]] QString GivenPath(const char* Variable);

} // namespace quorvane::test
