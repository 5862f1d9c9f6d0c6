"""The command keys while the File menu is open, in the real program: Ctrl+L,
Ctrl+S and Ctrl+E pressed in the menu opened by Alt+F (and Ctrl+S in the menu
opened by the mouse) close the menu and run the command as from a box: the
dialog takes the typed file name, the saved file holds the edits, and the
program says goodbye and ends.

usage: menu_keys.py TLN_PROGRAM OUTPUT_FOLDER
"""

import random
import sys
import tempfile
import time
from pathlib import Path

# The helpers beside this file, without leaving compiled copies in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
from savestate import STATE_SIZE, STORED, state_with  # noqa: E402
from xdrive import (BOX_TITLE, DIALOG_TITLE, MAIN_TITLE, POLL, WAIT, DriveError,  # noqa: E402
                    Tln, check_file, open_state, say_goodbye, stepper, test_main)

# Where the File item is on the menu bar, from the window's top-left corner.
FILE_ITEM = (16, 10)


def visible_windows(tln):
    """Ids of all of this program's visible windows, whatever their titles."""
    done = tln.display.xdotool("search", "--all", "--onlyvisible", "--pid", str(tln.proc.pid),
                               "--name", "", check=False)
    return {int(w) for w in done.stdout.split()}


def open_file_menu(tln, main, how):
    """Opens the File menu and returns its window (a popup: it carries the
    program's name as its title, like the message boxes)."""
    others = visible_windows(tln) - {main}
    if how == "alt+f":
        tln.keys(main, "alt+f")
    else:
        tln.focus(main)
        tln.display.xdotool("mousemove", "--window", str(main), *map(str, FILE_ITEM), "click", "1")
    deadline = time.monotonic() + WAIT
    while True:
        new = visible_windows(tln) - others - {main}
        if new:
            return new.pop()
        if time.monotonic() > deadline:
            raise DriveError(f"the File menu did not open within {WAIT:.0f} s of {how}")
        time.sleep(POLL)


def key_in_menu(tln, main, how, key):
    """Presses key in the open File menu, which holds the keyboard: no window
    is focused first. Returns the menu's window."""
    menu = open_file_menu(tln, main, how)
    tln.display.xdotool("key", key)
    return menu


def wait_box(tln, menu, what):
    """The message box that follows a command, told from the menu's popup."""
    deadline = time.monotonic() + WAIT
    while True:
        boxes = [w for w in tln.windows(BOX_TITLE) if w != menu]
        if boxes:
            return boxes[0]
        if time.monotonic() > deadline:
            raise DriveError(f"no message box ({what}) within {WAIT:.0f} s")
        time.sleep(POLL)


def check_closed(tln, menu, what):
    if menu in visible_windows(tln):
        raise DriveError(f"the File menu was still open at {what}")


def save_in_menu(tln, main, how, save, expected, step):
    menu = key_in_menu(tln, main, how, "ctrl+s")
    saved = wait_box(tln, menu, f"\"Saved!\" after Ctrl+S in the File menu opened by {how}")
    check_closed(tln, menu, "the \"Saved!\" box")
    step(f"saved from the menu opened by {how}")
    # The box comes after the file was written.
    check_file(save, expected, f"after Ctrl+S in the menu opened by {how}")
    tln.keys(saved, "Return")
    tln.wait_closed(saved, BOX_TITLE, "Return was pressed in the \"Saved!\" box")


def drive(tln, save, background, step):
    main = tln.wait_window(MAIN_TITLE, "the editor window at start")
    step("window shown")

    def load_from_menu():
        menu = key_in_menu(tln, main, "alt+f", "ctrl+l")
        tln.wait_window(DIALOG_TITLE, "the dialog opened by Ctrl+L in the File menu")
        check_closed(tln, menu, "the file dialog")

    # The file name typed into the dialog reaches it: the menu let go of
    # the keyboard.
    open_state(tln, main, save, press_ctrl_l=load_from_menu)
    step("loaded from the menu")

    # The keyboard is back in Max Stamina: two Tabs reach Wood.
    tln.keys(main, "Tab", "Tab", "ctrl+a")
    tln.type(main, "1234")
    save_in_menu(tln, main, "alt+f", save, state_with(dict(STORED, txtWood=999), background), step)

    # The keyboard is still in Wood.
    tln.keys(main, "ctrl+a")
    tln.type(main, "42")
    save_in_menu(tln, main, "the mouse", save, state_with(dict(STORED, txtWood=42), background),
                 step)

    menu = key_in_menu(tln, main, "alt+f", "ctrl+e")
    bye = wait_box(tln, menu, "the goodbye box after Ctrl+E in the File menu")
    check_closed(tln, menu, "the goodbye box")
    say_goodbye(tln, bye, step)


def session(display, tln_program, output):
    # Random bytes everywhere else, so a stray write anywhere is seen.
    background = random.Random(2).randbytes(STATE_SIZE)
    with tempfile.TemporaryDirectory(prefix="tln-e2e-") as name:
        save = Path(name) / "Farm save.zst"
        save.write_bytes(state_with(STORED, background))

        with Tln(display, tln_program, output / "tln.log") as tln:
            drive(tln, save, background, stepper())


if __name__ == "__main__":
    sys.exit(test_main(session))
