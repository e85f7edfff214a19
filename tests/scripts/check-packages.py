#!/usr/bin/python3
"""Checks that scripts/packages brings every tool and file that the scripts, the build and the
tests use, on a bare Debian (its minimal base: the packages of priority "required") of each
release it supports, and that it names no package that nothing uses.

The closure is apt's own: what `apt-get install --simulate` would install into an empty
system for the base and the listed packages, without recommends, as scripts/deps installs
them. Each file below is looked up on this machine, where scripts/deps installed the list,
and the package that ships it (dpkg -S) must be in that closure: of the "run" set alone for
what scripts/run needs, of both sets for the rest. Each file says where it is used, and that
file must still name it, so that the list follows the scripts. A listed package must ship one
of the files: one that only brings in what another package ships is used by nothing.

The other releases named (Debian code names) are asked the same of their own apt: their
package lists are fetched into a scratch folder, from this machine's archives
(tests/release/debian-chroot.sh --sources), and the package that ships each file here must be
in that release's closure too, under its name there. Names change between releases in one
documented way: Debian 13's move to a 64-bit time renamed libraries NAME to NAMEt64.

Usage: check-packages.py SOURCE_DIR [DEBIAN...]
"""

import contextlib
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of the harness in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
from checks import Checks, Failure, run  # noqa: E402

