#!/usr/bin/env python3
"""Start-up time to a visible window and peak memory of tln, next to an empty
Qt main window, measured in the same run, turn about.

Usage: measure.py <tln> <empty_window> [runs]

Needs DISPLAY; on Xvfb start the server with -noreset, or it may refuse
connections for a moment each time its last client leaves.

Each run starts the program, polls the X server until its window is mapped
and viewable, and then reads the process's peak resident memory (VmHWM) once
the window has been up for half a second.
"""
import os
import statistics
import subprocess
import sys
import time


def visible(title):
    r = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True)
    return r.returncode == 0 and "IsViewable" in r.stdout


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def one_run(program, title):
    start = time.monotonic()
    proc = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not visible(title):
            if proc.poll() is not None or time.monotonic() - start > 20:
                raise SystemExit(f"{program} showed no window titled {title!r}")
            time.sleep(0.002)
        elapsed = time.monotonic() - start
        time.sleep(0.5)
        return elapsed, peak_kib(proc.pid)
    finally:
        proc.kill()
        proc.wait()


def main():
    tln, empty = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    if not os.environ.get("DISPLAY"):
        raise SystemExit("measure.py: no DISPLAY")
    one_run(tln, "Tillvane ZST Editor")  # warm the file cache
    one_run(empty, "Empty Qt Window")
    rows = {"tln": [], "empty": []}
    for _ in range(runs):
        rows["tln"].append(one_run(tln, "Tillvane ZST Editor"))
        rows["empty"].append(one_run(empty, "Empty Qt Window"))
    med = {k: (statistics.median(t for t, _ in v), statistics.median(m for _, m in v))
           for k, v in rows.items()}
    print(f"runs: {runs} each, alternating")
    for k in ("tln", "empty"):
        print(f"{k:6} start-up to visible window {med[k][0] * 1000:7.1f} ms   peak memory {med[k][1] / 1024:6.1f} MiB")
    print(f"ratio  start-up {med['tln'][0] / med['empty'][0]:.2f}   peak memory {med['tln'][1] / med['empty'][1]:.2f}")


if __name__ == "__main__":
    main()
