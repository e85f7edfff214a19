#!/usr/bin/env bash
# Installs the build tree BUILD_DIR into a temporary DESTDIR with prefix /usr and checks the
# result with check-installed-tree.sh (the names the tests type in the environment).
# Usage: check-install.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
source "$here/../harness/check-lib.sh"
source "$here/check-installed-tree.sh"
use_scratch

DESTDIR="$scratch/root" "${CMAKE:-cmake}" --install "$build" --prefix /usr >"$scratch/install.log" ||
    { cat "$scratch/install.log" >&2; fail_now "cmake --install $build failed: its output is above"; }
check_installed_tree "$scratch/root/usr"
finish "installed tree: $(wc -l <"$here/expected-files.txt") files as expected, both validators pass"
