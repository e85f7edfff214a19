// The one unit that holds the clone's own path, so that every other test unit compiles to the
// same object in any folder and a clone elsewhere is served from the compiler cache.
#include "TestPaths.h"

namespace quorvane::test {

QString FixturePath(const QString& Name) {
    return QStringLiteral(QUORVANE_FIXTURES "/") + Name;
}

} // namespace quorvane::test
