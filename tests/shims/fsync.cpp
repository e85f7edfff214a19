// Preloaded in front of the C library, fails the sync of a directory with the error that
// QUORVANE_DIRECTORY_SYNC_ERROR names, and the sync of a regular file with the one that
// QUORVANE_FILE_SYNC_ERROR names ("EINVAL", "EIO", "ENOSPC"), as a file system that cannot sync
// a directory, or a failing one, would; it counts the syncs of each kind, and hands every sync
// it does not fail on.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

std::atomic<int> DirectorySyncs{0};
std::atomic<int> FileSyncs{0};

// The error that the variable Variable names, or 0 for none.
int ErrorNamed(const char* Variable) {
    struct TNamed {
        const char* Name;
        int Code;
    };
    static constexpr TNamed Known[] = {{"EINVAL", EINVAL}, {"EIO", EIO}, {"ENOSPC", ENOSPC}};
    const char* Name = std::getenv(Variable);
    if (Name == nullptr) {
        return 0;
    }
    for (const TNamed& Each : Known) {
        if (std::strcmp(Each.Name, Name) == 0) {
            return Each.Code;
        }
    }
    return 0;
}

} // namespace

extern "C" {

// How many directories, and regular files, were synced since the start, for the tests to see
// the shim in place.
__attribute__((visibility("default"))) int QuorvaneDirectorySyncs() {
    return DirectorySyncs.load();
}
__attribute__((visibility("default"))) int QuorvaneFileSyncs() {
    return FileSyncs.load();
}

__attribute__((visibility("default"))) int fsync(int Handle) {
    using TSync = int (*)(int);
    static const auto Real = reinterpret_cast<TSync>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat Status {};
    if (::fstat(Handle, &Status) == 0) {
        int Code = 0;
        if (S_ISDIR(Status.st_mode)) {
            ++DirectorySyncs;
            Code = ErrorNamed("QUORVANE_DIRECTORY_SYNC_ERROR");
        } else if (S_ISREG(Status.st_mode)) {
            ++FileSyncs;
            Code = ErrorNamed("QUORVANE_FILE_SYNC_ERROR");
        }
        if (Code != 0) {
            errno = Code;
            return -1;
        }
    }
    return Real(Handle);
}

} // extern "C"
