// Where the tests find their fixtures.
#pragma once

#include <QString>

namespace quorvane::test {

// The fixture Name (a file of tests/fixtures) by this build's path to it.
[[nodiscard]] QString FixturePath(const QString& Name);

} // namespace quorvane::test
