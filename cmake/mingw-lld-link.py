#!/usr/bin/env python3
"""Links a MinGW-w64 program with lld instead of GNU ld.

    mingw-lld-link.py LD.LLD G++ ARG...

Debian's MinGW g++ always calls its own GNU ld (it is built with
--with-ld, so -fuse-ld=lld is ignored), and GNU ld takes many seconds for
each program linked against a static Qt. lld links the same objects in a
fraction of that. This asks g++ what it would run (-###), and runs that
same command with ld.lld in the MinGW mode (-m i386pep, which g++ passes
already) in place of collect2, leaving out the LTO plugin options that
only GNU ld reads: we build without LTO.
"""

import shlex
import subprocess
import sys


def main() -> int:
    lld, gxx, *args = sys.argv[1:]
    shown = subprocess.run([gxx, "-###", *args], stderr=subprocess.PIPE, text=True, check=True)
    lines = [l for l in shown.stderr.splitlines() if l.startswith(" ") and "/collect2" in l.split()[0]]
    if len(lines) != 1:
        print(f"mingw-lld-link: cannot find the link step in:\n{shown.stderr}", file=sys.stderr)
        return 1
    argv = shlex.split(lines[0])
    command = [lld]
    skip = False
    for a in argv[1:]:
        if skip:
            skip = False
        elif a == "-plugin":
            skip = True
        elif not a.startswith("-plugin-opt"):
            command.append(a)
    return subprocess.run(command).returncode


if __name__ == "__main__":
    sys.exit(main())
