#!/usr/bin/env bash
# Rebuilds a commit's release as someone else would, on a machine that shares nothing with
# this one but the archive: in a fresh copy of a minimal Debian 12 (tests/release/debian-chroot.sh),
# with the updates and security suites this machine's apt takes for its own release, apt-get
# installs git; then a clone of REPO, a checkout of COMMIT and scripts/release, which
# installs what it needs and builds Qt for Windows anew from Debian's source. The five files
# go to OUT, with the run's log beside them in OUT.log; compare them with
# tests/release/compare-releases.sh. It takes long (Qt alone is 31 to 34 minutes on two
# cores) and is not part of scripts/test. Needs root (debootstrap, chroot, mounts).
#
#     rebuild-on-debian.sh REPO COMMIT OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 3 ] || { echo "usage: rebuild-on-debian.sh REPO COMMIT OUT" >&2; exit 2; }
repo=$(cd "$1" && pwd)
commit=$(git -C "$repo" rev-parse --verify "$2^{commit}")
out=$3
source "$here/../harness/check-lib.sh"
[ "$(id -u)" -eq 0 ] || fail_now "needs root for debootstrap, chroot and its mounts"
[ ! -e "$out" ] || fail_now "$out is there already; name a folder that is not"
mkdir -p "$out"
out=$(cd "$out" && pwd)
log=$out.log
: >"$log"
use_scratch "${TMPDIR:-/var/tmp}/quorvane-rebuild.XXXXXX"

step() { echo "rebuild-on-debian: $(date -u +%H:%M:%S) $*" | tee -a "$log" >&2; }

base=$("$here/debian-chroot.sh" bookworm)
root=$scratch/root
cp -a "$base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The suites of this machine's own release that its apt sources call for (the release, its
# updates and its security updates), as apt itself lists them; nothing of other archives.
own=$(. /etc/os-release && echo "$VERSION_CODENAME")
# shellcheck disable=SC2016 # apt-get expands $(FIELD) itself.
apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
    'Created-By: Packages' "Architecture: $(dpkg --print-architecture)" |
    awk -v own="$own" '$2 == own || $2 == own "-updates" || $2 == own "-security" { print "deb " $0 }' |
    sort -u >"$root/etc/apt/sources.list"
grep -q " $own-security " "$root/etc/apt/sources.list" ||
    fail_now "this machine's apt sources name no $own-security: $(cat "$root/etc/apt/sources.list")"
step "the Debian's sources: $(tr '\n' ';' <"$root/etc/apt/sources.list")"

mkdir -p "$root/rebuild"
# Inside the copy, nothing of this machine's environment: a root login's HOME and PATH alone.
inside() {
    (cd / && in_chroot "$root" "$repo" "$out" -- env -i HOME=/root \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@") >>"$log" 2>&1
}
step "installing git"
inside /bin/sh -ec 'apt-get update -q && apt-get dist-upgrade -y -q &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends git ca-certificates' ||
    fail_now "apt-get failed in the Debian; see $log"
step "cloning $commit"
inside git -c "safe.directory=*" clone -q --no-local "$repo" /rebuild/quorvane ||
    fail_now "git cannot clone $repo in the Debian; see $log"
inside git -C /rebuild/quorvane checkout -q "$commit" || fail_now "no $commit in the clone; see $log"
step "scripts/release"
inside /rebuild/quorvane/scripts/release --dist "$out" || fail_now "scripts/release failed; see $log"
# The versions it built with, for comparing with the machine whose build it is held against.
step "the Debian's packages"
inside dpkg-query -W -f='${Package} ${Version}\n' || fail_now "dpkg-query failed in the Debian"
step "done"
(cd "$out" && sha256sum -- *) | tee -a "$log"
finish "rebuilt $commit in a minimal Debian 12 into $out"
