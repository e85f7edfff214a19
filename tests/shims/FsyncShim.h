// What a test program sees of the preloaded fsync shim (fsync.cpp): how many syncs of a kind it
// has counted, and the error it answers them with while a test says so.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <dlfcn.h>
#include <optional>

namespace quorvane::test {

// The count of the shim's function Counter ("QuorvaneDirectorySyncs", "QuorvaneFileSyncs");
// nothing when the shim is not preloaded.
inline std::optional<int> ShimSyncs(const char* Counter) {
    using TCount = int (*)();
    const auto Count = reinterpret_cast<TCount>(::dlsym(RTLD_DEFAULT, Counter));
    if (Count == nullptr) {
        return std::nullopt;
    }
    return Count();
}

// Has the shim fail the syncs that Variable is read for ("QUORVANE_DIRECTORY_SYNC_ERROR",
// "QUORVANE_FILE_SYNC_ERROR") with the error Name ("EINVAL", "EIO", "ENOSPC"), for the life of
// the object.
class TSyncFailing {
public:
    TSyncFailing(const char* Variable, const QByteArray& Name) : Variable(Variable) {
        qputenv(Variable, Name);
    }
    TSyncFailing(const TSyncFailing&) = delete;
    TSyncFailing& operator=(const TSyncFailing&) = delete;
    ~TSyncFailing() { qunsetenv(Variable); }

private:
    const char* Variable;
};

} // namespace quorvane::test
