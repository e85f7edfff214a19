#!/usr/bin/env bash
# Configures a build of the Windows program: SOURCE cross-built with mingw-w64 into BUILD
# against Qt for Windows (built first by scripts/windows-qt when it is not cached), with
# any further CMake options given. For scripts/windows-build, scripts/bench and
# scripts/release alike.
#
#     scripts/windows-configure.sh SOURCE BUILD [CMAKE_OPTION...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source_dir=$1 build=$2
shift 2
qt_windows=$("$root/scripts/windows-qt")
toolchain="$qt_windows/lib/cmake/Qt6/qt.toolchain.cmake"
# CMake keeps the toolchain a build was first configured with: a build made against another
# Qt for Windows (one of an earlier cache key, perhaps removed since) is configured anew.
fresh=()
if compgen -G "$build/CMakeFiles/*/CMakeSystem.cmake" >/dev/null &&
    ! grep -qxF "include(\"$toolchain\")" "$build"/CMakeFiles/*/CMakeSystem.cmake; then
    fresh=(--fresh)
fi
cmake "${fresh[@]}" -S "$source_dir" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" "$@" >/dev/null
