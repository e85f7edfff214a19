#!/usr/bin/python3
"""Reads the hardening of the shipped binaries back from the binaries and from their compiler.

--deb DEB: the program in the Debian package, by devscripts' hardening-check: a
  position-independent executable, stack protected, read-only relocations, immediate binding.
  Its Fortify answer is asserted as far as it can give one: every plain call it lists must
  be of memcpy, memmove or memset, which the compiler and libstdc++ call as builtins that no
  fortified header wraps (COMPILER_OWN); so for this program, whose own code calls no
  fortifiable function, it says "no, only unprotected functions found!". Whether those three
  were checked where they could be, and the Windows program's fortification, it cannot say:
  they are read from the compiler (--build).
  Control-flow protection is read from the code: the functions that the program calls
  directly begin with endbr64 (-fcf-protection). Debian 12's own start files carry no IBT
  property, so the linker cannot mark the program as a whole and hardening-check cannot say
  yes there.
--exe EXE (or --zip ZIP, its quorvane.exe): the Windows program keeps its base relocations,
  without which its ASLR flags do nothing, and mingw-w64's stack protector is linked in, read
  from the symbols when the exe keeps them and from libssp's own message when it is stripped.
  The header's flags themselves (high-entropy ASLR, ASLR, DEP) are read by
  tests/install/check-windows-resources.py, which every shipped exe goes through.
  Stack-clash protection is read from the code too: every stack allocation of a page or
  more, or of a variable size, must be probed. A program whose frames are all under a page
  has the same code with and without it (hardening-check says "unknown"), and this says so.
--build DIR TARGET: every unit that the link of TARGET in the Ninja build DIR takes in
  (ninja -t inputs, through its static libraries, whatever the folder), asked of its own
  compiler with its own command from compile_commands.json: the macros in force at the end of
  its source (-dM -E, so a #define or #undef in the file counts) and the options in force for
  its flags (-Q --help=common --help=target), held against RELEASE_MUST, the one table of what
  each platform's release must have. An object linked in that no compile command made fails.
  What this cannot see: a function's own attributes and pragmas (optimize, no_stack_protector),
  which the code's reading above covers in part; the objects and libraries built elsewhere
  (Qt for Windows, the toolchain's runtime), which it lists.
--check-reading: the reading itself, on scratch builds of both platforms whose units are each
  compiled with one option or line more than the release's, with the rows each must fail
  named as gcc's manual and the C libraries' headers name them; on hardening-check's report of
  programs compiled with and without _FORTIFY_SOURCE; and on a program with frames of several
  pages built with and without stack-clash protection, and for Windows with and without its
  stack probes.

Usage: check-hardening.py [--deb DEB] [--exe EXE] [--zip ZIP] [--build DIR TARGET]...
                      [--check-reading]
"""

import argparse
import json
import re
import shlex
import subprocess
import sys
import tempfile
import zipfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of the harness in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
from checks import Failure, run  # noqa: E402
import deb as debian_package  # noqa: E402
import pe  # noqa: E402


