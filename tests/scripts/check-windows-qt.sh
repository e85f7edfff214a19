#!/usr/bin/env bash
# scripts/windows-qt prints Qt's folder and nothing else on standard output, both when it has
# to build Qt and when Qt is cached, so that the scripts that take the folder from it get a
# path and not a build log. A stand-in builder, which prints like the real build and then
# installs a mock Qt, takes the place of the long build; the cache is a scratch folder's.
# The folder is the cache's key: another version of any package that decides the build, or
# another builder, must give another folder.
#
# Usage: check-windows-qt.sh SCRIPTS_DIR
set -uo pipefail
scripts=$(cd "$1" && pwd)
source "$(dirname "$0")/../harness/check-lib.sh"
use_scratch
export XDG_CACHE_HOME="$scratch/cache"

cat >"$scratch/builder" <<'BUILDER'
#!/usr/bin/env bash
# Usage as the real builder's: VERSION WORK PREFIX TOOLCHAIN
echo called >>"$BUILDER_CALLS"
[ $# -eq 4 ] || { echo "the builder got $# arguments, not 4: $*" >&2; exit 3; }
[ -f "$4" ] || { echo "the builder got no toolchain file: $4" >&2; exit 3; }
for step in $(seq 200); do echo "[$step/200] Building CXX object src/corelib/qstring.cpp.obj"; done
echo "a warning on standard error" >&2
[ "${BUILDER_INSTALLS-yes}" = yes ] || exit 0
mkdir -p "$3/lib/cmake/Qt6" && : >"$3/lib/cmake/Qt6/Qt6Config.cmake"
# A build that breaks off after part of its installation, which must not count as a Qt.
[ "${BUILDER_FAILS-}" = yes ] && exit 1
exit 0
BUILDER
chmod +x "$scratch/builder"
export QUORVANE_QT_BUILDER="$scratch/builder" BUILDER_CALLS="$scratch/calls"
calls() { [ -f "$BUILDER_CALLS" ] && wc -l <"$BUILDER_CALLS" || echo 0; }

# Run: the script with its arguments; its output in $out, its errors in $err, its code in $code.
run() {
    code=0
    "$scripts/windows-qt" "$@" >"$scratch/out" 2>"$scratch/err" || code=$?
    out=$(cat "$scratch/out")
    err=$(cat "$scratch/err")
}

run --where
folder=$out
[ "$code" -eq 1 ] || fail "--where with nothing built ended with $code, not 1"
case "$folder" in
    "$XDG_CACHE_HOME"/quorvane/qt-*-mingw-w64-*) ;;
    *) fail "--where printed \"$folder\", not a folder of the cache" ;;
esac
[ "$(calls)" -eq 0 ] || fail "--where ran the build"

BUILDER_FAILS=yes run
[ "$code" -ne 0 ] || fail "a failed build ended with code 0"
[ -z "$out" ] || fail "a failed build printed on standard output: $(head -c 200 <<<"$out")"
[ ! -e "$folder" ] || fail "a failed build left $folder"
run --where
[ "$code" -eq 1 ] || fail "--where after a failed build ended with $code, not 1"

rm -f "$BUILDER_CALLS"
BUILDER_INSTALLS=no run
[ "$code" -ne 0 ] || fail "a build that installed nothing ended with code 0"
[ -z "$out" ] || fail "a build that installed nothing printed on standard output"
grep -q "left no Qt in $folder" <<<"$err" || fail "no word that the build left no Qt: $err"

rm -f "$BUILDER_CALLS"
run
[ "$code" -eq 0 ] || fail "the build ended with $code: $err"
[ "$(calls)" -eq 1 ] || fail "the builder ran $(calls) times, not once"
[ "$(cat "$scratch/out")" = "$folder" ] && [ "$(wc -l <"$scratch/out")" -eq 1 ] ||
    fail "building printed $(wc -l <"$scratch/out") lines on standard output, not the folder alone: $(head -c 200 <<<"$out")"
grep -q 'Building CXX object' <<<"$err" || fail "the build's own output did not reach standard error"
[ -f "$folder/lib/cmake/Qt6/Qt6Config.cmake" ] || fail "no Qt in $folder after the build"

run
[ "$code" -eq 0 ] || fail "the cached run ended with $code: $err"
[ "$(calls)" -eq 1 ] || fail "the cached run built again"
[ "$(cat "$scratch/out")" = "$folder" ] && [ "$(wc -l <"$scratch/out")" -eq 1 ] ||
    fail "the cached run printed \"$out\", not the folder alone"

run --where
[ "$code" -eq 0 ] && [ "$out" = "$folder" ] || fail "--where after the build: code $code, \"$out\""

# The cache's key holds each package whose version can change what the build makes: Qt's
# source, the cross compilers and linker, the Windows headers, the host's Qt tools (moc and
# rcc write code into the build) and cmake. A stand-in dpkg-query answers each with the
# version $versions names, 1.0 unless named, so that each can be changed alone.
mkdir -p "$scratch/bin"
versions=$scratch/versions
cat >"$scratch/bin/dpkg-query" <<'DPKG'
#!/usr/bin/env bash
# dpkg-query -W -f=FORMAT PACKAGE...: FORMAT for each PACKAGE, with its version from $VERSIONS.
format= packages=()
for arg; do
    case "$arg" in
        -W) ;;
        -f=*) format=${arg#-f=} ;;
        *) packages+=("$arg") ;;
    esac
done
for package in "${packages[@]}"; do
    version=$(awk -v p="$package" '$1 == p { print $2 }' "$VERSIONS")
    line=${format//'${Package}'/$package}
    printf '%b' "${line//'${Version}'/${version:-1.0}}"
done
DPKG
chmod +x "$scratch/bin/dpkg-query"
: >"$versions"
where_with() { PATH="$scratch/bin:$PATH" VERSIONS="$versions" run --where; }
where_with
unchanged=$out
where_with
[ "$out" = "$unchanged" ] || fail "the same versions gave two folders: $unchanged and $out"
for package in qt6-base-dev g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
    binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev qt6-base-dev-tools cmake; do
    echo "$package 2.0" >"$versions"
    where_with
    [ "$out" != "$unchanged" ] || fail "another version of $package keeps the cache's folder $out"
done
: >"$versions"
echo "# another option" >>"$scratch/builder"
where_with
[ "$out" != "$unchanged" ] || fail "a changed builder keeps the cache's folder $out"

finish "the folder alone on standard output, built ($folder) and cached; the key changes with each package and the builder"
