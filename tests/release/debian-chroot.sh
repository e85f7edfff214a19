#!/usr/bin/env bash
# Prints the folder of a minimal Debian SUITE (debootstrap --variant=minbase), making it the
# first time. It is kept under ${XDG_CACHE_HOME:-$HOME/.cache}/quorvane/, keyed by the suite,
# the architecture and this script, made in a temporary folder beside it and moved into place
# only when complete, so a run that fails or is stopped leaves nothing that looks whole.
# Callers copy it before they change it. The mirror is the one this machine's apt sources
# name for its own release. Its apt sources are those of this machine's own release (the
# release, its -updates and -security suites, each where this machine fetches it), named for
# SUITE, as a normal install of SUITE has them. Needs root. With --sources, prints those
# sources alone (deb822), as apt reads them, and makes nothing.
#
#     debian-chroot [--sources] SUITE
set -euo pipefail
only_sources=no
[ "${1-}" != --sources ] || { only_sources=yes; shift; }
[ $# -eq 1 ] || { echo "usage: debian-chroot [--sources] SUITE" >&2; exit 2; }
suite=$1
fail() { echo "debian-chroot: $*" >&2; exit 1; }

# This machine's sources of its own release and of the suites named after it (-updates,
# -security), as deb822 stanzas for SUITE: the same archives, components and keys.
# Sources of other origins, whose suites are other names, are not taken.
sources_for() {
    local own
    own=$(. /etc/os-release && echo "$VERSION_CODENAME")
    {
        cat /etc/apt/sources.list 2>/dev/null || true
        cat /etc/apt/sources.list.d/*.list 2>/dev/null || true
    } | awk -v own="$own" -v suite="$1" '
        $1 == "deb" {
            options = ""
            for (i = 2; i <= NF && ($i ~ /^\[/ || $i ~ /=/); i++) options = options " " $i
            if ($(i + 1) != own && index($(i + 1), own "-") != 1) next
            sub("^" own, suite, $(i + 1))
            printf "Types: deb\nURIs: %s\nSuites: %s\nComponents:", $i, $(i + 1)
            for (j = i + 2; j <= NF; j++) printf " %s", $j
            if (match(options, /signed-by=[^] ]+/))
                printf "\nSigned-By: %s", substr(options, RSTART + 10, RLENGTH - 10)
            printf "\n\n"
        }'
    for sources in /etc/apt/sources.list.d/*.sources; do
        [ -f "$sources" ] || continue
        awk -v own="$own" -v suite="$1" '
            function flush() {
                if (n && ours && deb) { for (i = 1; i <= n; i++) print lines[i]; print "" }
                n = 0; ours = 0; deb = 0
            }
            /^[ \t]*$/ { flush(); next }
            /^#/ { next }
            /^Types:/ { deb = ($0 ~ /[ \t]deb([ \t]|$)/); $0 = "Types: deb" }
            /^Suites:/ {
                ours = 1
                for (i = 2; i <= NF; i++) {
                    if ($i != own && index($i, own "-") != 1) ours = 0
                    sub("^" own, suite, $i)
                }
            }
            { lines[++n] = $0 }
            END { flush() }' "$sources"
    done
}
if [ "$only_sources" = yes ]; then
    listed=$(sources_for "$suite")
    [ -n "$listed" ] || fail "no apt sources of this machine's own release to name for $suite"
    echo "$listed"
    exit 0
fi
[ "$(id -u)" -eq 0 ] || fail "needs root"
# The archive debootstrap fetches SUITE from: the first of a stanza for the release itself.
url=$(sources_for "$suite" | awk -v suite="$suite" '
    /^URIs:/ { uri = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) ours = 1 }
    /^$/ { if (ours && uri != "") { print uri; exit } uri = ""; ours = 0 }')
[ -n "$url" ] || fail "no Debian archive in /etc/apt's sources"

arch=$(dpkg --print-architecture)
key=$(sha256sum "$0" | cut -c1-16)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quorvane
target=$cache/debian-$suite-minbase-$arch-$key
mkdir -p "$cache"
exec 9>"$target.lock"
flock 9 # another run making the same chroot finishes first
if [ ! -d "$target" ]; then
    started=$SECONDS
    partial=$(mktemp -d "$target.partial.XXXXXX")
    trap 'rm -rf "$partial"' EXIT
    debootstrap --variant=minbase --arch="$arch" "$suite" "$partial/root" "$url" \
        >"$partial/debootstrap.log" 2>&1 ||
        { tail -n 30 "$partial/debootstrap.log" >&2; fail "debootstrap $suite failed"; }
    rm -f "$partial/root/etc/apt/sources.list"
    sources_for "$suite" >"$partial/root/etc/apt/sources.list.d/debian.sources"
    [ -s "$partial/root/etc/apt/sources.list.d/debian.sources" ] ||
        fail "no apt sources of this machine's own release to name for $suite"
    # Nothing started by a package's scripts may outlive the install in a copy.
    printf '#!/bin/sh\nexit 101\n' >"$partial/root/usr/sbin/policy-rc.d"
    chmod 755 "$partial/root/usr/sbin/policy-rc.d"
    rm -rf "$partial/root/var/cache/apt/archives/"*.deb
    mv "$partial/root" "$target"
    echo "debian-chroot: made $suite in $((SECONDS - started)) s from $url" >&2
fi
echo "$target"
