#!/usr/bin/python3
"""Compiles quorvane.rc, as the build configured it, with the MinGW resource compiler, as a
Windows build would, and reads the compiled resources back: the icon group MAINICON holding
the .ico's image, the manifest as resource 1 of type 24, and the version information field
by field. The manifest names the program's own assembly with a version of four fields, as
Windows' side-by-side loader demands: with fewer it refuses to start the program.

With --exe, reads the same resources out of a linked quorvane.exe (with icoutils' wrestool)
and checks the file itself: a PE32+ for the GUI subsystem, with high-entropy ASLR and DEP,
whose every imported DLL is one that a plain Windows 10 has. That list is typed here rather than read from a Wine prefix,
because Wine also ships DLLs that come to Windows only with a redistributable (the Visual
C++ runtime's vcruntime140.dll and msvcp140.dll, DirectX's d3dx9_43.dll and xinput1_3.dll).

RESOURCES_DIR holds quorvane.ico, GENERATED_DIR the configured quorvane.rc and
quorvane.manifest (the build's app/resources). The version expected is the project's, as
scripts/lib/version.sh reads it; the application id, which names the manifest's assembly, the
one the tests type (QUORVANE_EXPECTED_APP_ID in the environment).

With --refuses, checks that of the DLLs EXE imports, the check above refuses DLL alone.

With --check-flags, checks the exe file's check on a scratch GUI program linked with mingw-w64
and on copies of it whose DllCharacteristics lose one bit or more: each must be refused for
what it lost and for nothing else (FLAG_CASES).

Usage: check-windows-resources.py RESOURCES_DIR GENERATED_DIR [--exe EXE]
       check-windows-resources.py --refuses EXE DLL
       check-windows-resources.py --check-flags
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of the harness in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
from checks import Checks, Failure, run  # noqa: E402
import pe  # noqa: E402
from version import fields as version_fields, project_version  # noqa: E402

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
VERSION = project_version()

EXPECTED_STRINGS = {
    "Comments": "",
    "CompanyName": "The Quorvane developers",
    "FileDescription": "",
    "FileVersion": VERSION,
    "InternalName": "",
    "LegalCopyright": "",
    "OriginalFilename": "",
    "ProductName": "Quorvane",
    "ProductVersion": "",
}


def need(condition, message):
    """A condition without which the check cannot go on."""
    if not condition:
        raise Failure(message)


def align4(n):
    return (n + 3) & ~3


def read_id(data, at):
    """A resource type or name: 0xFFFF and a number, or a NUL-terminated UTF-16 string."""
    (first,) = struct.unpack_from("<H", data, at)
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def read_res(data):
    """The resources of a .res file as {(type, name): bytes}."""
    resources = {}
    at = 0
    while at < len(data):
        size, header_size = struct.unpack_from("<II", data, at)
        kind, after = read_id(data, at + 8)
        name, _ = read_id(data, after)
        body = data[at + header_size : at + header_size + size]
        need(len(body) == size, f"resource {kind}/{name} is cut short: {len(body)} bytes, "
             f"its header says {size}")
        if size:  # the first entry of every .res is an empty marker
            need((kind, name) not in resources, f"resource {kind}/{name} appears twice, "
                 "expected once")
            resources[(kind, name)] = body
        at = align4(at + header_size + size)
    return resources


def read_version_node(data, at):
    """One node of VS_VERSIONINFO: (key, value bytes, is text, children, end offset)."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, at)
    end = at + length
    key, after = read_id(data, at + 6)
    value_at = align4(after)
    value_size = value_length * 2 if is_text else value_length
    value = data[value_at : value_at + value_size]
    children = []
    child = align4(value_at + value_size)
    while child < end:
        node = read_version_node(data, child)
        children.append(node)
        child = align4(node[4])
    return key, value, bool(is_text), children, end


def text(value):
    return value.decode("utf-16-le").rstrip("\0")


