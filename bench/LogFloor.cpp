/*
 * Writes the lines through stdio, then forces them to the device, the file first and its directory
 * second, so that the new name lasts as well as the data.
 */
#include "LogFloor.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quorvane::bench {

namespace {

bool SyncDirectory(const char* Directory) {
    const int Handle = ::open(Directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Handle < 0) {
        return false;
    }
    const bool Synced = ::fsync(Handle) == 0;
    return ::close(Handle) == 0 && Synced;
}

} // namespace

bool WriteFloorLog(const char* Path, const char* Directory, const std::vector<std::string>& Lines) {
    std::FILE* const File = std::fopen(Path, "wb");
    if (File == nullptr) {
        return false;
    }
    bool Written = true;
    for (const std::string& Line : Lines) {
        Written = Written && std::fputs(Line.c_str(), File) >= 0 && std::fputs("\r\n", File) >= 0;
    }
    // fsync sees only what has left stdio's buffer, so fflush must come first.
    Written = Written && std::fflush(File) == 0 && ::fsync(::fileno(File)) == 0 &&
              SyncDirectory(Directory);
    // Closing comes before the test of Written, so a failed write still releases the file.
    return std::fclose(File) == 0 && Written;
}

} // namespace quorvane::bench
