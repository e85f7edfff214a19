// The floor for writing a log: what any C++ program must do to put the same lines in a file.
#pragma once

#include <string>
#include <vector>

namespace quorvane::bench {

// Opens Path for writing, writes each line with a CR LF after it, puts the file and then
// Directory, which holds it, on the device and closes the file, with the C library's buffered
// streams, fsync and nothing else. False when any step fails.
[[nodiscard]] bool WriteFloorLog(const char* Path, const char* Directory,
                                 const std::vector<std::string>& Lines);

} // namespace quorvane::bench