# (set, a command, an absolute path or "package:NAME", the file of ours that uses it, a word
# there that shows it)
NEEDS = [
    ("run", "cmake", "scripts/run", "cmake"),
    ("run", "ninja", "scripts/run", "Ninja"),
    ("run", "g++", "CMakeLists.txt", "CXX"),
    ("run", "/usr/lib/x86_64-linux-gnu/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake", "CMakeLists.txt", "Widgets"),
    ("run", "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqxcb.so", "tests/program/consult-program.py", "X server"),
    ("run", "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqoffscreen.so", "tests/CMakeLists.txt", "offscreen"),
    ("run", "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf", "tests/CMakeLists.txt", "liberation"),
    ("run", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "tests/CMakeLists.txt", "dejavu"),
    ("run", "xdg-open", "tests/install/check-deb.sh", "xdg-utils"),
    ("develop", "python3", "scripts/release", "python3"),
    # Debian's Python policy: what runs Python scripts depends on python3, whose interpreter
    # comes in python3-minimal, with the standard library the checks import.
    ("develop", "package:python3", "scripts/release", "python3"),
    ("develop", "git", "scripts/release", "git"),
    ("develop", "ccache", "scripts/test", "ccache"),
    ("develop", "Xvfb", "tests/program/consult-program.py", "Xvfb"),
    ("develop", "xdotool", "tests/harness/desktop.py", "xdotool"),
    ("develop", "xclip", "tests/harness/desktop.py", "xclip"),
    ("develop", "valgrind", "tests/analysis/CMakeLists.txt", "valgrind"),
    ("develop", "/usr/lib/x86_64-linux-gnu/libasan.so.8", "cmake/Sanitize.cmake", "address"),
    ("develop", "/usr/lib/x86_64-linux-gnu/libubsan.so.1", "cmake/Sanitize.cmake", "undefined"),
    ("develop", "strace", "tests/analysis/CMakeLists.txt", "strace"),
    ("develop", "/usr/lib/x86_64-linux-gnu/cmake/Qt6Svg/Qt6SvgConfig.cmake", "tests/install/CMakeLists.txt", "Svg"),
    ("develop", "desktop-file-validate", "tests/install/check-installed-tree.sh", "desktop-file-validate"),
    ("develop", "appstreamcli", "tests/install/check-installed-tree.sh", "appstreamcli"),
    # cpack's DEB generator works out the package's dependencies with dpkg-shlibdeps, and
    # finds the files to hand it with `file`.
    ("develop", "dpkg-shlibdeps", "scripts/release", "cpack -G DEB"),
    ("develop", "file", "scripts/release", "cpack -G DEB"),
    ("develop", "dpkg-deb", "tests/harness/deb.py", "dpkg-deb"),
    ("develop", "dpkg-parsechangelog", "tests/release/check-deb-lintian.sh", "dpkg-parsechangelog"),
    ("develop", "pkg-config", "bench/CMakeLists.txt", "PkgConfig"),
    ("develop", "/usr/include/xcb/xcb.h", "bench/CMakeLists.txt", "xcb"),
    ("develop", "/usr/include/xcb/damage.h", "bench/CMakeLists.txt", "xcb-damage"),
    ("develop", "x86_64-w64-mingw32-g++-posix", "cmake/mingw-w64-x86_64.cmake", "g++-posix"),
    ("develop", "x86_64-w64-mingw32-windres", "cmake/mingw-w64-x86_64.cmake", "windres"),
    ("develop", "x86_64-w64-mingw32-objdump", "tests/harness/pe.py", "x86_64-w64-mingw32-objdump"),
    ("develop", "x86_64-w64-mingw32-dlltool", "tests/windows/CMakeLists.txt", "x86_64-w64-mingw32-dlltool"),
    ("develop", "nm", "tests/scripts/check-skip-codes.py", '"nm"'),
    ("develop", "x86_64-w64-mingw32-nm", "tests/scripts/check-skip-codes.py", "x86_64-w64-mingw32-nm"),
    # apt-get source unpacks Qt's source with dpkg-source, which patch comes with.
    ("develop", "dpkg-source", "scripts/windows-qt-build.sh", "source"),
    ("develop", "patch", "scripts/windows-qt-build.sh", "patch"),
    ("develop", "wine", "tests/release/check-msi-under-wine.py", "wine"),
    ("develop", "wineserver", "tests/windows/make-wine-prefix.sh", "wineserver"),
    # The loader of 64-bit programs, which every Windows test is.
    ("develop", "/usr/lib/wine/wine64", "tests/windows/make-wine-prefix.sh", "wine"),
    ("develop", "wrestool", "tests/install/check-windows-resources.py", "wrestool"),
    ("develop", "wixl", "scripts/release-files.py", "wixl"),
    ("develop", "msiinfo", "scripts/lib/msi.py", "msiinfo"),
    ("develop", "unzip", "tests/release/check-files.py", "unzip"),
    ("develop", "/usr/lib/x86_64-linux-gnu/girepository-1.0/Libmsi-1.0.typelib", "scripts/lib/msi.py", "Libmsi"),
    ("develop", "/usr/lib/python3/dist-packages/gi/__init__.py", "scripts/lib/msi.py", "gi.repository"),
    ("develop", "diffoscope", "tests/release/compare-releases.sh", "diffoscope"),
    ("develop", "xwd", "tests/program/consult-program.py", "xwd"),
    ("develop", "xprop", "tests/harness/desktop.py", "xprop"),
    ("develop", "xwininfo", "tests/harness/desktop.py", "xwininfo"),
    ("develop", "/usr/lib/python3/dist-packages/gi/__init__.py", "tests/program/open-log-file.py", "import gi"),
    ("develop", "dbus-daemon", "tests/program/open-log-file.py", "dbus-daemon"),
    ("develop", "/usr/libexec/at-spi-bus-launcher", "tests/program/open-log-file.py", "at-spi-bus-launcher"),
    ("develop", "/usr/lib/x86_64-linux-gnu/girepository-1.0/Atspi-2.0.typelib", "tests/program/open-log-file.py", "Atspi"),
    ("develop", "lintian", "tests/release/check-deb-lintian.sh", "lintian"),
    ("develop", "man", "tests/release/check-deb-lintian.sh", "man"),
    ("develop", "/usr/lib/python3/dist-packages/debian/copyright.py", "tests/install/check-entries.py", "debian.copyright"),
    ("develop", "/usr/lib/python3/dist-packages/debian/deb822.py", "tests/install/check-releases.py", "debian.deb822"),
    ("develop", "/usr/lib/x86_64-linux-gnu/girepository-1.0/Gio-2.0.typelib", "tests/install/check-entries.py", "Gio"),
    ("develop", "col", "tests/release/check-deb-lintian.sh", "col"),
    ("develop", "hardening-check", "tests/release/check-hardening.py", "hardening-check"),
    ("develop", "debootstrap", "tests/release/debian-chroot.sh", "debootstrap"),
    ("develop", "pnmtopng", "tests/program/consult-program.py", "pnmtopng"),
    ("develop", "/usr/share/i18n/locales/de_DE", "scripts/test-elsewhere", "de_DE"),
    # From the base system, which must bring them.
    ("develop", "tar", "scripts/release", "tar"),
    ("develop", "sha256sum", "scripts/release", "sha256sum"),
    ("develop", "flock", "scripts/windows-qt", "flock"),
    ("develop", "chattr", "tests/windows/read-only-folder.sh", "chattr"),
    ("develop", "setpriv", "tests/Unprivileged.h", "setpriv"),
    ("develop", "cmp", "tests/release/compare-releases.sh", "cmp"),
    ("develop", "timeout", "scripts/test", "timeout"),
    ("develop", "localedef", "scripts/test-elsewhere", "localedef"),
    ("develop", "useradd", "scripts/test-elsewhere", "useradd"),
    ("develop", "taskset", "scripts/test-elsewhere", "taskset"),
]
PATH_DIRS = ["/usr/bin", "/bin", "/usr/sbin", "/sbin"]
NAME = "check-packages.py"


