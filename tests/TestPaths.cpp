// The one unit that holds the clone's own path, so that every other test unit compiles to the
// same object in any folder and a clone elsewhere is served from the compiler cache.
#include "TestPaths.h"

namespace quorvane::test {

QString FixturePath(const QString& Name) {
    // A row run again as another user (Unprivileged.h) reads a copy that the user can reach.
    const QString Copy = qEnvironmentVariable(FixturesCopyVariable);
    return (Copy.isEmpty() ? QStringLiteral(QUORVANE_FIXTURES) : Copy) + u'/' + Name;
}

QString GivenPath(const char* Variable) {
    const QString Path = qEnvironmentVariable(Variable);
    if (Path.isEmpty()) {
        qFatal("%s is not set: run the test through CTest, which sets it", Variable);
    }
    return Path;
}

} // namespace quorvane::test
