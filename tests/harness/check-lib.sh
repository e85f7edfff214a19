# The bash checks' one way of failing, sourced by each: `fail` says what differs and goes on,
# so that one run lists every failure; `finish` ends the check, non-zero if anything failed,
# with the failures listed again together, or with what held when nothing did.
#
#     source "$(dirname "$0")/../harness/check-lib.sh"; ...; fail "what differs"; ...; finish "what held"
check_failures=()

fail() {
    echo "FAIL: $*" >&2
    check_failures+=("$*")
}

finish() {
    if [ ${#check_failures[@]} -gt 0 ]; then
        echo "${#check_failures[@]} failed:" >&2
        printf '  %s\n' "${check_failures[@]}" >&2
        exit 1
    fi
    [ $# -eq 0 ] || echo "$*"
    exit 0
}
