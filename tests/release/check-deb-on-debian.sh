#!/usr/bin/env bash
# Installs the .deb as a user of a clean Debian does, and runs what it installed: for each
# SUITE, in a fresh copy of a minimal Debian of that release (tests/release/debian-chroot.sh),
# "apt-get install --no-install-recommends ./quorvane_*.deb". The .deb must declare what the
# program needs, no less and no more:
#   - each library the program links to directly is installed, from a package its Depends
#     name (by its own name or one it provides), and each of its Depends ships one of them or
#     is one of the window's faces;
#   - every library the installed program loads (ldd inside the copy, through the libraries
#     it links to) comes from a package that the .deb's own Depends and Pre-Depends reach
#     (alternatives and providers included, worked out in the copy before the install), not
#     from what the minimal system happens to hold; an ldd or a chroot that fails, or a
#     listing that names no library, fails;
#   - its Recommends are xdg-utils alone (File, Open Log File hands the log to xdg-open), and
#     an install with recommends, as apt does by default, brings it;
#   - what the window needs beside the libraries is installed: its faces, and Qt's X11
#     platform, which comes with libqt6gui6, with every library it needs;
#   - /usr/bin/quorvane, started inside the copy on an X server of the test's own, makes one
#     whole consultation through tests/program/consult-program.py, which finds its log in the folder it
#     started in and holds its report to REFERENCE's, the reference model's.
# Needs root (debootstrap, chroot, mounts); without it, says so and ends with 200, the
# project's code for a check that did not run (a Qt Test program ends with its number of
# failures, at most 127, so no failure count is 200).
#
#     check-deb-on-debian.sh DEB REFERENCE SUITE...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 3 ] || { echo "usage: check-deb-on-debian.sh DEB REFERENCE SUITE..." >&2; exit 2; }
deb=$(realpath "$1")
reference=$(realpath "$2")
shift 2
source "$here/../harness/check-lib.sh"
[ "$(id -u)" -eq 0 ] ||
    skip "nothing was checked: it needs root for debootstrap, chroot and its mounts, and runs as $(id -un)"
# The faces the window asks for have these stand-ins (Times New Roman and Courier New;
# MS Sans Serif); the program's one recommendation opens its log.
faces="fonts-liberation fonts-dejavu-core"
recommended=xdg-utils
name=$(basename "$deb")
# The mounts live in namespaces of their own and are gone with them, so the copies hold no
# mount when they are removed; check-lib.sh removes the scratch folder with --one-file-system
# all the same.
use_scratch "${TMPDIR:-/var/tmp}/quorvane-on-debian.XXXXXX"

# loaded ROOT FILE OUT: ldd's listing of FILE inside the copy ROOT, into OUT. Fails, saying
# why, when the chroot or ldd fails, when a library is not found, or when the listing names no
# library at all.
loaded() {
    local root=$1 file=$2 out=$3 code=0
    (cd / && in_chroot "$root" -- ldd "$file") >"$out" 2>&1 || code=$?
    if [ "$code" -ne 0 ]; then
        fail "$suite: ldd cannot read $file in the copy (exit $code): $(head -c 600 "$out")"
        return 1
    fi
    if grep -q 'not found' "$out"; then
        fail "$suite: $file needs libraries that are not installed:" \
            "$(grep 'not found' "$out" | tr -s ' \t\n' ' ')"
        return 1
    fi
    if ! grep -q ' => /' "$out"; then
        fail "$suite: ldd lists no library of $file: '$(head -c 600 "$out")'"
        return 1
    fi
}

# The packages that NAMES reach through their Depends and Pre-Depends, in the copy ROOT,
# each line of apt-cache's tree a name (virtual names and their providers alike).
closure() {
    local root=$1
    shift
    (cd / && in_chroot "$root" -- apt-cache depends --recurse --important --no-recommends \
        --no-suggests --no-conflicts --no-breaks --no-replaces --no-enhances "$@") |
        sed -E 's/^ *\|?(Pre)?Depends: //; s/^ +//; s/[<>]//g; s/:any$//' | sort -u
}

