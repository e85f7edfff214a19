#!/usr/bin/env bash
# Makes the Wine prefix the Windows tests run in afresh: a 64-bit prefix whose fonts named by
# the window (Times New Roman, Courier New, MS Sans Serif) stand for the Liberation and
# DejaVu faces, as a Windows machine without them would pick the nearest. The calls that
# WINEDEBUG=+relay traces are only those that check-flush.py reads. tests/harness/desktop.py calls it
# when the prefix's stamp is not that of this script and the Wine installed.
#
# Usage: make-wine-prefix.sh PREFIX
set -euo pipefail
prefix=$(realpath -m "$1")

rm -rf "$prefix"
mkdir -p "$prefix/home"
# The user's folders of the prefix (Documents and the others) are linked to those of HOME
# when it is made: a home of the prefix's own keeps every test out of the real one.
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all HOME=$prefix/home
# No display: a wineserver started with one would be kept by the tests that follow, and a
# server started without one leaves later windows without a driver. So this server is ended
# before anything else uses the prefix.
unset DISPLAY WAYLAND_DISPLAY
wineboot --init >/dev/null 2>&1
cat >"$prefix/fonts.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Times New Roman"="Liberation Serif"
"Courier New"="Liberation Mono"
"MS Sans Serif"="DejaVu Sans"

[HKEY_CURRENT_USER\Software\Wine\Debug]
"RelayInclude"="kernel32.CreateFileW;ntdll.NtWriteFile;ntdll.NtFlushBuffersFile;ntdll.NtClose"
REG
wine regedit /S "$prefix/fonts.reg" >/dev/null 2>&1
timeout 60 wineserver --wait
