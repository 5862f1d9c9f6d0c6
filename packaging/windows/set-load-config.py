#!/usr/bin/env python3
"""Points tln.exe's load-configuration directory at _load_config_used.

Usage: set-load-config.py TLN.EXE NM

GNU ld links the structure (app/loadconfig_windows.cpp) but leaves the
image's load-configuration directory (data directory 10) empty, so Windows'
loader would never read it. This sets that directory to the structure's
address and size, after checking that the bytes there are the structure
with LOAD_LIBRARY_SEARCH_SYSTEM32 in its DependentLoadFlags. NM is the
MinGW-w64 nm that finds the symbol. Running it again changes nothing; strip
keeps the directory.
"""
import struct
import subprocess
import sys

LOAD_CONFIG = 10
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
DEPENDENT_LOAD_FLAGS = 0x4E  # in IMAGE_LOAD_CONFIG_DIRECTORY64


def fail(why):
    print(f"set-load-config: FAIL: {why}", file=sys.stderr)
    sys.exit(1)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    path, nm = sys.argv[1:]
    symbols = subprocess.run([nm, path], check=True, capture_output=True, text=True).stdout
    address = None
    for line in symbols.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == "_load_config_used":
            address = int(parts[0], 16)
    if address is None:
        fail("no _load_config_used in the program")
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x20B:
            fail("not a 64-bit program")
        image_base = struct.unpack_from("<Q", data, optional + 24)[0]
        rva = address - image_base
        sections = struct.unpack_from("<H", data, pe + 6)[0]
        optional_size = struct.unpack_from("<H", data, pe + 20)[0]
        table = optional + optional_size
        offset = None
        for i in range(sections):
            vsize, vaddr, raw_size, raw_at = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            if vaddr <= rva < vaddr + min(vsize, raw_size):
                offset = raw_at + rva - vaddr
        if offset is None:
            fail("_load_config_used lies in no section's file data")
        size = struct.unpack_from("<I", data, offset)[0]
        flags = struct.unpack_from("<H", data, offset + DEPENDENT_LOAD_FLAGS)[0]
        if size < DEPENDENT_LOAD_FLAGS + 2 or not flags & LOAD_LIBRARY_SEARCH_SYSTEM32:
            fail(f"_load_config_used is not the expected structure (size {size}, flags {flags:#x})")
        directory = optional + 112 + 8 * LOAD_CONFIG
        struct.pack_into("<II", data, directory, rva, size)
        f.seek(0)
        f.write(data)


if __name__ == "__main__":
    main()
