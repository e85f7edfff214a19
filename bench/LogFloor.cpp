#include "LogFloor.h"

#include <cstdio>

namespace quorvane::bench {

bool WriteFloorLog(const char* Path, const std::vector<std::string>& Lines) {
    std::FILE* const File = std::fopen(Path, "wb");
    if (File == nullptr) {
        return false;
    }
    bool Written = true;
    for (const std::string& Line : Lines) {
        Written = Written && std::fputs(Line.c_str(), File) >= 0 && std::fputs("\r\n", File) >= 0;
    }
    return std::fclose(File) == 0 && Written;
}

} // namespace quorvane::bench
