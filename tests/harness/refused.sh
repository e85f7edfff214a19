#!/usr/bin/env bash
# Runs a check on what it must refuse. Passes when the check failed as the harness's checks
# fail, with exit code 1, and said TEXT; a pass, a skip, a crash or any other ending fails,
# so the outcome rests on the check's exit code and not on its output alone.
#
# Usage: refused.sh TEXT COMMAND...
set -uo pipefail
text=$1
shift
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" -ne 1 ]; then
    echo "refused.sh: FAIL: $(basename "$1") ended with $status, expected 1, a refusal"
    exit 1
fi
if ! grep -qF -- "$text" <<<"$output"; then
    echo "refused.sh: FAIL: $(basename "$1") refused it without saying \"$text\""
    exit 1
fi
echo "refused.sh: $(basename "$1") refused it, saying \"$text\""