def check_version(checks, data):
    key, fixed, _, children, _ = read_version_node(data, 0)
    checks.equal("the version resource", key, "VS_VERSION_INFO")
    need(len(fixed) == 52, f"the version resource has no VS_FIXEDFILEINFO: its value is "
         f"{len(fixed)} bytes, expected 52")
    fields = struct.unpack("<13I", fixed)
    signature, _, file_ms, file_ls, product_ms, product_ls = fields[:6]
    file_os, file_type = fields[8], fields[9]
    checks.check(signature == 0xFEEF04BD, f"VS_FIXEDFILEINFO has the wrong signature "
                 f"{signature:#x}, expected 0xfeef04bd")
    # Two 16-bit fields in each of the two words, most significant first.
    major, minor, build, revision = version_fields(VERSION)
    checks.check((file_ms, file_ls) == (major << 16 | minor, build << 16 | revision),
                 f"FILEVERSION is not {VERSION}: {file_ms:#010x} {file_ls:#010x}")
    checks.check((product_ms, product_ls) == (0, 0), f"PRODUCTVERSION is not 0,0,0,0: "
                 f"{product_ms:#010x} {product_ls:#010x}")
    checks.check(file_os == 0x00040004, f"FILEOS is {file_os:#x}, not VOS_NT_WINDOWS32")
    checks.check(file_type == 1, f"FILETYPE is {file_type:#x}, not VFT_APP")

    blocks = {child[0]: child for child in children}
    need(sorted(blocks) == ["StringFileInfo", "VarFileInfo"],
         f"blocks: {sorted(blocks)}, expected ['StringFileInfo', 'VarFileInfo']")
    tables = blocks["StringFileInfo"][3]
    need([t[0] for t in tables] == ["040904E4"],
         f"string tables: {[t[0] for t in tables]}, expected ['040904E4']")
    strings = {s[0]: text(s[1]) for s in tables[0][3]}
    checks.check(all(s[2] for s in tables[0][3]), "a version string is not stored as text: "
                 f"{[s[0] for s in tables[0][3] if not s[2]]}")
    checks.equal("version strings", strings, EXPECTED_STRINGS)
    variables = blocks["VarFileInfo"][3]
    need([v[0] for v in variables] == ["Translation"],
         f"VarFileInfo has no Translation: {[v[0] for v in variables]}")
    translation = struct.unpack("<HH", variables[0][1])
    checks.equal("Translation", translation, (0x0409, 1252))


def check_icon(checks, resources, ico):
    group = resources.get((RT_GROUP_ICON, "MAINICON"))
    if not checks.check(group is not None, "there is no icon group MAINICON, expected one"):
        return
    header = struct.unpack_from("<HHH", group)
    if not checks.check(header == (0, 1, 1), f"MAINICON does not hold one icon: its header is "
                        f"{header}, expected (0, 1, 1)"):
        return
    width, height, colours, _, planes, bits, size, icon_id = struct.unpack_from(
        "<BBBBHHIH", group, 6
    )
    checks.equal("MAINICON's entry (width, height, colours, planes, bits)",
                 (width, height, colours, planes, bits), (32, 32, 16, 1, 4))
    (offset,) = struct.unpack_from("<I", ico, 18)
    image = ico[offset:]
    checks.check(size == len(image), f"MAINICON's entry has the wrong size {size}, expected "
                 f"{len(image)}")
    checks.check(resources.get((RT_ICON, icon_id)) == image,
                 f"the icon {icon_id} is not quorvane.ico's image of {len(image)} bytes")


