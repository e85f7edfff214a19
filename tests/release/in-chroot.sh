#!/usr/bin/env bash
# Runs COMMAND inside the system ROOT (a copy of tests/release/debian-chroot.sh's), in a
# mount namespace of its own with /dev and /proc, and each FOLDER bind-mounted at its own
# path. It runs in the current folder, which must be one of them (or /). The process becomes
# COMMAND (exec), so a caller that ends it ends COMMAND; the mounts are gone with it. Needs root.
#
#     in-chroot.sh ROOT [FOLDER...] -- COMMAND...
#
# ROOT is first bind-mounted on itself, so that inside it / is a mount point, as on a
# machine: a program there that makes mounts of its own private (unshare --propagation
# private, as the tests do) is refused otherwise.
set -euo pipefail
exec unshare --mount --propagation private -- /bin/bash -euc '
    root=$1; shift
    mount --bind "$root" "$root"
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    while [ "$1" != -- ]; do
        mkdir -p "$root$1"
        mount --bind "$1" "$root$1"
        shift
    done
    shift
    exec chroot "$root" /usr/bin/env -C "$PWD" "$@"' in-chroot "$@"
