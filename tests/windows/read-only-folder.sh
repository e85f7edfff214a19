#!/usr/bin/env bash
# Keeps a folder read-only for the Windows tests, or frees it again: Wine creates files with
# the machine's own rights, so the folder is made read-only for the machine. As root, whom
# permissions do not stop, it is made immutable; otherwise its write permissions are taken.
#
# Usage: read-only-folder.sh set|clear FOLDER
set -euo pipefail
action=$1
folder=$2
die() { echo "read-only-folder.sh: $*" >&2; exit 1; }

clear() {
    [ -d "$folder" ] || return 0
    [ "$(id -u)" -eq 0 ] && chattr -i "$folder" 2>/dev/null || true
    chmod u+w "$folder"
}

case "$action" in
set)
    clear
    mkdir -p "$folder"
    if [ "$(id -u)" -eq 0 ]; then
        chattr +i "$folder" || die "cannot make $folder immutable"
    else
        chmod a-w "$folder"
    fi
    if touch "$folder/probe" 2>/dev/null; then
        rm -f "$folder/probe"
        clear
        die "$folder is still writable"
    fi
    ;;
clear) clear ;;
*) echo "usage: read-only-folder.sh set|clear FOLDER" >&2; exit 2 ;;
esac
