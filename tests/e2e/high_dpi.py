"""The window at twice the size: run with QT_SCALE_FACTOR=1 and =2, with the
same save state loaded, it must be exactly twice as wide and high, and the
larger picture, halved, must show everything the smaller one shows in the
same places: no caption cut off or wrapped out of sight, no box moved.

usage: high_dpi.py TLN_PROGRAM OUTPUT_FOLDER
"""

import sys
import tempfile
from pathlib import Path

# The helpers beside this file, without leaving compiled copies in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
from savestate import PLAUSIBLE, state_with  # noqa: E402
from xdrive import MAIN_TITLE, DriveError, Tln, open_state, test_main  # noqa: E402

# Darker than this is ink (text, lines, edges); the background is near 240.
INK = 170
# Text drawn at twice the size lands up to a pixel or so away from where the
# small text stands once halved.
REACH = 2
# A few pixels of the picture's shading may fall either side of INK; a lost
# word is a hundred or more.
STRAY = 24


def ink(image):
    return {(x, y) for y in range(image.height) for x in range(image.width)
            if image.grey(x, y) < INK}


def unmatched(ink, other):
    """Ink with no ink of the other picture within REACH."""
    near = [(dx, dy) for dx in range(-REACH, REACH + 1) for dy in range(-REACH, REACH + 1)]
    return sorted((x, y) for (x, y) in ink
                  if not any((x + dx, y + dy) in other for dx, dy in near))


def where(points):
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return f"{len(points)} pixels within x {min(xs)}..{max(xs)}, y {min(ys)}..{max(ys)}"


def shown_at(display, program, output, save, scale):
    with Tln(display, program, output / f"tln-x{scale}.log", QT_SCALE_FACTOR=str(scale)) as tln:
        main = tln.wait_window(MAIN_TITLE, f"the editor window at scale {scale}")
        open_state(tln, main, save)
        display.save_png(output / f"window-x{scale}.png", main)
        return display.capture(main)


def compare(display, program, output):
    with tempfile.TemporaryDirectory(prefix="tln-hidpi-") as folder:
        save = Path(folder) / "farm.zst"
        save.write_bytes(state_with(PLAUSIBLE))
        small = shown_at(display, program, output, save, 1)
        large = shown_at(display, program, output, save, 2)

    print(f"window at scale 1: {small.width} x {small.height}; "
          f"at scale 2: {large.width} x {large.height}")
    # 592 pixels as designed, shown one and a half times as large.
    if small.width != 888:
        raise DriveError(f"the window is {small.width} pixels wide at scale 1, not 888")
    # No window manager: the X window is the menu bar and the client area only.
    if (large.width, large.height) != (2 * small.width, 2 * small.height):
        raise DriveError(f"at scale 2 the window is {large.width} x {large.height}, "
                         f"not twice {small.width} x {small.height}")

    halved = large.halved()
    small_ink, large_ink = ink(small), ink(halved)
    lost = unmatched(small_ink, large_ink)
    if len(lost) > STRAY:
        raise DriveError(f"at scale 2 something shown at scale 1 is missing or moved: "
                         f"{where(lost)} of window-x1.png (see window-x2.png)")
    extra = unmatched(large_ink, small_ink)
    if len(extra) > STRAY:
        raise DriveError(f"at scale 2 something is drawn that scale 1 does not show: "
                         f"{where(extra)} of window-x2.png halved")


if __name__ == "__main__":
    sys.exit(test_main(compare))
