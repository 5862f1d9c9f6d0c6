#!/usr/bin/env python3
"""Time to the first painted window and peak memory of tln, next to two Qt
references built in the same tree, run in turn.

Usage:
  bench/startup/measure.py --xvfb [--rounds N] [--settle MS] [--raw] [BUILD_DIR]
  bench/startup/measure.py [--rounds N] [--settle MS] [--raw] [BUILD_DIR]

BUILD_DIR (default: build) is a tree configured with TLN_BUILD_BENCH not OFF and
built. --xvfb runs the measurement on a private Xvfb through scripts/xvfb.py,
the one way the project starts one: 1280x1024x24, and -noreset, since an
Xvfb that resets when its last client leaves refuses connections for a
moment, which would fail the next start. Without --xvfb it runs on $DISPLAY.
Defaults: 15 rounds, 500 ms settling time. --raw also prints
every run's first paint ms / CPU ms / VmHWM MiB.

The programs, each round in this order:
  bare   bench/startup/tln_empty_window  an empty QMainWindow, no child, no text
  floor  bench/startup/tln_floor_window  a central widget, one label, a menu bar
  tln    app/tln                         the editor
One unmeasured run of each warms the file cache first.

Every run is started by bench/startup/tln_first_paint, which times from just
before it starts the program to the first frame the program draws into its
mapped and exposed window, as the X server's Damage extension reports it:
nothing is polled and the program carries no hook. It also reads the time
the program had spent on a CPU by then (all its live threads' schedstat), a
figure that moves less than the clock when other work shares the machine, and
its peak resident memory (VmHWM) once the window has been up for the settling
time.

The whole measurement runs inside one D-Bus session (dbus-run-session), so no
program pays for dbus-launch on start.

Reported: the median of each figure, and the median over rounds of the ratio
between two programs in the same round; the last line compares tln with the
goal of at most 1.10x the floor window on first paint and on memory (a
report, never a failure). On a busy machine first paint varies by tens of
per cent from run to run: use more rounds there. Exit status 77: no X display, no
Damage extension, no Xvfb or no dbus-run-session, so nothing was measured.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

SKIP = 77
INSIDE_BUS = "TLN_MEASURE_BUS"
PROGRAMS = [
    ("bare", "bench/startup/tln_empty_window"),
    ("floor", "bench/startup/tln_floor_window"),
    ("tln", "app/tln"),
]
XVFB_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../scripts/xvfb.py")


def skip(reason):
    print(f"measure.py: SKIP: {reason}")
    sys.exit(SKIP)


def reexec(prefix, argv, env):
    """Runs this script again under prefix and ends with its exit status."""
    tool = shutil.which(prefix[0])
    if not tool:
        skip(f"{prefix[0]} is not installed")
    command = [tool] + prefix[1:] + [sys.executable, os.path.abspath(__file__)] + argv
    sys.exit(subprocess.run(command, env=env).returncode)


def one_run(launcher, program, settle):
    """Returns (first paint ms, VmHWM KiB, CPU ms) of one start of program."""
    for _ in range(3):
        r = subprocess.run([launcher, str(settle), program], capture_output=True, text=True)
        if r.returncode == 0:
            paint, peak, cpu = r.stdout.split()
            return float(paint), int(peak), float(cpu)
        if r.returncode == SKIP:
            skip(r.stderr.strip())
        if r.returncode != 2:  # 2: the window was mapped before it was watched
            break
    raise SystemExit(f"measure.py: {program}: {r.stderr.strip() or r.returncode}")


def ratio(rows, a, b, column):
    return statistics.median(x[column] / y[column] for x, y in zip(rows[a], rows[b]))


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build", help="build tree (default: build)")
    parser.add_argument("--rounds", type=int, default=15, help="measured rounds (default: 15)")
    parser.add_argument("--settle", type=int, default=500,
                        help="ms the window stays up before VmHWM is read (default: 500)")
    parser.add_argument("--xvfb", action="store_true",
                        help="run on a private Xvfb (scripts/xvfb.py, with -noreset)")
    parser.add_argument("--raw", action="store_true", help="also print every run's figures")
    args = parser.parse_args()

    env = dict(os.environ)
    if args.xvfb:
        argv = [a for a in sys.argv[1:] if a != "--xvfb"]
        if not shutil.which("Xvfb"):
            skip("Xvfb is not installed")
        reexec([sys.executable, os.path.normpath(XVFB_TOOL), "--"], argv, env)
    if not os.environ.get("DISPLAY"):
        skip("no DISPLAY; pass --xvfb")
    if os.environ.get(INSIDE_BUS) != "1" or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        env[INSIDE_BUS] = "1"
        reexec(["dbus-run-session", "--"], sys.argv[1:], env)

    build = os.path.abspath(args.build)
    launcher = os.path.join(build, "bench/startup/tln_first_paint")
    programs = [(name, os.path.join(build, path)) for name, path in PROGRAMS]
    for path in [launcher] + [p for _, p in programs]:
        if not os.access(path, os.X_OK):
            raise SystemExit(f"measure.py: {path} is missing; build with TLN_BUILD_BENCH not OFF")
    os.environ["QT_QPA_PLATFORM"] = "xcb"

    for _, program in programs:
        one_run(launcher, program, args.settle)
    rows = {name: [] for name, _ in programs}
    for _ in range(args.rounds):
        for name, program in programs:
            rows[name].append(one_run(launcher, program, args.settle))

    names = [name for name, _ in programs]
    if args.raw:
        for name in names:
            print(f"{name:6} " + " ".join(f"{p:.1f}/{c:.1f}/{m / 1024:.1f}" for p, m, c in rows[name]))
    print(f"{args.rounds} rounds, in turn: {', '.join(names)}; VmHWM after {args.settle} ms; "
          "medians, and ratios as medians of per-round ratios")
    print(f"{'':6} {'first paint':>11} {'VmHWM':>7} {'CPU':>6}   "
          f"{'vs floor: paint':>15} {'mem':>5} {'CPU':>5}   {'vs bare: paint':>14} {'mem':>5} {'CPU':>5}")
    print(f"{'':6} {'ms':>11} {'MiB':>7} {'ms':>6}")
    for name in names:
        paint, peak, cpu = (statistics.median(r[i] for r in rows[name]) for i in range(3))
        vs_floor = [ratio(rows, name, "floor", i) for i in (0, 1, 2)]
        vs_bare = [ratio(rows, name, "bare", i) for i in (0, 1, 2)]
        print(f"{name:6} {paint:11.1f} {peak / 1024:7.1f} {cpu:6.1f}   "
              f"{vs_floor[0]:15.2f} {vs_floor[1]:5.2f} {vs_floor[2]:5.2f}   "
              f"{vs_bare[0]:14.2f} {vs_bare[1]:5.2f} {vs_bare[2]:5.2f}")
    paint_ok = ratio(rows, "tln", "floor", 0) <= 1.10
    mem_ok = ratio(rows, "tln", "floor", 1) <= 1.10
    print("goal, tln at most 1.10x the floor window: "
          f"first paint {'met' if paint_ok else 'NOT met'}, "
          f"memory {'met' if mem_ok else 'NOT met'}")


if __name__ == "__main__":
    main()