def check_manifest(checks, text_bytes, app_id):
    root = ET.fromstring(text_bytes)
    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3"}
    # https://learn.microsoft.com/en-us/windows/win32/sbscs/assembly-versions: four fields,
    # major.minor.build.revision, each of 16 bits.
    identity = root.find("v1:assemblyIdentity", ns)
    if checks.check(identity is not None, "the manifest names no assembly of its own"):
        version = identity.get("version", "")
        checks.check(re.fullmatch(r"\d+\.\d+\.\d+\.\d+", version)
                     and all(int(field) <= 65535 for field in version.split(".")),
                     f"the manifest's assembly version {version!r} is not four fields of 16 bits")
        checks.equal("the manifest's assembly identity", identity.attrib,
                     {"type": "win32", "name": app_id, "version": VERSION,
                      "processorArchitecture": "*"})
    level = root.find(".//v3:requestedExecutionLevel", ns)
    if checks.check(level is not None, "the manifest requests no execution level"):
        checks.equal("the manifest's execution level", level.attrib,
                     {"level": "asInvoker", "uiAccess": "false"})
    controls = root.find("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
    if checks.check(controls is not None, "the manifest depends on no assembly"):
        checks.equal("the Common-Controls dependency", controls.attrib, {
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        })


def windres(resources_dir, generated_dir, output, form):
    command = [
        "x86_64-w64-mingw32-windres",
        "--preprocessor=cpp",
        "--preprocessor-arg=-xc",
        "--preprocessor-arg=-DRC_INVOKED",
        "-I",
        str(resources_dir),
        "-I",
        str(generated_dir),
        "-O",
        form,
        "-o",
        str(output),
        str(generated_dir / "quorvane.rc"),
    ]
    done = subprocess.run(command, capture_output=True, text=True)
    need(done.returncode == 0, f"windres -O {form} failed:\n{done.stderr}")
    return output.read_bytes()


def exe_resources(exe):
    """The resources linked into exe as {(type, name): bytes}, read with wrestool."""
    listing = subprocess.run(["wrestool", "-l", str(exe)], capture_output=True, text=True)
    need(listing.returncode == 0, f"wrestool -l failed:\n{listing.stderr}")
    resources = {}
    for line in listing.stdout.splitlines():
        found = re.match(r"--type=(\S+) --name=(\S+)", line)
        need(found is not None, f"wrestool listed {line!r}, expected --type=T --name=N")
        kind, name = (found[i].strip("'") for i in (1, 2))
        body = subprocess.run(
            ["wrestool", "-x", "--raw", f"--type={kind}", f"--name={name}", str(exe)],
            capture_output=True,
        )
        need(body.returncode == 0, f"wrestool -x --type={kind} --name={name} failed: "
             f"{body.stderr.decode(errors='replace')}")
        key = (int(kind) if kind.isdigit() else kind, int(name) if name.isdigit() else name)
        need(key not in resources, f"resource {key} appears twice, expected once")
        resources[key] = body.stdout
    return resources


# The DLLs of a plain Windows 10 (x64, from version 1809 on) that a Qt Widgets program may
# import, with no redistributable installed.
WINDOWS_10_DLLS = {
    "advapi32.dll", "authz.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll",
    "d2d1.dll", "d3d11.dll", "d3d12.dll", "d3d9.dll", "d3dcompiler_47.dll", "dcomp.dll",
    "dwmapi.dll", "dwrite.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "iphlpapi.dll",
    "kernel32.dll", "mpr.dll", "msimg32.dll", "msvcrt.dll", "netapi32.dll", "ntdll.dll",
    "ole32.dll", "oleaut32.dll", "opengl32.dll", "secur32.dll", "setupapi.dll", "shcore.dll",
    "shell32.dll", "shlwapi.dll", "ucrtbase.dll", "user32.dll", "userenv.dll", "uxtheme.dll",
    "version.dll", "winmm.dll", "winspool.drv", "ws2_32.dll", "wtsapi32.dll",
}

# API sets: names that the loader of Windows 10 maps to its own DLLs, with no file of the
# name. The C runtime's are Windows 10's Universal CRT.
WINDOWS_10_API_SETS = {
    "api-ms-win-core-synch-l1-2-0.dll",
    "api-ms-win-core-winrt-l1-1-0.dll",
    "api-ms-win-core-winrt-string-l1-1-0.dll",
    *(
        f"api-ms-win-crt-{part}-l1-1-0.dll"
        for part in (
            "conio", "convert", "environment", "filesystem", "heap", "locale", "math",
            "multibyte", "private", "process", "runtime", "stdio", "string", "time", "utility",
        )
    ),
}


def check_exe_file(checks, exe):
    header = pe.Header(exe)
    checks.check(header.pe32_plus, f"not a PE32+ file: its magic is {header.magic}, expected "
                 "020b (PE32+)")
    checks.check(header.subsystem and header.subsystem[0] == pe.WINDOWS_GUI,
                 f"not a program of the Windows GUI subsystem: the subsystem is "
                 f"{header.subsystem}, expected (2, 'Windows GUI')")
    flags = header.dll_characteristics
    if checks.check(flags is not None, "the PE header shows no DllCharacteristics"):
        for bit, name in ((pe.HIGH_ENTROPY_VA, "high-entropy ASLR"), (pe.DYNAMIC_BASE, "ASLR"),
                          (pe.NX_COMPAT, "DEP")):
            checks.check(flags & bit, f"the program is linked without {name} "
                         f"(DllCharacteristics {flags:#x}, expected bit {bit:#x})")
    checks.check(header.imports, "the program imports no DLL at all, expected Windows' own")
    for dll in foreign(header.imports):
        checks.check(False, f"{dll} is not a DLL of a plain Windows 10: the program would need "
                     "it beside it")
    return header.imports


def foreign(imports):
    """The imported DLLs that a plain Windows 10 lacks."""
    return [dll for dll in imports if dll.lower() not in WINDOWS_10_DLLS | WINDOWS_10_API_SETS]


# A GUI program, linked as the release is, then with one option more or with bits of its
# DllCharacteristics cleared in a copy: what the check must refuse it for. The bits are
# IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA 0x20, _DYNAMIC_BASE 0x40 and _NX_COMPAT 0x100, as
# Microsoft's PE format documents them; ld drops high entropy with the dynamic base.
FLAG_CASES = [  # what, link options, bits cleared, what it is refused for
    ("as linked", "-mwindows", 0, set()),
    ("linked without NX_COMPAT", "-mwindows -Wl,--disable-nxcompat", 0, {"DEP"}),
    ("linked without DYNAMIC_BASE", "-mwindows -Wl,--disable-dynamicbase", 0,
     {"ASLR", "high-entropy ASLR"}),
    ("linked without HIGH_ENTROPY_VA", "-mwindows -Wl,--disable-high-entropy-va", 0,
     {"high-entropy ASLR"}),
    ("a console program", "-mconsole", 0, {"the GUI subsystem"}),
    ("NX_COMPAT cleared", "-mwindows", 0x100, {"DEP"}),
    ("DYNAMIC_BASE cleared", "-mwindows", 0x40, {"ASLR"}),
    ("HIGH_ENTROPY_VA cleared", "-mwindows", 0x20, {"high-entropy ASLR"}),
    ("all three cleared", "-mwindows", 0x160, {"DEP", "ASLR", "high-entropy ASLR"}),
]
# The PE format: e_lfanew at 0x3C; after the "PE\0\0" signature, a file header of 20 bytes;
# DllCharacteristics at 70 into the optional header, in PE32 and PE32+ alike.
PE_OFFSET, FILE_HEADER_BYTES, DLL_CHARACTERISTICS_AT = 0x3C, 20, 70


def refused_for(message):
    """What a failure of check_exe_file names: the flag it found missing, or its own words."""
    found = re.match(r"the program is linked without (.+?) \(", message)
    if found:
        return found[1]
    return "the GUI subsystem" if "Windows GUI subsystem" in message else message


class Collected(Checks):
    """A row's failures, kept to be compared, not printed as the check's own."""

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
        return bool(condition)


def check_flag_reading(checks):
    with tempfile.TemporaryDirectory() as scratch:
        source = Path(scratch, "program.cpp")
        source.write_text("int main() { return 0; }\n")
        for number, (what, options, cleared, expected) in enumerate(FLAG_CASES):
            exe = Path(scratch, f"{number}.exe")
            done = subprocess.run(["x86_64-w64-mingw32-g++-posix", *options.split(),
                                   str(source), "-o", str(exe)], capture_output=True, text=True)
            if not checks.check(done.returncode == 0, f"{what}: not linked: {done.stderr}"):
                continue
            if cleared:
                data = bytearray(exe.read_bytes())
                at = (struct.unpack_from("<I", data, PE_OFFSET)[0] + 4 + FILE_HEADER_BYTES
                      + DLL_CHARACTERISTICS_AT)
                (flags,) = struct.unpack_from("<H", data, at)
                need(flags & cleared == cleared, f"{what}: the program as linked has "
                     f"DllCharacteristics {flags:#x}, without the bits {cleared:#x} to clear")
                struct.pack_into("<H", data, at, flags & ~cleared)
                exe.write_bytes(data)
            row = Collected(what)
            try:
                check_exe_file(row, exe)
            except Failure as failure:
                row.check(False, str(failure))
            print(f"{what}: refused for {sorted(refused_for(m) for m in row.failures)}")
            checks.equal(f"{what} ({options}, cleared {cleared:#x}): refused for",
                         sorted({refused_for(message) for message in row.failures}),
                         sorted(expected))
    return f"{len(FLAG_CASES)} programs refused for the flags each lacks, and for nothing else"


def main():
    arguments = sys.argv[1:]
    if arguments == ["--check-flags"]:
        return run("check-windows-resources.py", check_flag_reading)
    if len(arguments) == 3 and arguments[0] == "--refuses":
        exe, dll = Path(arguments[1]), arguments[2]

        def refused(checks):
            checks.equal(f"the DLLs {exe.name} imports that a plain Windows 10 lacks",
                         foreign(pe.Header(exe).imports), [dll])
            return f"{exe.name}: {dll} is refused, and no other DLL"
        return run("check-windows-resources.py", refused)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("resources_dir", type=Path)
    parser.add_argument("generated_dir", type=Path)
    parser.add_argument("--exe", type=Path, help="a linked quorvane.exe")
    options = parser.parse_args()
    exe = options.exe
    resources_dir, generated_dir = options.resources_dir.resolve(), options.generated_dir.resolve()
    app_id = os.environ.get("QUORVANE_EXPECTED_APP_ID")
    if not app_id:
        sys.exit("check-windows-resources.py: QUORVANE_EXPECTED_APP_ID is not set: the "
                 "application id the tests type")

    def body(checks):
        manifest = (generated_dir / "quorvane.manifest").read_bytes()
        check_manifest(checks, manifest, app_id)
        with tempfile.TemporaryDirectory() as work:
            res = windres(resources_dir, generated_dir, Path(work) / "quorvane.res", "res")
            coff = windres(resources_dir, generated_dir, Path(work) / "quorvane.o", "coff")

        for needle in (VERSION, "Quorvane", "The Quorvane developers"):
            checks.check(needle.encode("utf-16-le") in res, f'no UTF-16LE "{needle}" in the .res')
        resources = read_res(res)
        if exe is not None:
            imports = check_exe_file(checks, exe)
            linked = exe_resources(exe)
            checks.check(sorted(linked, key=str) == sorted(resources, key=str),
                         f"the program's resources {sorted(linked, key=str)} are not the "
                         f"script's {sorted(resources, key=str)}")
            resources = linked
        if checks.check((RT_VERSION, 1) in resources, "there is no version resource 1"):
            check_version(checks, resources[(RT_VERSION, 1)])
        check_icon(checks, resources, (resources_dir / "quorvane.ico").read_bytes())
        checks.check(resources.get((RT_MANIFEST, 1)) == manifest,
                     "resource 1 of type 24 is not the manifest")
        kinds = sorted({kind for kind, _ in resources})
        checks.equal("resource types", kinds, [RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST])
        if exe is not None:
            held = f"{exe.name}: a GUI PE32+ importing only {', '.join(imports)}, with"
        else:
            # The object file the linker takes carries the same resources.
            checks.check(manifest in coff, "the COFF object lacks the manifest")
            checks.check(b"\xbd\x04\xef\xfe" in coff, "the COFF object lacks VS_FIXEDFILEINFO")
            held = "Windows resources:"
        if not checks.failures:
            print(f"check-windows-resources.py: {held} {len(resources)} resources, version "
                  "information and manifest as expected")

    return run("check-windows-resources.py", body)


if __name__ == "__main__":
    sys.exit(main())
