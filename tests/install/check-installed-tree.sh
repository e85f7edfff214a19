# Checks an installed Quorvane tree under PREFIX_DIR: exactly the files in expected-files.txt
# beside this file, the application id used alike by the desktop entry, the icons and the
# AppStream entry, each hicolor PNG as large as its folder says, the AppStream release of the
# version in the CMakeLists.txt beside these tests, both freedesktop validators content, and
# the desktop entry, the AppStream entry and the copyright as their tools read them
# (check-entries.py). The names are those tests/CMakeLists.txt types, in the environment:
# QUORVANE_EXPECTED_APP_ID, QUORVANE_EXPECTED_PAGE and QUORVANE_EXPECTED_CONTACT. Sourced, after
# tests/harness/check-lib.sh, by check-install.sh and check-deb.sh, whose failures its own join:
#
#     check_installed_tree PREFIX_DIR
installed_tree_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$installed_tree_here/../../scripts/lib/version.sh"

check_installed_tree() {
    local prefix=$1 expected=$installed_tree_here/expected-files.txt id=${QUORVANE_EXPECTED_APP_ID-} version
    version=$(project_version "$installed_tree_here/../../CMakeLists.txt")
    [ -n "$id" ] && [ -n "${QUORVANE_EXPECTED_PAGE-}" ] && [ -n "${QUORVANE_EXPECTED_CONTACT-}" ] ||
        fail_now "QUORVANE_EXPECTED_APP_ID, _PAGE and _CONTACT must be set: the names the tests type"
    local actual desktop metainfo size png w0 w1 w2 w3 h0 h1 h2 h3 width height report
    actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
    if ! diff -u <(LC_ALL=C sort "$expected") <(printf '%s\n' "$actual"); then
        fail "the installed files differ from $expected (- expected, + installed)"
    fi
    # A file of the listing that is missing is named by the difference above; what would be
    # read from it is left out.

    [ -x "$prefix/bin/quorvane" ] || fail "bin/quorvane is not executable"

    desktop="$prefix/share/applications/$id.desktop"
    metainfo="$prefix/share/metainfo/$id.metainfo.xml"
    if [ -f "$desktop" ]; then
        desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
    fi
    /usr/bin/python3 "$installed_tree_here/check-entries.py" "$prefix" \
        "$installed_tree_here/../../LICENSE" --app-id "$id" --page "$QUORVANE_EXPECTED_PAGE" \
        --contact "$QUORVANE_EXPECTED_CONTACT" ||
        fail "the desktop entry, the AppStream entry or the copyright is not as expected (above)"
    if [ -f "$metainfo" ]; then
        grep -qx "  <id>$id</id>" "$metainfo" || fail "the AppStream id is not $id"
        grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
            fail "the AppStream entry does not launch $id.desktop"
        grep -q "<release version=\"$version\"" "$metainfo" ||
            fail "the AppStream entry lacks release $version"
        if grep -q '@[A-Z_]*@' "$metainfo"; then
            fail "the AppStream entry has unfilled @...@ fields"
        fi
        report=$(appstreamcli validate --no-net "$metainfo" 2>&1) ||
            fail "appstreamcli rejects $metainfo: $report"
        # Errors fail the validator; warnings and remarks ("I:") must not pass unseen either.
        # The entry is written to AppStream 1.0, whose <developer> replaced <developer_name>;
        # AppStream before 1.0 (Debian 12's 0.16) does not know that tag yet, and says so.
        # That remark alone is expected there, and none anywhere else.
        local expected='^$' appstream
        appstream=$(appstreamcli --version | sed -n 's/^AppStream version: *//p')
        if dpkg --compare-versions "$appstream" lt 1.0; then
            expected='^I: [^ ]+:[0-9]+: unknown-tag developer$'
        fi
        if grep -E '^[EWI]:' <<<"$report" | grep -Ev "$expected"; then
            fail "appstreamcli $appstream has remarks on $metainfo"
        fi
    fi

    for size in 32 48 64 128 256; do
        png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
        [ -f "$png" ] || continue
        # Bytes 16-23 of a PNG: width and height, big-endian.
        read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
        width=$(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3))
        height=$(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3))
        [ "$width x $height" = "$size x $size" ] || fail "$png is $width x $height, not $size x $size"
    done
}