def listed(packages_file):
    """{package: set} from scripts/packages."""
    found = {}
    for line in packages_file.read_text().splitlines():
        fields = line.split()
        if fields and not fields[0].startswith("#"):
            found[fields[1]] = fields[0]
    return found


def available_packages(apt=()):
    """{name: priority} of the packages that apt's lists hold; apt: options that point apt at
    another release's lists."""
    dump = subprocess.run(["apt-cache", *apt, "dumpavail"], capture_output=True, text=True,
                          check=True, timeout=120).stdout
    found = {}
    for record in dump.split("\n\n"):
        name = re.search(r"^Package: (\S+)", record, re.M)
        if name:
            priority = re.search(r"^Priority: (\S+)", record, re.M)
            found[name[1]] = priority[1] if priority else ""
    return found


def base_packages(available):
    """The minimal base as debootstrap --variant=minbase makes it: the available packages of
    priority "required", with usr-is-merged, which debootstrap names so that apt does not pick
    usrmerge (and perl with it) for a /usr that is merged already."""
    return {"usr-is-merged"} | {name for name, priority in available.items()
                                if priority == "required"}


def closure(packages, empty_status, apt=()):
    """What apt would install into an empty system for these packages, without recommends."""
    run = subprocess.run(
        ["apt-get", *apt, "install", "--simulate", "-q", "-o", f"Dir::State::status={empty_status}",
         "-o", "APT::Install-Recommends=false", "-o", "Debug::NoLocking=1", *sorted(packages)],
        capture_output=True, text=True, timeout=240)
    if run.returncode != 0:
        raise Failure("apt-get cannot install the list into an empty system, expected it to: "
                      f"\n{run.stdout}{run.stderr}")
    return {m[1].split(":")[0] for m in re.finditer(r"^Inst (\S+) ", run.stdout, re.M)}


def owner(path):
    """The package that ships path, following symbolic links (alternatives among them)."""
    seen = set()
    while path not in seen:
        seen.add(path)
        candidates = [path]
        for a, b in (("/usr/bin/", "/bin/"), ("/usr/sbin/", "/sbin/"), ("/usr/lib/", "/lib/")):
            if path.startswith(a):
                candidates.append(b + path[len(a):])
            elif path.startswith(b):
                candidates.append(a + path[len(b):])
        for candidate in candidates:
            run = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True, timeout=60)
            for line in run.stdout.splitlines():
                if not line.startswith("diversion ") and ": " in line:
                    return line.split(": ")[0].split(",")[0].split(":")[0].strip()
        if not os.path.islink(path):
            break
        path = os.path.normpath(os.path.join(os.path.dirname(path), os.readlink(path)))
    return None


def missing_lists(source):
    """The package lists that apt's sources call for and that are not there, as
    scripts/deps, which fetches them, names them."""
    return subprocess.run([str(source / "scripts" / "deps"), "missing-lists"],
                          capture_output=True, text=True, check=True,
                          timeout=60).stdout.splitlines()


def located(need):
    if need.startswith("/"):
        return need if os.path.exists(need) else None
    for directory in PATH_DIRS:
        if os.path.lexists(f"{directory}/{need}"):
            return f"{directory}/{need}"
    return None


