// Preloaded in front of the C library, fails the sync of a directory with the error that
// QUORVANE_DIRECTORY_SYNC_ERROR names ("EINVAL", "EIO", "ENOSPC"), as a file system that cannot
// sync one, or a failing one, would; it counts such syncs, and hands every other sync on.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {

std::atomic<int> DirectorySyncs{0};

int ErrorNamed(const char* Name) {
    struct TNamed {
        const char* Name;
        int Code;
    };
    static constexpr TNamed Known[] = {{"EINVAL", EINVAL}, {"EIO", EIO}, {"ENOSPC", ENOSPC}};
    for (const TNamed& Each : Known) {
        if (std::strcmp(Each.Name, Name) == 0) {
            return Each.Code;
        }
    }
    return 0;
}

} // namespace

extern "C" {

// How many directories were synced since the start, for the tests to see the shim in place.
__attribute__((visibility("default"))) int QuorvaneDirectorySyncs() {
    return DirectorySyncs.load();
}

__attribute__((visibility("default"))) int fsync(int Handle) {
    using TSync = int (*)(int);
    static const auto Real = reinterpret_cast<TSync>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat Status {};
    if (::fstat(Handle, &Status) == 0 && S_ISDIR(Status.st_mode)) {
        ++DirectorySyncs;
        if (const char* Name = std::getenv("QUORVANE_DIRECTORY_SYNC_ERROR")) {
            if (const int Code = ErrorNamed(Name); Code != 0) {
                errno = Code;
                return -1;
            }
        }
    }
    return Real(Handle);
}

} // extern "C"
