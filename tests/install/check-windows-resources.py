#!/usr/bin/env python3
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
quorvane.manifest (the build's app/resources).

Usage: check-windows-resources.py RESOURCES_DIR GENERATED_DIR [--exe EXE]
"""

import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
VERSION = "2.0.0.0"
# IMAGE_DLLCHARACTERISTICS_: HIGH_ENTROPY_VA, DYNAMIC_BASE (ASLR), NX_COMPAT (DEP).
HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT = 0x0020, 0x0040, 0x0100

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


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def expect(condition, message):
    if not condition:
        fail(message)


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
        expect(len(body) == size, f"resource {kind}/{name} is cut short")
        if size:  # the first entry of every .res is an empty marker
            expect((kind, name) not in resources, f"resource {kind}/{name} appears twice")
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


def check_version(data):
    key, fixed, _, children, _ = read_version_node(data, 0)
    expect(key == "VS_VERSION_INFO", f"the version resource is {key!r}")
    expect(len(fixed) == 52, "the version resource has no VS_FIXEDFILEINFO")
    fields = struct.unpack("<13I", fixed)
    signature, _, file_ms, file_ls, product_ms, product_ls = fields[:6]
    file_os, file_type = fields[8], fields[9]
    expect(signature == 0xFEEF04BD, "VS_FIXEDFILEINFO has the wrong signature")
    expect((file_ms, file_ls) == (0x00020000, 0), f"FILEVERSION is not {VERSION}")
    expect((product_ms, product_ls) == (0, 0), "PRODUCTVERSION is not 0,0,0,0")
    expect(file_os == 0x00040004, f"FILEOS is {file_os:#x}, not VOS_NT_WINDOWS32")
    expect(file_type == 1, f"FILETYPE is {file_type:#x}, not VFT_APP")

    blocks = {child[0]: child for child in children}
    expect(sorted(blocks) == ["StringFileInfo", "VarFileInfo"], f"blocks: {sorted(blocks)}")
    tables = blocks["StringFileInfo"][3]
    expect([t[0] for t in tables] == ["040904E4"], f"string tables: {[t[0] for t in tables]}")
    strings = {s[0]: text(s[1]) for s in tables[0][3]}
    expect(all(s[2] for s in tables[0][3]), "a version string is not stored as text")
    expect(strings == EXPECTED_STRINGS, f"version strings: {strings}")
    variables = blocks["VarFileInfo"][3]
    expect([v[0] for v in variables] == ["Translation"], "VarFileInfo has no Translation")
    translation = struct.unpack("<HH", variables[0][1])
    expect(translation == (0x0409, 1252), f"Translation is {translation}")


def check_icon(resources, ico):
    group = resources.get((RT_GROUP_ICON, "MAINICON"))
    expect(group is not None, "there is no icon group MAINICON")
    expect(struct.unpack_from("<HHH", group) == (0, 1, 1), "MAINICON does not hold one icon")
    width, height, colours, _, planes, bits, size, icon_id = struct.unpack_from(
        "<BBBBHHIH", group, 6
    )
    expect((width, height, colours, planes, bits) == (32, 32, 16, 1, 4), "MAINICON's entry")
    (offset,) = struct.unpack_from("<I", ico, 18)
    image = ico[offset:]
    expect(size == len(image), "MAINICON's entry has the wrong size")
    expect(resources.get((RT_ICON, icon_id)) == image, "the icon is not quorvane.ico's image")


def check_manifest(text_bytes):
    root = ET.fromstring(text_bytes)
    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3"}
    # https://learn.microsoft.com/en-us/windows/win32/sbscs/assembly-versions: four fields,
    # major.minor.build.revision, each of 16 bits.
    identity = root.find("v1:assemblyIdentity", ns)
    expect(identity is not None, "the manifest names no assembly of its own")
    version = identity.get("version", "")
    expect(re.fullmatch(r"\d+\.\d+\.\d+\.\d+", version)
           and all(int(field) <= 65535 for field in version.split(".")),
           f"the manifest's assembly version {version!r} is not four fields of 16 bits")
    expect(identity.attrib == {"type": "win32", "name": "org.quorvane.Quorvane",
                               "version": VERSION, "processorArchitecture": "*"},
           f"the manifest's assembly identity is {identity.attrib}")
    level = root.find(".//v3:requestedExecutionLevel", ns)
    expect(level is not None, "the manifest requests no execution level")
    expect(level.attrib == {"level": "asInvoker", "uiAccess": "false"}, f"{level.attrib}")
    controls = root.find("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
    expect(controls is not None, "the manifest depends on no assembly")
    expect(
        controls.attrib
        == {
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        },
        f"the Common-Controls dependency is {controls.attrib}",
    )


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
    run = subprocess.run(command, capture_output=True, text=True)
    expect(run.returncode == 0, f"windres -O {form} failed:\n{run.stderr}")
    return output.read_bytes()


def exe_resources(exe):
    """The resources linked into exe as {(type, name): bytes}, read with wrestool."""
    listing = subprocess.run(["wrestool", "-l", str(exe)], capture_output=True, text=True)
    expect(listing.returncode == 0, f"wrestool -l failed:\n{listing.stderr}")
    resources = {}
    for line in listing.stdout.splitlines():
        found = re.match(r"--type=(\S+) --name=(\S+)", line)
        expect(found is not None, f"wrestool listed {line!r}")
        kind, name = (found[i].strip("'") for i in (1, 2))
        body = subprocess.run(
            ["wrestool", "-x", "--raw", f"--type={kind}", f"--name={name}", str(exe)],
            capture_output=True,
        )
        expect(body.returncode == 0, f"wrestool -x --type={kind} --name={name} failed")
        key = (int(kind) if kind.isdigit() else kind, int(name) if name.isdigit() else name)
        expect(key not in resources, f"resource {key} appears twice")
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


def check_exe_file(exe):
    dump = subprocess.run(
        ["x86_64-w64-mingw32-objdump", "-p", str(exe)], capture_output=True, text=True
    )
    expect(dump.returncode == 0, f"objdump -p failed:\n{dump.stderr}")
    expect(re.search(r"^Magic\s+020b\s+\(PE32\+\)", dump.stdout, re.M), "not a PE32+ file")
    expect(
        re.search(r"^Subsystem\s+00000002\s+\(Windows GUI\)", dump.stdout, re.M),
        "not a program of the Windows GUI subsystem",
    )
    found = re.search(r"^DllCharacteristics\s+([0-9a-fA-F]+)", dump.stdout, re.M)
    expect(found is not None, "the PE header shows no DllCharacteristics")
    flags = int(found[1], 16)
    for bit, name in ((HIGH_ENTROPY_VA, "high-entropy ASLR"), (DYNAMIC_BASE, "ASLR"),
                      (NX_COMPAT, "DEP")):
        expect(flags & bit, f"the program is linked without {name} (DllCharacteristics {flags:#x})")
    imports = re.findall(r"^\s*DLL Name: (\S+)", dump.stdout, re.M)
    expect(imports, "the program imports no DLL at all")
    for dll in imports:
        expect(
            dll.lower() in WINDOWS_10_DLLS | WINDOWS_10_API_SETS,
            f"{dll} is not a DLL of a plain Windows 10: the program would need it beside it",
        )
    return imports


def main():
    arguments = sys.argv[1:]
    exe = None
    if len(arguments) == 4 and arguments[2] == "--exe":
        exe = Path(arguments[3])
        arguments = arguments[:2]
    expect(len(arguments) == 2,
           "usage: check-windows-resources.py RESOURCES_DIR GENERATED_DIR [--exe EXE]")
    resources_dir, generated_dir = (Path(a).resolve() for a in arguments)
    manifest = (generated_dir / "quorvane.manifest").read_bytes()
    check_manifest(manifest)
    with tempfile.TemporaryDirectory() as work:
        res = windres(resources_dir, generated_dir, Path(work) / "quorvane.res", "res")
        coff = windres(resources_dir, generated_dir, Path(work) / "quorvane.o", "coff")

    for needle in (VERSION, "Quorvane", "The Quorvane developers"):
        expect(needle.encode("utf-16-le") in res, f'no UTF-16LE "{needle}" in the .res')
    resources = read_res(res)
    if exe is not None:
        imports = check_exe_file(exe)
        linked = exe_resources(exe)
        expect(sorted(linked, key=str) == sorted(resources, key=str),
               f"the program's resources {sorted(linked, key=str)} are not the script's")
        resources = linked
    expect((RT_VERSION, 1) in resources, "there is no version resource 1")
    check_version(resources[(RT_VERSION, 1)])
    check_icon(resources, (resources_dir / "quorvane.ico").read_bytes())
    expect(resources.get((RT_MANIFEST, 1)) == manifest, "resource 1 of type 24 is not the manifest")
    kinds = sorted({kind for kind, _ in resources})
    expect(kinds == [RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST], f"resource types: {kinds}")
    if exe is not None:
        print(f"{exe.name}: a GUI PE32+ importing only {', '.join(imports)}, with "
              f"{len(resources)} resources, version information and manifest as expected")
        return
    # The object file the linker takes carries the same resources.
    expect(manifest in coff, "the COFF object lacks the manifest")
    expect(b"\xbd\x04\xef\xfe" in coff, "the COFF object lacks VS_FIXEDFILEINFO")
    print(f"Windows resources: {len(resources)} resources, version information and manifest as expected")


if __name__ == "__main__":
    main()