def tool(*command):
    done = subprocess.run(command, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def direct_call_targets_with_endbr(program):
    """How many of the distinct targets of direct calls within the program's own code begin
    with endbr64, of how many such targets."""
    _, listing = tool("objdump", "-d", "--no-show-raw-insn", "-j", ".text", str(program))
    starts = {}
    targets = set()
    for line in listing.splitlines():
        found = re.match(r"\s*([0-9a-f]+):\s+(\S+)(?:\s+([0-9a-f]+))?", line)
        if not found:
            continue
        address = int(found[1], 16)
        starts[address] = found[2]
        if found[2] == "call" and found[3]:
            targets.add(int(found[3], 16))
    inside = [t for t in targets if t in starts]
    return sum(starts[t] == "endbr64" for t in inside), len(inside)


PAGE = 0x1000  # gcc's stack-clash probe interval on x86-64 (4 KiB, its default)
PROBE = re.compile(r"orq?\s+\$0x0,(?:0x[0-9a-f]+)?\(%rsp\)")


def stack_clash_reading(program):
    """The stack allocations of the program's code that no probe covers, and how many probes
    it has. With -fstack-clash-protection gcc moves the stack pointer at most a page at a time,
    each step probed ("orq $0x0,(%rsp)"), and probes a page at a time before a variable-sized
    allocation; without it, a frame of a page or more is one "sub $N,%rsp" and an alloca one
    "sub %reg,%rsp" with no probe before it. A frame under a page is the same either way."""
    _, listing = tool("objdump", "-d", "--no-show-raw-insn", "-j", ".text", str(program))
    instructions = [found.groups() for found in
                    (re.match(r"\s*([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
                     for line in listing.splitlines()) if found]
    unprobed, probes = [], 0
    for index, (address, mnemonic, operands) in enumerate(instructions):
        text = f"{mnemonic} {operands}".strip()
        if PROBE.fullmatch(text):
            probes += 1
        if mnemonic != "sub" or not operands.endswith(",%rsp"):
            continue
        following = " ".join(" ".join(i[1:]) for i in instructions[index + 1:index + 2])
        constant = re.fullmatch(r"\$0x([0-9a-f]+),%rsp", operands)
        if constant and int(constant[1], 16) >= PAGE and not PROBE.match(following):
            unprobed.append(f"{address}: {text}")
        elif not constant and re.fullmatch(r"%\w+,%rsp", operands):
            before = [" ".join(i[1:]) for i in instructions[max(0, index - 12):index]]
            if not any(PROBE.match(b) for b in before):
                unprobed.append(f"{address}: {text}")
    return unprobed, probes


def check_stack_clash(checks, program, label):
    unprobed, probes = stack_clash_reading(program)
    if unprobed:
        print(f"  stack-clash protection: no, {len(unprobed)} stack allocations of a page or more "
              f"or of a variable size without a probe, such as {unprobed[0]}")
    elif probes:
        print(f"  stack-clash protection: yes, {probes} probes and no allocation without one")
    else:
        # hardening-check's "unknown": the code is the same with and without the option.
        print("  stack-clash protection: not readable from the code, which has no frame of a page"
              " or more and none of a variable size; read from the compile commands")
    checks.check(not unprobed, f"{label}: stack allocations without a stack-clash probe: "
          f"{' '.join(unprobed[:5])}")


# hardening-check counts a C library function as protected when the program calls its checked
# form (__strcpy_chk), and lists the plain ones it calls. The compiler calls memcpy, memmove and
# memset itself, for the copies and the zeroing it writes, and libstdc++'s char_traits calls
# them as __builtin_memcpy and the like, never through glibc's fortified wrappers: those stay
# plain whatever the flags, so their plain calls say nothing. Any other plain one (strcpy,
# sprintf, read...) is a call the fortified headers would have checked.
COMPILER_OWN = {"memcpy", "memmove", "memset"}


def fortify_problem(report):
    """Why hardening-check's --verbose report shows a program not fortified, or None."""
    answer = dict(re.findall(r"^ (\S[^:]+): (.*)$", report, re.M)).get("Fortify Source functions")
    plain = set(re.findall(r"^\s+unprotected: (\S+)$", report, re.M))
    if not (answer or "").startswith(("yes", "no, only unprotected functions found!")):
        return f"Fortify Source functions: {answer}"
    if plain - COMPILER_OWN:
        return (f"Fortify Source functions: {answer}, with plain calls of "
                f"{' '.join(sorted(plain - COMPILER_OWN))}, which _FORTIFY_SOURCE checks")
    return None


def check_elf(checks, program, label):
    code, report = tool("hardening-check", "--verbose", str(program))
    print(f"hardening-check on {label}:")
    print("\n".join("  " + line for line in report.splitlines()[1:]))
    answers = dict(re.findall(r"^ (\S[^:]+): (.*)$", report, re.M))
    for feature in ("Position Independent Executable", "Stack protected",
                    "Read-only relocations", "Immediate binding"):
        checks.check(answers.get(feature) == "yes", f"{label}: {feature}: {answers.get(feature)}, expected yes")
    problem = fortify_problem(report)
    checks.check(problem is None, f"{label}: {problem}")
    with_endbr, called = direct_call_targets_with_endbr(program)
    print(f"  control-flow protection: {with_endbr} of {called} directly called functions "
          "begin with endbr64")
    # With -fcf-protection every function that is not local to its file begins with it;
    # without it, none of the program's own do.
    checks.check(called >= 20 and with_endbr >= called // 2,
          f"{label}: only {with_endbr} of {called} called functions begin with endbr64, "
                 "expected half of 20 or more")
    check_stack_clash(checks, program, label)


def check_deb(checks, deb):
    with tempfile.TemporaryDirectory() as scratch:
        try:
            debian_package.Package(deb).unpack(scratch)
        except Failure as failure:
            checks.check(False, str(failure))
            return
        check_elf(checks, Path(scratch, "usr/bin/quorvane"), f"{deb.name}: usr/bin/quorvane")


def check_exe(checks, exe, label):
    """The PE header's relocations and the stack protector, as binutils read them (pe.py)."""
    try:
        header = pe.Header(exe)
    except Failure as failure:
        checks.check(False, f"{label}: not a PE file: {failure}")
        return
    if not checks.check(header.pe32_plus, f"{label}: not PE32+ (magic {header.magic}, "
                        "expected 020b)"):
        return
    dll = header.dll_characteristics or 0
    names = [name for bit, name in ((pe.HIGH_ENTROPY_VA, "HIGH_ENTROPY_VA"),
                                    (pe.DYNAMIC_BASE, "DYNAMIC_BASE"), (pe.NX_COMPAT, "NX_COMPAT"))
             if dll & bit]
    relocations = header.relocations()
    print(f"{label}: DllCharacteristics {dll:#06x} ({' '.join(names)}), "
          f"{relocations} bytes of base relocations, {exe.stat().st_size} bytes")
    checks.check("relocations stripped" not in header.characteristics and relocations > 0,
                 f"{label}: no base relocations, so Windows cannot move it: {relocations} bytes, "
                 f"characteristics {sorted(header.characteristics)}")
    defined = pe.symbols(exe)
    if defined:
        checked = sorted(n for n in defined if re.fullmatch(r"__\w+_chk", n))
        print(f"  symbols: __stack_chk_guard {'__stack_chk_guard' in defined}, "
              f"__stack_chk_fail {'__stack_chk_fail' in defined}; checked: {' '.join(checked)}")
        checks.check({"__stack_chk_guard", "__stack_chk_fail"} <= defined,
                     f"{label}: no stack protector (__stack_chk_guard, __stack_chk_fail) linked")
    else:
        # libssp's __stack_chk_fail reports with this text; stripping leaves it.
        found = b"*** stack smashing detected ***" in exe.read_bytes()
        print(f"  stripped: libssp's stack smashing message {'present' if found else 'absent'}")
        checks.check(found, f"{label}: no stack protector (libssp's __stack_chk_fail) linked")


# What every unit of a shipped binary must be compiled with, for each platform, as the
# compiler itself reports it for that unit. "macro NAME": NAME's value at the end of the
# unit's own preprocessing (its command with -dM -E, so a #define or #undef in the file
# counts; None when undefined). "option NAME": NAME's state in gcc's -Q --help=common
# --help=target with the unit's flags. A row holds when one of its names has a value it
# accepts.
RELEASE_MUST = {
    "linux": [
        ("optimized, without which _FORTIFY_SOURCE does nothing", ["macro __OPTIMIZE__"], {"1"}),
        ("_FORTIFY_SOURCE 2 or 3", ["macro _FORTIFY_SOURCE"], {"2", "3"}),
        # glibc's <features.h> sets its level from the two above; it is undefined only in a
        # unit that reads no header of the C library, which then calls none of its functions.
        ("glibc's fortify level 2 or 3", ["macro __USE_FORTIFY_LEVEL"], {"2", "3", None}),
        ("the strong stack protector",
         ["option -fstack-protector-strong", "option -fstack-protector-all"], {"[enabled]"}),
        ("the strong stack protector's macro", ["macro __SSP_STRONG__", "macro __SSP_ALL__"],
         {"3", "2"}),
        ("stack-clash protection", ["option -fstack-clash-protection"], {"[enabled]"}),
        # gcc 12's -Q --help shows "[default]" for every level of -fcf-protection but none, so
        # the level is read from its macro (3: branch and return).
        ("-fcf-protection=full", ["macro __CET__"], {"3"}),
        ("position-independent code", ["macro __PIE__", "macro __PIC__"], {"1", "2"}),
    ],
    # gcc for Windows probes every frame of a page or more through ___chkstk_ms, as Windows'
    # guard page needs, instead of -fstack-clash-protection; Windows has no IBT to protect
    # with, and an exe with base relocations is moved whatever its code (check_exe).
    "windows": [
        ("optimized, without which _FORTIFY_SOURCE does nothing", ["macro __OPTIMIZE__"], {"1"}),
        ("_FORTIFY_SOURCE 2 or 3", ["macro _FORTIFY_SOURCE"], {"2", "3"}),
        # mingw-w64's <_mingw_mac.h>, as glibc's <features.h> above.
        ("mingw-w64's fortify level 2", ["macro __MINGW_FORTIFY_LEVEL"], {"2", None}),
        ("the strong stack protector",
         ["option -fstack-protector-strong", "option -fstack-protector-all"], {"[enabled]"}),
        ("the strong stack protector's macro", ["macro __SSP_STRONG__", "macro __SSP_ALL__"],
         {"3", "2"}),
        ("stack probes of large frames", ["option -mstack-arg-probe"], {"[enabled]"}),
    ],
}

# Options that name the compiler's outputs, not what it compiles: left out when it is asked.
OUTPUT_OPTIONS = {"-o", "-MF", "-MT", "-MQ"}
OUTPUT_FLAGS = {"-c", "-MD", "-MMD"}


def compiler_reading(entry):
    """The unit's own compiler, asked with the unit's own command: (platform, macros,
    options, error). The macros are those in force at the end of the unit's source, the
    options those in force for its flags."""
    words = entry.get("arguments") or shlex.split(entry["command"])
    if Path(words[0]).name == "ccache":
        words = words[1:]
    source = str(Path(entry["directory"], entry["file"]))
    flags, rest = [], iter(words[1:])
    for word in rest:
        if word in OUTPUT_OPTIONS:
            next(rest, None)
        elif word not in OUTPUT_FLAGS and str(Path(entry["directory"], word)) != source:
            flags.append(word)

    def ask(*arguments):
        done = subprocess.run([words[0], *flags, *arguments], cwd=entry["directory"],
                              capture_output=True, text=True)
        return done.returncode, done.stdout, done.stderr

    code, defined, error = ask(source, "-dM", "-E")
    if code != 0:
        return None, {}, {}, f"{words[0]} -dM -E failed: {error.strip()[-400:]}"
    macros = dict(re.findall(r"^#define (\w+)(?: (.*))?$", defined, re.M))
    code, shown, error = ask(source, "-Q", "--help=common", "--help=target", "-fsyntax-only")
    if code != 0:
        return None, macros, {}, f"{words[0]} -Q --help failed: {error.strip()[-400:]}"
    options = dict(re.findall(r"^  (-\S+)[ \t]+(\S.*)$", shown, re.M))
    platform = "windows" if "_WIN32" in macros else "linux" if "__linux__" in macros else None
    return platform, macros, options, None if platform else "neither Linux nor Windows"


def hardening_problems(platform, macros, options):
    """The rows of the platform's table that the unit's reading does not hold, each as
    (the first name of the row, why)."""
    problems = []
    for what, names, accepted in RELEASE_MUST[platform]:
        values = [reading_of(name, macros, options) for name in names]
        if not any(value in accepted for value in values):
            read = ", ".join(f"{name.split(' ', 1)[1]} {value or 'undefined'}"
                             for name, value in zip(names, values))
            problems.append((names[0].split(" ", 1)[1], f"not {what}: {read}"))
    return problems


def reading_of(name, macros, options):
    """A table's "macro NAME" or "option NAME" in the compiler's reading of a unit."""
    kind, name = name.split(" ", 1)
    return (macros if kind == "macro" else options).get(name)


def ninja(build, *arguments):
    done = subprocess.run(["ninja", "-C", str(build), *arguments], capture_output=True,
                          text=True)
    if done.returncode != 0:
        raise Failure(f"ninja -C {build} {' '.join(arguments)}: {done.stderr.strip()}")
    return done.stdout.splitlines()


def shipped_units(build, target):
    """What the link of TARGET takes in, by ninja's own reading of the build (through its
    static libraries): the compile commands of the units built here; the resource scripts,
    which hold no code; the objects made another way, which no compile command describes;
    and the objects and libraries built elsewhere (Qt for Windows', say)."""
    rules = dict(line.rsplit(": ", 1) for line in ninja(build, "-t", "targets", "all"))
    entries = {}
    for entry in json.loads(Path(build, "compile_commands.json").read_text()):
        words = entry.get("arguments") or shlex.split(entry["command"])
        if "-o" in words[:-1]:
            entries[Path(entry["directory"], words[words.index("-o") + 1]).resolve()] = entry
    units, resources, unexplained, elsewhere = [], [], [], []
    for path in ninja(build, "-t", "inputs", target):
        rule = rules.get(path, "")
        if re.match(r"(CXX|C)_COMPILER__", rule):
            entry = entries.get(Path(build, path).resolve())
            (units if entry else unexplained).append(entry or f"{path} (no compile command)")
        elif rule.startswith("RC_COMPILER__"):
            resources.append(path)
        elif re.search(r"\.(o|obj)$", path):
            (unexplained if rule else elsewhere).append(f"{path} ({rule})" if rule else path)
        elif not rule and re.search(r"\.(a|lib)$", path):
            elsewhere.append(path)
    return units, resources, unexplained, elsewhere


def unit_name(entry, build):
    """The unit's source, named from the source tree (or the build, for generated ones)."""
    cache = Path(build, "CMakeCache.txt").read_text()
    top = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", cache, re.M)
    source = Path(entry["directory"], entry["file"]).resolve()
    for root, prefix in ((Path(build).resolve(), "build/"),
                         (Path(top[1]).resolve() if top else None, "")):
        if root and source.is_relative_to(root):
            return prefix + str(source.relative_to(root))
    return str(source)


def read_build(build, target):
    """Each unit of TARGET with the problems of its compiler's reading, and what the check
    cannot read: {name: [(name of the row, why)]}, resources, unexplained, elsewhere."""
    units, resources, unexplained, elsewhere = shipped_units(build, target)
    with ThreadPoolExecutor(max_workers=4) as pool:
        readings = list(pool.map(compiler_reading, units))
    found = {}
    for entry, (platform, macros, options, error) in zip(units, readings):
        found[unit_name(entry, build)] = (
            [("compiler", error)] if error else hardening_problems(platform, macros, options),
            platform, macros, options)
    return found, resources, unexplained, elsewhere


def check_build(checks, build, target):
    label = f"{build.name}: {target}"
    found, resources, unexplained, elsewhere = read_build(build, target)
    checks.check(found, f"{label}: ninja names no unit of the program")
    for path in unexplained:
        checks.check(False, f"{label}: {path} is linked in, but made by no compile command to "
                     "read")
    seen = set()
    for name, (problems, platform, macros, options) in sorted(found.items()):
        for _, why in problems:
            checks.check(False, f"{label}: {name}: {why}")
        if platform:
            # Each row by the name that holds it, or its first.
            seen.add(f"{platform}: " + ", ".join(
                next((f"{name.split(' ', 1)[1]} {reading_of(name, macros, options)}"
                      for name in names if reading_of(name, macros, options) in accepted),
                     f"{names[0].split(' ', 1)[1]} {reading_of(names[0], macros, options)}")
                for _, names, accepted in RELEASE_MUST[platform]))
    print(f"{label}: {len(found)} units read from the compiler ({', '.join(sorted(found))}); "
          f"{'; '.join(sorted(seen))}")
    if resources:
        print(f"  resource scripts, which hold no code: {' '.join(resources)}")
    if elsewhere:
        # Built by their own builders (Qt for Windows by scripts/windows-qt, the toolchain's
        # runtime by Debian): this build has no command for them.
        print(f"  {len(elsewhere)} objects and libraries built elsewhere, not read here, such as "
              f"{elsewhere[0]}")


# The reading of a build, against scratch programs configured as the release is, each unit
# with one option or line more: the rows of the table each must fail, named as gcc's manual
# and the C libraries' headers name them (the option, or the macro it sets). "FORTIFY" is the
# C library's own level: glibc's __USE_FORTIFY_LEVEL, mingw-w64's __MINGW_FORTIFY_LEVEL.
HARDENED = {"linux": "-O2 -fstack-protector-strong -fstack-clash-protection -fcf-protection "
                     "-D_FORTIFY_SOURCE=2",
            "windows": "-O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2"}
C_LIBRARY_LEVEL = {"linux": "__USE_FORTIFY_LEVEL", "windows": "__MINGW_FORTIFY_LEVEL"}
PROTECTOR = {"-fstack-protector-strong", "__SSP_STRONG__"}


def level_after_full(gcc):
    """The rows that -fcf-protection=branch or =return after -fcf-protection fails, by gcc's
    major version: before 14 the last level given holds, from 14 on they add up to full."""
    return {"__CET__"} if gcc < 14 else set()


def gcc_major(compiler):
    """The major version of the compiler (gcc -dumpversion: "12", "14", "12-posix")."""
    code, output = tool(compiler, "-dumpversion")
    major = re.match(r"\d+", output)
    if code != 0 or not major:
        raise Failure(f"{compiler} -dumpversion: {output}")
    return int(major[0])
UNIT_CASES = [  # file, options after the release's, its first line, platforms, rows that fail
    ("sound.cpp", "", "", "linux windows", set()),
    ("undefined.cpp", "-U_FORTIFY_SOURCE", "", "linux windows", {"_FORTIFY_SOURCE", "FORTIFY"}),
    ("undef_in_file.cpp", "", "#undef _FORTIFY_SOURCE", "linux windows",
     {"_FORTIFY_SOURCE", "FORTIFY"}),
    ("undef_through_wp.cpp", "-Wp,-U_FORTIFY_SOURCE", "", "linux windows",
     {"_FORTIFY_SOURCE", "FORTIFY"}),
    ("level_one.cpp", "-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=1", "", "linux windows",
     {"_FORTIFY_SOURCE", "FORTIFY"}),
    ("defined_again.cpp", "-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2", "", "linux windows", set()),
    ("unoptimized.cpp", "-O0", "", "linux windows", {"__OPTIMIZE__", "FORTIFY"}),
    ("optimized_last.cpp", "-O0 -Og", "", "linux windows", set()),
    ("basic_protector.cpp", "-fstack-protector", "", "linux windows", PROTECTOR),
    ("no_protector.cpp", "-fno-stack-protector", "", "linux windows", PROTECTOR),
    ("protector_all.cpp", "-fno-stack-protector -fstack-protector-all", "", "linux windows",
     set()),
    ("no_stack_clash.cpp", "-fno-stack-clash-protection", "", "linux",
     {"-fstack-clash-protection"}),
    ("cf_none.cpp", "-fcf-protection=none", "", "linux", {"__CET__"}),
    # __CET__ is a mask, as gcc's manual says: 1 branch, 2 return, 3 both. One level after
    # the release's full one replaces it before gcc 14, and adds to it from gcc 14 on, whose
    # NEWS says: "to override -fcf-protection, -fcf-protection=none needs to be added".
    ("cf_branch.cpp", "-fcf-protection=branch", "", "linux", level_after_full),
    ("cf_return.cpp", "-fcf-protection=return", "", "linux", level_after_full),
    ("cf_none_branch.cpp", "-fcf-protection=none -fcf-protection=branch", "", "linux",
     {"__CET__"}),
    ("cf_none_return.cpp", "-fcf-protection=none -fcf-protection=return", "", "linux",
     {"__CET__"}),
    ("not_pie.cpp", "-fno-PIE", "", "linux", {"__PIE__"}),
    ("no_probes.cpp", "-mno-stack-arg-probe", "", "windows", {"-mstack-arg-probe"}),
    ("probes_again.cpp", "-mno-stack-arg-probe -mstack-arg-probe", "", "windows", set()),
    # In a static library, in a folder two deep.
    ("deep/er/guard.cpp", "-O0 -fno-stack-protector -U_FORTIFY_SOURCE -fcf-protection=none", "",
     "linux windows", {"__OPTIMIZE__", "_FORTIFY_SOURCE", "FORTIFY", *PROTECTOR, "__CET__"}),
]
READING_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(reading CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
separate_arguments(hardened UNIX_COMMAND "${HARDENED}")
add_compile_options(${hardened})
add_library(parts STATIC deep/er/guard.cpp)
# An object that no compile command describes.
add_custom_command(OUTPUT made.o DEPENDS main.cpp
    COMMAND ${CMAKE_CXX_COMPILER} -c ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp -o made.o)
add_executable(program main.cpp UNITS ${CMAKE_CURRENT_BINARY_DIR}/made.o)
target_link_libraries(program PRIVATE parts)
# Not linked into the program, so not read.
add_executable(unshipped unshipped.cpp)
"""


def reading_project(scratch, platform):
    """A scratch build of UNIT_CASES for the platform, configured (not built): its folder."""
    source, build = Path(scratch, platform), Path(scratch, f"{platform}-build")
    cases = [case for case in UNIT_CASES if platform in case[3].split()]
    lines = []
    for name, options, first, _, _ in cases + [("unshipped.cpp", "-O0 -fno-stack-protector",
                                                "", "", set())]:
        path = Path(source, name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(f"{first}\n#include <cstring>\nvoid copy_{path.stem}(char* to, "
                        "const char* from) { std::strcpy(to, from); }\n")
        if options:
            lines.append(f'set_source_files_properties({name} PROPERTIES COMPILE_OPTIONS '
                         f'"{";".join(options.split())}")')
    Path(source, "main.cpp").write_text("int main() {}\n")
    units = " ".join(name for name, *_ in cases if not name.startswith("deep/"))
    Path(source, "CMakeLists.txt").write_text(
        READING_PROJECT.replace("UNITS", units) + "\n".join(lines) + "\n")
    compiler = (["-DCMAKE_SYSTEM_NAME=Windows", "-DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix"]
                if platform == "windows" else ["-DCMAKE_CXX_COMPILER=g++"])
    code, output = tool("cmake", "-S", str(source), "-B", str(build), "-G", "Ninja",
                        f"-DHARDENED={HARDENED[platform]}", *compiler)
    if code != 0:
        raise Failure(f"the scratch {platform} project does not configure: {output[-600:]}")
    return build, cases


def check_build_reading(checks):
    with tempfile.TemporaryDirectory() as scratch:
        for platform, target in (("linux", "program"), ("windows", "program.exe")):
            build, cases = reading_project(scratch, platform)
            found, _, unexplained, _ = read_build(build, target)
            checks.equal(f"{platform}: the units read", sorted(found),
                         sorted([name for name, *_ in cases] + ["main.cpp"]))
            checks.check(len(unexplained) == 1 and unexplained[0].startswith("made.o "),
                         f"{platform}: linked in without a compile command: {unexplained}, "
                         "expected made.o")
            gcc = gcc_major("g++" if platform == "linux" else "x86_64-w64-mingw32-g++-posix")
            for name, options, first, _, expected in cases:
                if callable(expected):
                    expected = expected(gcc)
                expected = {C_LIBRARY_LEVEL[platform] if row == "FORTIFY" else row
                            for row in expected}
                if platform == "windows":
                    expected.discard("__CET__")
                problems = found.get(name, ([("missing", "not read")],))[0]
                checks.equal(f"{platform}: {name} ({options or first or 'as released'}): the "
                             f"rows that fail, {[why for _, why in problems]}",
                             {row for row, _ in problems}, expected)


# A copy into a buffer whose size the compiler knows, which _FORTIFY_SOURCE checks, and copies
# of std::string, which it cannot.
FORTIFIED_COPY = r"""
#include <cstdio>
#include <cstring>
#include <string>
__attribute__((noinline)) void put(const char* s) { char b[16]; std::strcpy(b, s); std::puts(b); }
int main(int argc, char** argv) {
    std::string s(argv[0]); s += "x"; put(argc > 5 ? s.c_str() : "ok"); }
"""
STRING_COPIES = r"""
#include <cstdio>
#include <string>
int main(int argc, char** argv) {
    std::string s(argv[0]); s += argv[argc - 1]; std::puts(s.c_str()); }
"""


def check_fortify_reading(checks):
    """hardening-check's Fortify answer, as fortify_problem reads it, on programs compiled with
    and without _FORTIFY_SOURCE."""
    with tempfile.TemporaryDirectory() as scratch:
        for text, flag, plain in ((FORTIFIED_COPY, "-D_FORTIFY_SOURCE=2", None),
                                  (FORTIFIED_COPY, "-U_FORTIFY_SOURCE", "strcpy"),
                                  (STRING_COPIES, "-D_FORTIFY_SOURCE=2", None)):
            source, program = Path(scratch, "program.cpp"), Path(scratch, "program")
            source.write_text(text)
            code, output = tool("g++", "-O2", flag, str(source), "-o", str(program))
            if not checks.check(code == 0, f"g++ {flag}: {output}"):
                continue
            _, report = tool("hardening-check", "--verbose", str(program))
            problem = fortify_problem(report)
            checks.check(problem is None if plain is None else plain in (problem or ""),
                         f"{flag}: hardening-check's report read as {problem!r}, expected "
                         f"{'no problem' if plain is None else 'a plain ' + plain}: {report}")


# A frame of several pages and an alloca, which stack-clash protection must probe.
LARGE_FRAMES = r"""
#include <cstdio>
#include <cstring>
__attribute__((noinline)) void use(char* b, int n) { std::printf("%d\n", b[n]); }
__attribute__((noinline)) void pages(int n) { char b[20000]; std::memset(b, n, sizeof b); use(b, n); }
__attribute__((noinline)) void sized(int n) {
    char* b = static_cast<char*>(__builtin_alloca(n)); std::memset(b, n, n); use(b, n / 2); }
int main(int argc, char**) { pages(argc); sized(argc * 100); }
"""


def check_reading(checks):
    """The reading itself, against commands whose effect gcc documents and against a program
    with large frames compiled with and without stack-clash protection."""
    before = len(checks.failures)
    check_build_reading(checks)
    check_fortify_reading(checks)
    with tempfile.TemporaryDirectory() as scratch:
        source = Path(scratch, "frames.cpp")
        source.write_text(LARGE_FRAMES)
        for flag, protected in (("-fstack-clash-protection", True),
                                ("-fno-stack-clash-protection", False)):
            program = Path(scratch, flag)
            code, output = tool("g++", "-O2", flag, str(source), "-o", str(program))
            if not checks.check(code == 0, f"g++ {flag}: {output}"):
                continue
            unprobed, probes = stack_clash_reading(program)
            if protected:
                checks.check(not unprobed and probes >= 2,
                      f"{flag}: read as unprobed {unprobed} with {probes} probes")
            else:
                checks.check(len(unprobed) >= 2 and probes == 0,
                      f"{flag}: read as unprobed {unprobed} with {probes} probes")
        # gcc for Windows: ___chkstk_ms probes the large frames unless -mno-stack-arg-probe.
        for flag, probed in (("-mstack-arg-probe", True), ("-mno-stack-arg-probe", False)):
            target = Path(scratch, f"windows{flag}.o")
            code, output = tool("x86_64-w64-mingw32-g++-posix", "-O2", flag, "-c", str(source),
                               "-o", str(target))
            if not checks.check(code == 0, f"x86_64-w64-mingw32-g++-posix {flag}: {output}"):
                continue
            _, listing = tool("x86_64-w64-mingw32-objdump", "-dr", str(target))
            calls = listing.count("___chkstk_ms")
            checks.check((calls >= 2) == probed and (calls == 0) != probed,
                  f"{flag}: {calls} calls of ___chkstk_ms in a program with large frames")
    if len(checks.failures) == before:
        print(f"check-hardening.py: {sum(len(case[3].split()) for case in UNIT_CASES)} units "
              "of scratch builds read as gcc compiles them, hardening-check's Fortify answer "
              "read, and a program's large frames read as probed or not")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--deb", type=Path)
    parser.add_argument("--exe", type=Path)
    parser.add_argument("--zip", type=Path)
    parser.add_argument("--build", nargs=2, metavar=("DIR", "TARGET"), action="append",
                        default=[], help="a Ninja build folder and the shipped binary it links")
    parser.add_argument("--check-reading", action="store_true",
                        help="check the reading of compile commands and code itself")
    arguments = parser.parse_args()
    if not (arguments.deb or arguments.exe or arguments.zip or arguments.build
            or arguments.check_reading):
        parser.error("nothing to check")

    def body(checks):
        if arguments.check_reading:
            check_reading(checks)
        if arguments.deb:
            check_deb(checks, arguments.deb)
        if arguments.exe:
            check_exe(checks, arguments.exe, arguments.exe.name)
        if arguments.zip:
            with tempfile.TemporaryDirectory() as scratch, zipfile.ZipFile(arguments.zip) as archive:
                exe = Path(scratch, "quorvane.exe")
                exe.write_bytes(archive.read("quorvane.exe"))
                check_exe(checks, exe, f"{arguments.zip.name}: quorvane.exe")
        for build, target in arguments.build:
            check_build(checks, Path(build), target)

    return run("check-hardening.py", body, "the hardening read back holds")


if __name__ == "__main__":
    sys.exit(main())
