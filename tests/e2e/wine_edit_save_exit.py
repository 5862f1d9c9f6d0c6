"""The Windows program, tln.exe, under Wine on a private Xvfb, driven from
the keyboard as edit_save_exit.py drives the Linux one: the window with its
title and size, Ctrl+L opens "Load ZST file...", a load, an edit, Ctrl+S
saves (the file then holds the same bytes as the Linux program saves), and
Ctrl+E ends the program with status 0.

usage: wine_edit_save_exit.py TLN_EXE OUTPUT_FOLDER
Wine runs in $WINEPREFIX (default: a prefix in OUTPUT_FOLDER's parent).
"""

import os
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
from edit_save_exit import LOADED, SAVED  # noqa: E402
from savestate import MAXED_MONEY, STATE_SIZE, state_with  # noqa: E402
from xdrive import (BOX_TITLE, MAIN_TITLE, WAIT, DriveError, Tln, check_file,  # noqa: E402
                    die_with_parent, open_state, say_goodbye, stepper, test_main)

CLIENT = (592, 288)
# Wine's first start in a new prefix sets the prefix up: allow for it.
START_WAIT = max(WAIT, 60)


class WineTln(Tln):
    """tln.exe started through wine. Its windows are X windows of the wine
    process itself, so they are found by its process id as on Linux."""

    def __init__(self, display, program, log_path, prefix):
        self.display = display
        self.log_path = Path(log_path)
        env = display.env(WINEPREFIX=str(prefix), WINEDEBUG="-all")
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(["wine", str(program)], env=env,
                                         stdout=log, stderr=subprocess.STDOUT,
                                         stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)

    def windows(self, title):
        # Wine names every top-level window after the program when Qt gives
        # it no title: the file name completer's list too, which may still
        # be mapped for a moment after the dialog closed. Such pop-ups are
        # override-redirect windows; a message box never is.
        return [w for w in super().windows(title) if self._managed(w)]

    def _managed(self, window):
        done = self.display.run("xwininfo", "-id", str(window), check=False)
        if done.returncode != 0:
            return False  # gone since it was found
        return b"Override Redirect State: no" in done.stdout

    def __exit__(self, kind, error, trace):
        if kind is not None:
            # Wine paints a new window a moment after it is mapped: let the
            # picture of the failure show what the program showed.
            time.sleep(1)
        super().__exit__(kind, error, trace)


def window_size(display, window):
    done = display.xdotool("getwindowgeometry", "--shell", str(window))
    values = dict(line.split("=", 1) for line in done.stdout.decode().split())
    return int(values["WIDTH"]), int(values["HEIGHT"])


def windows_path(path):
    # Wine's drive Z: is the Linux root; Qt takes / as well as \.
    return "Z:" + str(path)


def session(display, program, output):
    prefix = Path(os.environ.get("WINEPREFIX") or output.parent / "wineprefix")
    background = random.Random(76645).randbytes(STATE_SIZE)
    step = stepper()
    with tempfile.TemporaryDirectory(prefix="tln-wine-e2e-") as name:
        folder = Path(name)
        save = folder / "Farm save.zst"
        save.write_bytes(state_with(LOADED, background))
        # What the Linux program saves from the same keys (edit_save_exit.py).
        expected = state_with(SAVED, background, MAXED_MONEY)

        with WineTln(display, program, output / "tln.log", prefix) as tln:
            main = tln.wait_window(MAIN_TITLE, "the editor window at start", timeout=START_WAIT)
            step("window shown")
            # The X window is the Windows client area: the menu bar, then the
            # 592 x 288 pixels of the controls.
            width, height = window_size(display, main)
            if width != CLIENT[0] or not CLIENT[1] < height <= CLIENT[1] + 40:
                raise DriveError(f"the window is {width} x {height} pixels, not {CLIENT[0]} wide "
                                 f"with {CLIENT[1]} below a menu bar")

            open_state(tln, main, windows_path(save))
            step("file loaded")
            tln.keys(main, "Tab", "Tab", "ctrl+a")
            tln.type(main, "1234")
            tln.keys(main, *["Tab"] * 12, "space")
            tln.keys(main, "ctrl+s")
            saved = tln.wait_window(BOX_TITLE, "the \"Saved!\" box after Ctrl+S")
            step("saved")
            check_file(save, expected, "after Ctrl+S")
            tln.keys(saved, "Return")
            tln.wait_closed(saved, BOX_TITLE, "Return was pressed in the \"Saved!\" box")

            tln.keys(main, "ctrl+e")
            bye = tln.wait_window(BOX_TITLE, "the goodbye box after Ctrl+E")
            say_goodbye(tln, bye, step)

        left = sorted(p.name for p in folder.iterdir())
        if left != [save.name]:
            raise DriveError(f"the save's folder holds {left}, not only {save.name!r}")


if __name__ == "__main__":
    sys.exit(test_main(session))
