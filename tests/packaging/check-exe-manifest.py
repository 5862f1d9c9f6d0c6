#!/usr/bin/env python3
"""Checks that tln.exe carries its application manifest.

Usage: check-exe-manifest.py TLN.EXE

Reads the program's resources as Windows does when it starts the program:
the RT_MANIFEST resource (24) with the id 1. The manifest must declare
Windows 10 and 11 as supported, run the program as the user who starts it
(asInvoker), and leave DPI awareness to Qt (no dpiAware or dpiAwareness
element). Runs on the build machine, on the cross-built file.
"""
import struct
import sys

RT_MANIFEST = 24
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def fail(why):
    print(f"check-exe-manifest: FAIL: {why}", file=sys.stderr)
    sys.exit(1)


def resources(data):
    """The resource section: its bytes and the address it is loaded at."""
    if data[:2] != b"MZ":
        fail("not a Windows program (no MZ header)")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail("not a Windows program (no PE header)")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rva, size = struct.unpack_from("<II", data, directories + 2 * 8)
    if rva == 0 or size == 0:
        fail("the program has no resources")
    table = optional + optional_size
    for i in range(sections):
        at = table + 40 * i
        vsize, vaddr, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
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


def manifest(path):
    with open(path, "rb") as f:
        data = f.read()
    section, base, root = resources(data)
    for type_id, is_dir, at in entries(section, root):
        if type_id != RT_MANIFEST or not is_dir:
            continue
        for name_id, is_dir2, at2 in entries(section, at):
            if name_id != 1 or not is_dir2:
                continue
            for _, _, leaf in entries(section, at2):
                rva, size = struct.unpack_from("<II", section, leaf)
                return section[rva - base:rva - base + size].decode("utf-8")
    fail("no RT_MANIFEST resource with the id 1")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    text = manifest(sys.argv[1])
    problems = []
    if WINDOWS_10_AND_11 not in text or "supportedOS" not in text:
        problems.append("Windows 10 and 11 are not declared as supported")
    if 'requestedExecutionLevel level="asInvoker"' not in text:
        problems.append("the execution level is not asInvoker")
    if "dpiAware" in text.replace("DPI awareness", ""):
        problems.append("the manifest sets DPI awareness, which makes Qt's own call fail")
    for p in problems:
        print(f"check-exe-manifest: FAIL: {p}", file=sys.stderr)
    if problems:
        print(text, file=sys.stderr)
        sys.exit(1)
    print("check-exe-manifest: ok")


if __name__ == "__main__":
    main()
