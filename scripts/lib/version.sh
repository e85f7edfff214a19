# Quorvane's version, as CMakeLists.txt gives it to project(): the one place where the scripts
# and the checks read it from a source tree or set another. Sourced:
#
#     source "$root/scripts/lib/version.sh"
#     project_version CMAKELISTS             prints the version ('' when there is none)
#     set_project_version CMAKELISTS VERSION sets it, and fails unless it took
quorvane_project_line='^project(Quorvane VERSION \([^ )]*\)\(.*\)$'

project_version() {
    sed -n "s/$quorvane_project_line/\1/p" "$1"
}

set_project_version() {
    sed -i "s/$quorvane_project_line/project(Quorvane VERSION $2\2/" "$1"
    [ "$(project_version "$1")" = "$2" ] || { echo "$1 took no version $2" >&2; return 1; }
}
