#!/usr/bin/env python3
"""Reads tln.exe back as Windows reads it, and checks what it carries.

Usage: check-exe.py manifest|icon|imports TLN.EXE

  manifest  the RT_MANIFEST resource (24) with the id 1 declares Windows 10
            and 11 as supported, runs the program as the user who starts it
            (asInvoker), and leaves DPI awareness to Qt (no dpiAware or
            dpiAwareness element);
  icon      the first icon group (the one Explorer shows) holds the three
            classic images (32 x 32 in 1 bit, 32 x 32 and 16 x 16 in 4 bits)
            and RGBA (32-bit) images of 16, 24, 32, 48, 64, 128 and 256
            pixels, each as big as its entry says;
  imports   every DLL in the ordinary import table is a Known DLL or an API
            set (which Windows never looks for beside the program), or the
            load configuration's DependentLoadFlags hold
            LOAD_LIBRARY_SEARCH_SYSTEM32, so that the DLLs come from the
            system folder only; and there are no delay-loaded imports that
            would bypass it.

Runs on the build machine, on the cross-built file.
"""
import struct
import sys

RT_ICON = 3
RT_GROUP_ICON = 14
RT_MANIFEST = 24
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800

# Windows 10's and 11's Known DLLs (HKLM\SYSTEM\CurrentControlSet\Control\
# Session Manager\KnownDLLs, with kernel32's and ntdll's own), which the
# loader takes from the system folder whatever the search order.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll",
    "difxapi.dll", "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll",
    "kernel32.dll", "kernelbase.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll",
    "nsi.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "wldap32.dll", "ws2_32.dll",
}

# The classic images: (width, bits per pixel); and the RGBA sizes.
CLASSIC_ICONS = [(32, 1), (32, 4), (16, 4)]
RGBA_SIZES = [16, 24, 32, 48, 64, 128, 256]


def fail(why):
    print(f"check-exe: FAIL: {why}", file=sys.stderr)
    sys.exit(1)


class Image:
    """A PE image: its sections and data directories, read from the file."""

    def __init__(self, data):
        if data[:2] != b"MZ":
            fail("not a Windows program (no MZ header)")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            fail("not a Windows program (no PE header)")
        self.data = data
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        self.directories = optional + (112 if magic == 0x20B else 96)
        table = optional + optional_size
        self.sections = [struct.unpack_from("<IIII", data, table + 40 * i + 8)
                         for i in range(sections)]

    def directory(self, index):
        return struct.unpack_from("<II", self.data, self.directories + 8 * index)

    def at(self, rva):
        """The file offset of an address, or None."""
        for vsize, vaddr, raw_size, raw_at in self.sections:
            if vaddr <= rva < vaddr + min(max(vsize, 1), raw_size):
                return raw_at + rva - vaddr
        return None

    def string(self, rva):
        offset = self.at(rva)
        end = self.data.index(b"\0", offset)
        return self.data[offset:end].decode("ascii")


def resources(data):
    """The resource section: its bytes and the address it is loaded at."""
    image = Image(data)
    rva, size = image.directory(2)
    if rva == 0 or size == 0:
        fail("the program has no resources")
    for vsize, vaddr, raw_size, raw_at in image.sections:
        if vaddr <= rva < vaddr + max(vsize, raw_size):
            return data[raw_at:raw_at + raw_size], vaddr, rva - vaddr
    fail("the resource directory lies in no section")


def entries(section, at):
    """A resource directory's entries: (id or name, is a directory, offset)."""
    named, numbered = struct.unpack_from("<HH", section, at + 12)
    for i in range(named + numbered):
        name, target = struct.unpack_from("<II", section, at + 16 + 8 * i)
        key = None if name & 0x80000000 else name
        yield key, bool(target & 0x80000000), target & 0x7FFFFFFF


def resource(section, base, root, type_id, name_id=None):
    """The data of the first resource of a type (with that id, if given)."""
    for found_type, is_dir, at in entries(section, root):
        if found_type != type_id or not is_dir:
            continue
        for found_name, is_dir2, at2 in entries(section, at):
            if (name_id is not None and found_name != name_id) or not is_dir2:
                continue
            for _, _, leaf in entries(section, at2):
                rva, size = struct.unpack_from("<II", section, leaf)
                return section[rva - base:rva - base + size]
    return None