deb_unpack "$deb" "$scratch/unpacked"
# A field of the .deb's control file as its groups, one a line, each the names of its
# alternatives without versions or architectures.
deb_groups() {
    deb_field "$deb" "$1" | tr ',' '\n' |
        sed -E 's/\([^)]*\)//g; s/\[[^]]*\]//g; s/:[a-z0-9]+//g; s/\|/ /g; s/ +/ /g; s/^ //; s/ $//' |
        sed '/^$/d'
}
depends=$( { deb_groups Depends; deb_groups Pre-Depends; } | sort -u)
declared=$(tr ' ' '\n' <<<"$depends" | sort -u)
recommends=$(deb_groups Recommends | tr ' ' '\n' | sort -u | tr '\n' ' ')
needed=$(objdump -p "$scratch/unpacked/usr/bin/quorvane" | sed -n 's/^ *NEEDED *//p')
[ -n "$needed" ] || fail_now "usr/bin/quorvane names no library"

for suite in "$@"; do
    started=$SECONDS
    base=$("$here/debian-chroot.sh" "$suite") || fail_now "$suite: there is no minimal Debian to install into"
    root=$scratch/$suite
    cp -a "$base" "$root"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    cp "$deb" "$root/tmp/$name"
    (cd / && in_chroot "$root" -- dpkg-query -W -f '${Package}\n') | sort >"$scratch/$suite.before"

    export DEBIAN_FRONTEND=noninteractive
    if ! (cd / && in_chroot "$root" -- apt-get update -q) >"$scratch/$suite.apt" 2>&1; then
        tail -n 40 "$scratch/$suite.apt" >&2
        fail "$suite: apt-get update failed"
        continue
    fi
    # Before the install: what the declared Depends reach, and what apt would install with
    # recommends, as it does by default.
    # shellcheck disable=SC2086 # one name a word
    if ! closure "$root" $declared >"$scratch/$suite.closure"; then
        fail "$suite: apt-cache cannot follow the .deb's Depends: $declared"
        continue
    fi
    (cd / && in_chroot "$root" -- apt-get install -s -q "/tmp/$name") >"$scratch/$suite.simulated" 2>&1 ||
        fail "$suite: apt-get cannot work out an install with recommends: $(tail -n 5 "$scratch/$suite.simulated")"
    sed -n 's/^Inst \([^ ]*\) .*/\1/p' "$scratch/$suite.simulated" | sort >"$scratch/$suite.with-recommends"
    if ! (cd / && in_chroot "$root" -- apt-get install -y -q --no-install-recommends \
            "/tmp/$name") >>"$scratch/$suite.apt" 2>&1; then
        tail -n 40 "$scratch/$suite.apt" >&2
        fail "$suite: apt-get could not install $name"
        continue
    fi
    (cd / && in_chroot "$root" -- dpkg-query -W -f '${Package}\n') | sort >"$scratch/$suite.after"
    comm -13 "$scratch/$suite.before" "$scratch/$suite.after" >"$scratch/$suite.new"
    grep -qx quorvane "$scratch/$suite.new" || fail "$suite: quorvane is not installed"

    # Every library the loader brings in comes from a package the Depends reach, by the
    # package database of the copy (by file name: the database and ldd may name a merged /usr
    # differently).
    loaded "$root" /usr/bin/quorvane "$scratch/$suite.ldd" || continue
    libraries=$(sed -nE 's#^[[:space:]]*([^ ]+ => )?(/[^ ]+) \(0x[0-9a-f]+\)$#\2#p' \
        "$scratch/$suite.ldd" | sed 's#.*/##' | sort -u)
    patterns=()
    for library in $libraries; do patterns+=("*/$library"); done
    (cd / && in_chroot "$root" -- dpkg-query -S "${patterns[@]}") 2>/dev/null |
        awk -F ': ' '!/^diversion/ {
            n = split($1, owner, ", "); file = $2; sub(".*/", "", file)
            for (i = 1; i <= n; i++) { sub(":.*", "", owner[i]); print file, owner[i] } }' |
        sort -u >"$scratch/$suite.owners"
    for library in $libraries; do
        from=$(awk -v file="$library" '$1 == file { print $2 }' "$scratch/$suite.owners" |
            tr '\n' ' ')
        from=${from% }
        reached=false
        for package in $from; do
            grep -qxF -- "$package" "$scratch/$suite.closure" && reached=true
        done
        $reached || fail "$suite: the program loads $library, from ${from:-no package}, which the" \
            ".deb's Depends do not reach"
    done
    echo "check-deb-on-debian.sh: $suite: the program loads $(wc -w <<<"$libraries") libraries, of" \
        "$(cut -d' ' -f2 "$scratch/$suite.owners" | sort -u | wc -l) packages"

    # Each library the program links to, and the package it comes from.
    owners=""
    for library in $needed; do
        path=$(sed -n "s|^[[:space:]]*$library => \\(/[^ ]*\\) .*|\\1|p" "$scratch/$suite.ldd")
        if [ -z "$path" ]; then
            fail "$suite: $library, which the program links to, is not installed"
            continue
        fi
        owner=$( (cd / && in_chroot "$root" -- dpkg-query -S "*/$library") 2>/dev/null |
            sed -n 's/^\([^:,]*\)[:,].*/\1/p' | sort -u | tr '\n' ' ')
        owner=${owner% }
        # A package answers to its own name and to those it provides (as Debian 13's
        # libqt6core6t64 provides libqt6core6).
        names=$owner
        if [ -n "$owner" ]; then
            names+=" $( (cd / && in_chroot "$root" -- dpkg-query -W -f '${Provides}' "$owner") |
                tr ',' '\n' | sed -E 's/\([^)]*\)//g; s/:[a-z0-9]+//g; s/ //g' | tr '\n' ' ')"
        fi
        owners+=" $names"
        named=false
        for candidate in $names; do
            grep -qxF -- "$candidate" <<<"$declared" && named=true
        done
        $named || fail "$suite: the program links to $library from ${owner:-no package}, which the" \
            ".deb's Depends do not name"
    done
    while read -r group; do
        justified=false
        for alternative in $group; do
            [[ " $owners $faces " == *" $alternative "* ]] && justified=true
        done
        $justified || fail "$suite: the .deb depends on $group, which ships none of the program's" \
            "libraries and is none of its faces"
    done <<<"$depends"
    [ "$recommends" = "$recommended " ] ||
        fail "$suite: the .deb recommends '$recommends', not $recommended alone"
    grep -qx "$recommended" "$scratch/$suite.with-recommends" "$scratch/$suite.before" ||
        fail "$suite: an install with recommends does not bring $recommended"

    for face in $faces; do
        grep -qx "$face" "$scratch/$suite.new" "$scratch/$suite.before" || fail "$suite: $face is not installed"
    done
    platform=$(compgen -G "$root/usr/lib/*/qt6/plugins/platforms/libqxcb.so" | head -n1 || true)
    if [ -z "$platform" ]; then
        fail "$suite: Qt's X11 platform (libqxcb.so) is not installed"
    else
        loaded "$root" "${platform#"$root"}" "$scratch/$suite.platform.ldd" || true
    fi
    qt=$( (cd / && in_chroot "$root" -- dpkg-query -W -f '${Status} ${Version}\n' 'libqt6core6*') |
        sed -n 's/^install ok installed //p')
    echo "check-deb-on-debian.sh: $suite: apt installed $(($(wc -l <"$scratch/$suite.new"))) packages" \
        "($(du -sm --exclude=proc "$root" | cut -f1) MiB in all), Qt $qt, in $((SECONDS - started)) s:"
    fold -s -w 96 <<<"$(tr '\n' ' ' <"$scratch/$suite.new")" | sed 's/^/  /'
    extra=$(comm -13 "$scratch/$suite.new" "$scratch/$suite.with-recommends" | tr '\n' ' ')
    echo "  with recommends, apt would install $(wc -w <<<"$extra") more: $extra" | fold -s -w 98

    # The program as installed, through a wrapper that runs it inside the copy.
    wrapper=$scratch/$suite-quorvane
    # consult-program.py starts it in a fresh folder with a home of its own; the X server's
    # socket folder comes along.
    cat >"$wrapper" <<EOF
#!/bin/bash
exec $(printf '%q' "$here/in-chroot.sh") "$root" /tmp/.X11-unix "\$PWD" "\$HOME" -- /usr/bin/quorvane
EOF
    chmod 755 "$wrapper"
    /usr/bin/python3 "$here/../program/consult-program.py" --once --reference "$reference" --timeout 120 "$wrapper" ||
        fail "$suite: the installed /usr/bin/quorvane did not make a whole consultation"
    rm -rf --one-file-system "$root"
done

finish "$name installs with apt and runs on $*"