@contextlib.contextmanager
def other_lists(source, debian):
    """apt's options for the package lists of the release debian, fetched into a scratch
    folder that is gone when the block ends."""
    sources = subprocess.run([str(source / "tests/release/debian-chroot.sh"), "--sources", debian],
                             capture_output=True, text=True, timeout=60)
    if sources.returncode != 0:
        raise Failure(f"{debian}: no apt sources for it: {sources.stderr.strip()}")
    with tempfile.TemporaryDirectory(prefix=f"apt-{debian}.") as scratch:
        folder = Path(scratch)
        (folder / "sources.list.d").mkdir()
        (folder / "sources.list.d" / "debian.sources").write_text(sources.stdout)
        (folder / "lists" / "partial").mkdir(parents=True)
        (folder / "archives" / "partial").mkdir(parents=True)
        apt = ["-o", f"Dir::Etc::SourceList={folder / 'none.list'}",
               "-o", f"Dir::Etc::SourceParts={folder / 'sources.list.d'}",
               "-o", f"Dir::State::Lists={folder / 'lists'}",
               "-o", f"Dir::Cache::Archives={folder / 'archives'}",
               "-o", "Dir::Cache::pkgcache=", "-o", "Dir::Cache::srcpkgcache=",
               "-o", "Acquire::Languages=none", "-o", "Debug::NoLocking=1"]
        if os.geteuid() == 0:  # apt's own user cannot reach a scratch folder of root's
            apt += ["-o", "APT::Sandbox::User=root"]
        update = subprocess.run(["apt-get", *apt, "update", "-q"], capture_output=True, text=True,
                                timeout=300)
        if update.returncode != 0 or re.search(r"^(E|W): ", update.stderr, re.M):
            raise Failure(f"{debian}: apt-get update of its lists failed: {update.stderr.strip()}")
        yield apt


def check_other_debian(source, debian, packages, owners, checks):
    """The check against the release debian's own lists: the list installs on its bare system,
    and brings the package that ships each file, under that release's name for it."""
    with other_lists(source, debian) as apt, tempfile.NamedTemporaryFile() as empty_status:
        known = available_packages(apt)
        base = base_packages(known)
        run_set = {p for p, s in packages.items() if s == "run"}
        closures = {"run": closure(base | run_set, empty_status.name, apt),
                    "develop": closure(base | set(packages), empty_status.name, apt)}
        for need, (needed_by, package) in owners.items():
            if not package:
                continue
            there = package
            if package not in known:
                renamed = package[:-3] if package.endswith("t64") else package + "t64"
                there = renamed if renamed in known else None
            checks.check(there, f"{debian}: {need}: its package {package} is not in {debian}, "
                         "by that name or its 64-bit time one, expected it to be")
            checks.check(not there or there in closures[needed_by],
                         f"{debian}: {need}: its package {there} is not brought by the "
                         f"{'run set' if needed_by == 'run' else 'list'} on a bare {debian}, "
                         "expected it to be")
        print(f"{debian}: {len(closures['develop'])} packages on a bare system")


def check_packages(source, others, checks):
    packages = listed(source / "scripts/packages")

    owners = {}
    for needed_by, need, user, word in NEEDS:
        text = (source / user).read_text() if (source / user).is_file() else ""
        checks.check(re.search(rf"(?<!\w){re.escape(word)}(?!\w)", text),
                     f"{need}: {user} no longer uses it (no \"{word}\" there), expected it to")
        if need.startswith("package:"):
            package = need.split(":", 1)[1]
        else:
            path = located(need)
            package = owner(path) if path else None
        checks.check(package, f"{need}: not on this machine, or shipped by no package, "
                     "expected a package that ships it")
        owners[need] = (needed_by, package)

    base = base_packages(available_packages())
    with tempfile.NamedTemporaryFile() as empty_status:
        run_set = {p for p, s in packages.items() if s == "run"}
        closures = {"run": closure(base | run_set, empty_status.name),
                    "develop": closure(base | set(packages), empty_status.name)}
    for need, (needed_by, package) in owners.items():
        checks.check(not package or package in closures[needed_by],
                     f"{need}: its package {package} is not brought by the "
                     f"{'run set' if needed_by == 'run' else 'list'} on a bare system, "
                     "expected it to be")

    for debian in others:
        check_other_debian(source, debian, packages, owners, checks)

    shipped = {package for _, package in owners.values()}
    for package in sorted(packages):
        checks.check(package in shipped, f"{package} is listed, but ships nothing that the "
                     "scripts or tests use, expected one of the files")
    print(f"{len(NEEDS)} files used; {len(packages)} packages listed; "
          f"{len(closures['develop'])} packages on a bare system")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    source = Path(sys.argv[1])
    own = re.search(r"^VERSION_CODENAME=(\S+)$", Path("/etc/os-release").read_text(), re.M)
    others = [debian for debian in sys.argv[2:] if not own or debian != own[1]]
    missing = missing_lists(source)
    if missing:
        Checks(NAME).skip(f"apt's package lists are missing ({', '.join(missing)}): "
                          "scripts/deps fetches them")
    return run(NAME, lambda checks: check_packages(source, others, checks),
               "each file used from a listed package or the base system; each package listed used")


if __name__ == "__main__":
    sys.exit(main())
