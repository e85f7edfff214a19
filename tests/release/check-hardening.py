#!/usr/bin/python3
"""Reads the hardening of the shipped binaries back from the binaries themselves.

--deb DEB: the program in the Debian package, by devscripts' hardening-check: a
  position-independent executable, stack protected, read-only relocations, immediate binding.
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
--compile-commands FILE: the build that made a binary compiled every file of the program
  with the hardening flags that take effect, as gcc reads the command: the last -O, the last
  of the stack protector's options, the last -f/-fno- and -fcf-protection[=LEVEL], and
  _FORTIFY_SOURCE after every -D and -U in order. On Linux: -fstack-protector-strong (or
  -all), _FORTIFY_SOURCE 2 or 3 with optimization, -fstack-clash-protection and
  -fcf-protection=full; for Windows the stack protector and _FORTIFY_SOURCE (gcc for Windows
  probes large frames itself, unless -mno-stack-arg-probe has the last word, and Windows has
  no IBT). The compiler replaces a call by its
  checked form only where it knows the size of the buffer; where it knows none, the binary is
  the same with and without _FORTIFY_SOURCE, and hardening-check says so ("only unprotected
  functions found"), so the flag is read from how the files were compiled.
--check-reading: the reading itself, against commands whose effect gcc documents, each also
  compiled with -dM -E to see the compiler's own macros for it, and against a program with
  frames of several pages built with and without stack-clash protection, and for Windows
  with and without its stack probes.

Usage: check-hardening.py [--deb DEB] [--exe EXE] [--zip ZIP] [--compile-commands FILE]...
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


def check_elf(checks, program, label):
    code, report = tool("hardening-check", str(program))
    print(f"hardening-check on {label}:")
    print("\n".join("  " + line for line in report.splitlines()[1:]))
    answers = dict(re.findall(r"^ (\S[^:]+): (.*)$", report, re.M))
    for feature in ("Position Independent Executable", "Stack protected",
                    "Read-only relocations", "Immediate binding"):
        checks.check(answers.get(feature) == "yes", f"{label}: {feature}: {answers.get(feature)}, expected yes")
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


# What each option of a group sets; the last of the group on the command line wins.
STACK_PROTECTORS = {"-fstack-protector": "basic", "-fstack-protector-strong": "strong",
                    "-fstack-protector-all": "all", "-fstack-protector-explicit": "explicit",
                    "-fno-stack-protector": None}


def preprocessor_options(arguments):
    """The -D and -U options in the order the preprocessor acts on them, each as one word:
    "-D NAME", "-Xpreprocessor -DNAME" and "-Wp,-DNAME,-UNAME" included."""
    options, words = [], iter(arguments)
    for word in words:
        if word in ("-D", "-U"):
            word += next(words, "")
        elif word == "-Xpreprocessor":
            word = next(words, "")
        if word.startswith("-Wp,"):
            parts = iter(word[4:].split(","))
            for part in parts:
                if part in ("-D", "-U"):
                    part += next(parts, "")
                if part.startswith(("-D", "-U")):
                    options.append(part)
        elif word.startswith(("-D", "-U")):
            options.append(word)
    return options


def effective_flags(arguments):
    """What the compiler acts on, as gcc reads the command: the last -O, the last of the stack
    protector's options, the last -f/-fno- of stack-clash protection, the last
    -fcf-protection[=LEVEL], and _FORTIFY_SOURCE's value after every -D and -U in order
    (None when undefined; "-D_FORTIFY_SOURCE" alone defines it as 1)."""
    flags = {"optimization": "0", "stack protector": None, "stack clash": False,
             "cf-protection": "none", "fortify": None, "stack probes": True}
    for word in arguments[1:]:
        if re.fullmatch(r"-O(\d+|s|fast|g|z)?", word):
            flags["optimization"] = word[2:] or "1"
        elif word in STACK_PROTECTORS:
            flags["stack protector"] = STACK_PROTECTORS[word]
        elif word in ("-fstack-clash-protection", "-fno-stack-clash-protection"):
            flags["stack clash"] = word == "-fstack-clash-protection"
        elif word in ("-mstack-arg-probe", "-mno-stack-arg-probe"):
            flags["stack probes"] = word == "-mstack-arg-probe"
        elif word == "-fcf-protection":
            flags["cf-protection"] = "full"
        elif word.startswith("-fcf-protection="):
            flags["cf-protection"] = word.split("=", 1)[1]
    for option in preprocessor_options(arguments[1:]):
        name, _, value = option[2:].partition("=")
        if name == "_FORTIFY_SOURCE":
            flags["fortify"] = None if option.startswith("-U") else (value or "1")
    return flags


def hardening_problems(arguments):
    """Why a command does not build hardened code, by the flags that take effect. The Windows
    compiler (mingw-w64) gets the stack protector and _FORTIFY_SOURCE; stack-clash protection
    and -fcf-protection are Linux's: gcc for Windows probes every frame of a page or more
    through ___chkstk_ms, as Windows' guard page needs, unless -mno-stack-arg-probe has the
    last word, and Windows has no IBT."""
    flags, problems = effective_flags(arguments), []
    windows = "mingw32" in Path(arguments[0]).name
    if flags["stack protector"] not in ("strong", "all"):
        problems.append(f"stack protector {flags['stack protector'] or 'off'}, not strong")
    fortify = flags["fortify"]
    if not (fortify and fortify.isdigit() and int(fortify) >= 2):
        problems.append(f"_FORTIFY_SOURCE {'undefined' if fortify is None else fortify}, not 2 or 3")
    if flags["optimization"] == "0":
        problems.append("not optimized (-O0), so _FORTIFY_SOURCE does nothing")
    if windows:
        if not flags["stack probes"]:
            problems.append("-mno-stack-arg-probe: large frames are not probed")
    else:
        if not flags["stack clash"]:
            problems.append("no -fstack-clash-protection")
        if flags["cf-protection"] != "full":
            problems.append(f"-fcf-protection is {flags['cf-protection']}, not full")
    return problems, flags


def check_compile_commands(checks, path):
    entries = json.loads(path.read_text())
    program = [e for e in entries
               if re.search(r"/(app|divination|report)/[^/]+\.cpp$", e["file"])
               and "/tests/" not in e["file"] and "/bench/" not in e["file"]]
    checks.check(program, f"{path}: no file of the program, expected those of app/, "
                 "divination/ and report/")
    seen = set()
    for entry in program:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        name = "/".join(Path(entry["file"]).parts[-2:])
        problems, flags = hardening_problems(arguments)
        for problem in problems:
            checks.check(False, f"{path.parent.name}: {name}: {problem}")
        windows = "mingw32" in Path(arguments[0]).name
        shown = [key for key in flags
                 if key not in (("stack clash", "cf-protection") if windows else ("stack probes",))]
        seen.add(", ".join(f"{key} {flags[key]}" for key in shown))
    print(f"{path}: {len(program)} files of the program, compiled with: {'; '.join(sorted(seen))}")


# How gcc reads each command (its manual: the last of -O, of the stack protector's options and
# of -f/-fno- wins; -D and -U act in order, -DNAME defines NAME as 1; glibc's _FORTIFY_SOURCE
# acts only when optimized): the words of the problems each must give, none for a sound one.
LINUX = "/usr/bin/c++ -O2 -fstack-protector-strong -fstack-clash-protection -fcf-protection"
WINDOWS = "/usr/bin/x86_64-w64-mingw32-g++-posix -O3 -fstack-protector-strong"
READING_CASES = [
    (f"{LINUX} -D_FORTIFY_SOURCE=2 -c a.cpp", []),
    (f"{LINUX} -D_FORTIFY_SOURCE=3 -c a.cpp", []),
    (f"{LINUX} -D_FORTIFY_SOURCE=2 -Wall -U_FORTIFY_SOURCE -fno-stack-protector -c a.cpp",
     ["stack protector off", "_FORTIFY_SOURCE undefined"]),
    (f"{LINUX} -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -c a.cpp", []),
    (f"{LINUX} -D_FORTIFY_SOURCE -c a.cpp", ["_FORTIFY_SOURCE 1"]),
    (f"{LINUX} -D_FORTIFY_SOURCE=2 -D_FORTIFY_SOURCE=1 -c a.cpp", ["_FORTIFY_SOURCE 1"]),
    (f"{LINUX} -D _FORTIFY_SOURCE=2 -c a.cpp", []),
    (f"{LINUX} -D_FORTIFY_SOURCE=2 -U _FORTIFY_SOURCE -c a.cpp", ["_FORTIFY_SOURCE undefined"]),
    (f"{LINUX} -Wp,-D_FORTIFY_SOURCE=2 -c a.cpp", []),
    (f"{LINUX} -D_FORTIFY_SOURCE=2 -Wp,-U_FORTIFY_SOURCE -c a.cpp", ["_FORTIFY_SOURCE undefined"]),
    (f"{LINUX} -Xpreprocessor -D_FORTIFY_SOURCE=2 -c a.cpp", []),
    (f"{LINUX} -c a.cpp", ["_FORTIFY_SOURCE undefined"]),
    (f"{LINUX} -D_FORTIFY_SOURCE=2 -O0 -c a.cpp", ["not optimized"]),
    (f"{LINUX.replace('-O2 ', '')} -D_FORTIFY_SOURCE=2 -c a.cpp", ["not optimized"]),
    (f"{LINUX} -O0 -D_FORTIFY_SOURCE=2 -Og -c a.cpp", []),
    (f"{LINUX} -D_FORTIFY_SOURCE=2 -O -c a.cpp", []),
    (f"{LINUX} -D_FORTIFY_SOURCE=2 -fstack-protector -c a.cpp", ["stack protector basic"]),
    (f"{LINUX} -D_FORTIFY_SOURCE=2 -fstack-protector-explicit -c a.cpp",
     ["stack protector explicit"]),
    (f"{LINUX} -D_FORTIFY_SOURCE=2 -fno-stack-protector -fstack-protector-all -c a.cpp", []),
    (f"{LINUX} -D_FORTIFY_SOURCE=2 -fno-stack-clash-protection -c a.cpp",
     ["no -fstack-clash-protection"]),
    (f"{LINUX.replace(' -fstack-clash-protection', '')} -D_FORTIFY_SOURCE=2 -c a.cpp",
     ["no -fstack-clash-protection"]),
    (f"{LINUX} -fno-stack-clash-protection -fstack-clash-protection -D_FORTIFY_SOURCE=2 -c a.cpp",
     []),
    (f"{LINUX} -D_FORTIFY_SOURCE=2 -fcf-protection=none -c a.cpp", ["-fcf-protection is none"]),
    (f"{LINUX} -D_FORTIFY_SOURCE=2 -fcf-protection=branch -c a.cpp",
     ["-fcf-protection is branch"]),
    (f"{LINUX} -D_FORTIFY_SOURCE=2 -fcf-protection=none -fcf-protection=full -c a.cpp", []),
    # gcc for Windows probes large frames itself and has no -fcf-protection to give.
    (f"{WINDOWS} -D_FORTIFY_SOURCE=2 -c a.cpp", []),
    (f"{WINDOWS} -D_FORTIFY_SOURCE=2 -fno-stack-protector -O0 -c a.cpp",
     ["stack protector off", "not optimized"]),
    (f"{WINDOWS} -D_FORTIFY_SOURCE=2 -U_FORTIFY_SOURCE -c a.cpp", ["_FORTIFY_SOURCE undefined"]),
    (f"{WINDOWS} -D_FORTIFY_SOURCE=2 -mno-stack-arg-probe -c a.cpp", ["-mno-stack-arg-probe"]),
    (f"{WINDOWS} -D_FORTIFY_SOURCE=2 -mno-stack-arg-probe -mstack-arg-probe -c a.cpp", []),
]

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
    for command, expected in READING_CASES:
        words = shlex.split(command)
        problems, flags = hardening_problems(words)
        said = "; ".join(problems)
        checks.check(len(problems) == len(expected) and all(e in said for e in expected),
              f"{command}: read as [{said}], not [{'; '.join(expected)}]")
        # The compiler's own word on the same options: the macros it predefines for them.
        compiler = [Path(words[0]).name] + [w for w in words[1:-2]]
        code, output = tool(*compiler, "-dM", "-E", "-x", "c++", "/dev/null")
        if not checks.check(code == 0, f"{' '.join(compiler)} -dM -E: {output}"):
            continue
        macros = dict(re.findall(r"^#define (\w+) ?(.*)$", output, re.M))
        protector = next((level for macro, level in (("__SSP_ALL__", "all"),
                                                     ("__SSP_STRONG__", "strong"),
                                                     ("__SSP_EXPLICIT__", "explicit"),
                                                     ("__SSP__", "basic")) if macro in macros), None)
        cet = {"3": "full", "1": "branch", "2": "return"}.get(macros.get("__CET__"), "none")
        compiled = {"optimized": "__OPTIMIZE__" in macros, "stack protector": protector,
                    "fortify": macros.get("_FORTIFY_SOURCE")}
        read = {"optimized": flags["optimization"] != "0",
                "stack protector": flags["stack protector"], "fortify": flags["fortify"]}
        if "mingw32" not in compiler[0]:
            compiled["cf-protection"], read["cf-protection"] = cet, flags["cf-protection"]
        checks.check(read == compiled, f"{command}: read as {read}, compiled as {compiled}")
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
        print(f"check-hardening.py: {len(READING_CASES)} commands read as gcc acts on them, and a "
              "program's large frames read as probed or not")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--deb", type=Path)
    parser.add_argument("--exe", type=Path)
    parser.add_argument("--zip", type=Path)
    parser.add_argument("--compile-commands", type=Path, action="append", default=[])
    parser.add_argument("--check-reading", action="store_true",
                        help="check the reading of compile commands and code itself")
    arguments = parser.parse_args()
    if not (arguments.deb or arguments.exe or arguments.zip or arguments.compile_commands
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
        for path in arguments.compile_commands:
            check_compile_commands(checks, path)

    return run("check-hardening.py", body, "the hardening read back holds")


if __name__ == "__main__":
    sys.exit(main())