def check_manifest(data):
    found = resource(*resources(data), RT_MANIFEST, 1)
    if found is None:
        fail("no RT_MANIFEST resource with the id 1")
    text = found.decode("utf-8")
    problems = []
    if WINDOWS_10_AND_11 not in text or "supportedOS" not in text:
        problems.append("Windows 10 and 11 are not declared as supported")
    if 'requestedExecutionLevel level="asInvoker"' not in text:
        problems.append("the execution level is not asInvoker")
    if "dpiAware" in text.replace("DPI awareness", ""):
        problems.append("the manifest sets DPI awareness, which makes Qt's own call fail")
    if problems:
        print(text, file=sys.stderr)
    return problems


def check_icon(data):
    section, base, root = resources(data)
    group = resource(section, base, root, RT_GROUP_ICON)
    if group is None:
        return ["no icon group"]
    count = struct.unpack_from("<H", group, 4)[0]
    problems = []
    found = []
    for i in range(count):
        width, height, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        width, height = width or 256, height or 256
        image = resource(section, base, root, RT_ICON, icon_id)
        if image is None or len(image) != size:
            problems.append(f"icon image {icon_id} ({width} x {height}) is missing or not {size} bytes")
            continue
        if image[:8] == b"\x89PNG\r\n\x1a\n":
            # A PNG image: its own header says its size and colour type.
            w, h, depth, colour = struct.unpack_from(">IIBB", image, 16)
            if (w, h) != (width, height) or (depth, colour) != (8, 6):
                problems.append(f"icon image {icon_id} is a PNG of {w} x {h}, not RGBA {width} x {height}")
            found.append((width, 32))
        else:
            w, h2, _, dib_bits = struct.unpack_from("<IiHH", image, 4)
            if (w, h2) != (width, 2 * height) or dib_bits != bits:
                problems.append(f"icon image {icon_id} holds {w} x {h2 // 2} in {dib_bits} bits, "
                                f"not {width} x {height} in {bits}")
            found.append((width, dib_bits))
    wanted = CLASSIC_ICONS + [(size, 32) for size in RGBA_SIZES]
    for size, bits in wanted:
        if (size, bits) not in found:
            problems.append(f"no {size} x {size} image in {bits} bits")
    return problems


def check_imports(data):
    image = Image(data)
    problems = []
    rva, _ = image.directory(1)
    outside = []
    at = image.at(rva) if rva else None
    while at is not None:
        name_rva = struct.unpack_from("<I", data, at + 12)[0]
        if name_rva == 0:
            break
        name = image.string(name_rva).lower()
        if name not in KNOWN_DLLS and not name.startswith(("api-ms-win-", "ext-ms-win-")):
            outside.append(name)
        at += 20
    if image.directory(13)[0] != 0:
        problems.append("the program has delay-loaded imports")
    flags = 0
    config_rva, config_size = image.directory(10)
    if config_rva:
        offset = image.at(config_rva)
        size = struct.unpack_from("<I", data, offset)[0]
        if size != config_size:
            problems.append(f"the load configuration says it is {size} bytes, its directory {config_size}")
        if size >= 0x50:
            flags = struct.unpack_from("<H", data, offset + 0x4E)[0]
    if outside and not flags & LOAD_LIBRARY_SEARCH_SYSTEM32:
        problems.append("these imports are no Known DLLs and the dependent-load flags do not hold "
                        "LOAD_LIBRARY_SEARCH_SYSTEM32, so Windows looks for them beside the "
                        "program first: " + ", ".join(sorted(outside)))
    return problems


CHECKS = {"manifest": check_manifest, "icon": check_icon, "imports": check_imports}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in CHECKS:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    with open(sys.argv[2], "rb") as f:
        data = f.read()
    problems = CHECKS[sys.argv[1]](data)
    for p in problems:
        print(f"check-exe: FAIL: {p}", file=sys.stderr)
    if problems:
        sys.exit(1)
    print(f"check-exe {sys.argv[1]}: ok")


if __name__ == "__main__":
    main()
