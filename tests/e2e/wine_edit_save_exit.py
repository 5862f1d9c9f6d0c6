"""The Windows program, tln.exe, under Wine on a private Xvfb, driven from
the keyboard as edit_save_exit.py drives the Linux one: the window with its
title and size, Ctrl+L opens Windows' own file dialog (Wine's
implementation of it) titled "Load ZST file...", the save state's Windows
path typed into it loads, an edit, Ctrl+S saves (the file then holds the
same bytes as the Linux program saves), and Ctrl+E ends the program with
status 0. Windows' dialog is no Qt widget, so only keys reach it.

usage: wine_edit_save_exit.py TLN_EXE OUTPUT_FOLDER
Wine runs in $WINEPREFIX (default: a prefix in OUTPUT_FOLDER's parent).
"""

import os
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
from edit_save_exit import drive, save_to_edit  # noqa: E402
from xdrive import (MAIN_TITLE, WAIT, DriveError, Tln, die_with_parent, stepper,  # noqa: E402
                    test_main)

# 592 x 288 pixels as designed, shown one and a half times as large.
CLIENT = (888, 432)
# What Wine's trace of its common dialogs says when a program shows
# Windows' file dialog (IFileOpenDialog::Show).
NATIVE_DIALOG_SHOWN = "IFileDialog2_fnShow"
# Wine's first start in a new prefix sets the prefix up: allow for it.
START_WAIT = max(WAIT, 60)


class WineTln(Tln):
    """tln.exe started through wine. Its windows are X windows of the wine
    process itself, so they are found by its process id as on Linux."""

    def __init__(self, display, program, log_path, prefix):
        self.display = display
        self.log_path = Path(log_path)
        # Wine says nothing of its own but what its common dialogs do: the
        # log then shows whether Load opened Windows' file dialog.
        env = display.env(WINEPREFIX=str(prefix), WINEDEBUG="-all,trace+commdlg")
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
    """The path as a Windows user types it: Wine's drive Z: is the Linux
    root, and Windows' dialog reads backslashes."""
    return "Z:" + str(path).replace("/", "\\")


def session(display, program, output):
    prefix = Path(os.environ.get("WINEPREFIX") or output.parent / "wineprefix")
    # The same keys as the Linux program gets, and the same bytes after.
    with save_to_edit("tln-wine-e2e-") as (save, expected):
        with WineTln(display, program, output / "tln.log", prefix) as tln:
            step = stepper()
            main = tln.wait_window(MAIN_TITLE, "the editor window at start", timeout=START_WAIT)
            step("window shown")
            # The X window is the Windows client area: the menu bar, then the
            # 888 x 432 pixels of the controls.
            width, height = window_size(display, main)
            if width != CLIENT[0] or not CLIENT[1] < height <= CLIENT[1] + 40:
                raise DriveError(f"the window is {width} x {height} pixels, not {CLIENT[0]} wide "
                                 f"with {CLIENT[1]} below a menu bar")
            drive(tln, main, save, expected, step, typed=windows_path(save))
    # Qt's own dialog would have loaded the file as well: the dialog that
    # took the path must have been Windows' one, IFileOpenDialog.
    log = (output / "tln.log").read_text(errors="replace")
    if NATIVE_DIALOG_SHOWN not in log:
        raise DriveError(f"Load did not open Windows' own file dialog (no {NATIVE_DIALOG_SHOWN} "
                         f"in {output / 'tln.log'})")


if __name__ == "__main__":
    sys.exit(test_main(session))
