#!/usr/bin/env bash
# Qt for Windows, defined and built: the options, the flags and the prefix it is configured
# with, and the build itself, from Debian's source package of qt6-base with the patches of
# scripts/windows-qt-patches, those of every version and those of the version's own folder.
# scripts/windows-qt runs it, keys its cache by this file's contents, and says where its Qt is:
#
#     scripts/windows-qt-build VERSION WORK PREFIX TOOLCHAIN
#
# WORK holds the source and the build and is kept when the build fails, so the next run
# goes on where this one stopped; PREFIX is made only from a complete installation.
set -euo pipefail
# What the build makes must not depend on who runs it, from where or when: it runs in an
# environment of its own, with nothing of the caller's but the arguments. Its times are the
# source package's (below), its locale and zone fixed, its files' modes the usual.
if [ "${QUORVANE_QT_BUILD_ENVIRONMENT-}" != own ]; then
    exec env -i QUORVANE_QT_BUILD_ENVIRONMENT=own PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/nonexistent LC_ALL=C.UTF-8 TZ=UTC /bin/bash "$0" "$@"
fi
umask 022
version=$1 work=$2 prefix=$3 toolchain=$4
patches=$(cd "$(dirname "$0")" && pwd)/windows-qt-patches
upstream=${version%%+*}
upstream=${upstream#*:}
log() { echo "scripts/windows-qt-build: $*" >&2; }

# Only what the program and its tests use: Core, Gui, Widgets, Test, the windows and
# offscreen platforms, the Windows styles and accessibility. FreeType stays: the offscreen
# platform draws its text with it.
options=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=OFF
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    # Small code for the shipped program: -Os, and (on by default in a static Qt) a section
    # per function and data item for the program's linker to drop what nothing calls.
    -DFEATURE_optimize_size=ON -DFEATURE_gc_binaries=ON
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF
    # Text through GDI, Qt's default on Windows. Qt 6.4 compiles its DirectWrite font database
    # only along with Direct2D, yet the windows platform refers to it whenever DirectWrite 3
    # is on: the program would not link.
    -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
    -DFEATURE_icu=OFF -DFEATURE_fontconfig=OFF
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF
    -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF -DFEATURE_textodfwriter=OFF
    -DFEATURE_zstd=OFF
    # 340 kB of MIME types that nothing here looks up, and SHA-3 made small instead of fast.
    -DFEATURE_mimetype_database=OFF -DFEATURE_sha3_fast=OFF
    # Parts that every widget program would carry, since QWidget and QApplication refer to
    # them, and that this one never uses: the graphics scene, its effects, style sheets.
    -DFEATURE_graphicsview=OFF -DFEATURE_graphicseffect=OFF -DFEATURE_style_stylesheet=OFF
    # Debian's "+dfsg" tarball has no src/3rdparty/wintab.
    -DFEATURE_tabletevent=OFF
    # Everything bundled, so nothing of the build machine's own libraries is taken in.
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_system_freetype=OFF -DFEATURE_system_libb2=OFF
)

mkdir -p "$work"
src="$work/qtbase"
if [ ! -f "$src/CMakeLists.txt" ]; then
    # A deb-src list of the machine's own apt sources, used by this build alone.
    apt="$work/apt"
    rm -rf "$apt" "$src" "$work/fetch"
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$work/fetch"
    : >"$apt/sources.list"
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt/sources.list"
    fi
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/sources.list.d/$(basename "$f")"
    done
    for f in /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$apt/sources.list.d/$(basename "$f")"
    done
    apt_options=(
        -o "Dir::Etc::SourceList=$apt/sources.list"
        -o "Dir::Etc::SourceParts=$apt/sources.list.d"
        -o "Dir::State::Lists=$apt/lists"
        -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
    )
    apt-get "${apt_options[@]}" update -qq
    # apt checks the source package against the archive's signed index.
    (cd "$work/fetch" && apt-get "${apt_options[@]}" source -qq --only-source "qt6-base=$version")
    unpacked=$(find "$work/fetch" -mindepth 1 -maxdepth 1 -type d -name 'qt*' | head -n 1)
    [ -n "$unpacked" ] || { log "the source of qt6-base $version was not unpacked"; exit 1; }
    # Our own changes to Qt, each said why in its file: those of every version, then those of
    # this one (a folder named for it).
    for patch in "$patches"/*.patch "$patches/$upstream"/*.patch; do
        [ -f "$patch" ] || continue
        patch -d "$unpacked" -p1 --forward --quiet <"$patch" || { log "$patch does not apply"; exit 1; }
    done
    # Every file dated to the source package's release, the patched ones too, so that no
    # file's time is the hour it was unpacked.
    stamp=$(dpkg-parsechangelog -l "$unpacked/debian/changelog" -S Timestamp)
    find "$unpacked" -exec touch -h -d "@$stamp" {} +
    mv "$unpacked" "$src"
    rm -rf "$work/fetch" "$apt"
fi

# The times that reach the files (rcc's stamps in Qt's own resources among them) are the
# source package's, as Debian's own build of it takes them: the same on every machine.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Timestamp)
export SOURCE_DATE_EPOCH

# The installed Qt names neither this machine's folders nor its user: the libraries are
# compiled with their source and build folders mapped to fixed names, and the prefix that
# Qt keeps for itself is a fixed one too. The files are staged and then moved to PREFIX.
prefix_map="-ffile-prefix-map=$src=/qtbase -ffile-prefix-map=$work/build=/qtbase-build"
fixed_prefix=/quorvane-qt
cp "$toolchain" "$work/toolchain.cmake"
if [ ! -f "$work/build/build.ninja" ]; then
    cmake -S "$src" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_INSTALL_PREFIX="$fixed_prefix" \
        -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map" \
        "${options[@]}" >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; rm -rf "$work/build"; exit 1; }
fi
cmake --build "$work/build" --parallel "$(nproc)"
rm -rf "$work/stage"
DESTDIR="$work/stage" cmake --install "$work/build" >/dev/null
cp "$toolchain" "$work/stage$fixed_prefix/mingw-w64-x86_64.cmake"
mv "$work/stage$fixed_prefix" "$prefix"
rm -rf "$work"
