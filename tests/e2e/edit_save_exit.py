"""A user's whole session with the real program, from the keyboard alone:
load a save state through the file dialog, raise the wood past its limit,
tick "Max Out Money", save, and exit. The saved file must hold exactly the
expected bytes, and the program must end cleanly.

usage: edit_save_exit.py TLN_PROGRAM OUTPUT_FOLDER
"""

import contextlib
import random
import sys
import tempfile
from pathlib import Path

# The helpers beside this file, without leaving compiled copies in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
from savestate import MAXED_MONEY, STATE_SIZE, STORED, state_with  # noqa: E402
from xdrive import (BOX_TITLE, MAIN_TITLE, DriveError, Tln, check_file, open_state,  # noqa: E402
                    say_goodbye, stepper, test_main)

# What the file holds before, and what it must hold after the session. The
# wood is typed as 1234 and held at 999; maximum stamina, stored as 150, is
# saved as 100 or 200; turnips, stored above its limit, is shown and so saved
# at the limit. Every other value goes back as it was.
LOADED = dict(STORED, txtMStam=150, txtTurnips=0xFFFF)
SAVED = dict(LOADED, txtMStam=200, txtWood=999, txtTurnips=9999)


def drive(tln, main, save, expected, step, typed=None):
    """From the window just shown to the program's end: load save through
    the dialog (its path typed as typed, if given), edit, save, check the
    file, exit."""
    open_state(tln, main, typed or save)
    step("file loaded")

    # The keyboard starts in txtMStam: two Tabs reach txtWood, twelve more
    # the "Max Out Money" box.
    tln.keys(main, "Tab", "Tab", "ctrl+a")
    tln.type(main, "1234")
    tln.keys(main, *["Tab"] * 12, "space")
    tln.keys(main, "ctrl+s")
    saved = tln.wait_window(BOX_TITLE, "the \"Saved!\" box after Ctrl+S")
    step("saved")
    # The box comes after the file was written.
    check_file(save, expected, "after Ctrl+S")
    tln.keys(saved, "Return")
    tln.wait_closed(saved, BOX_TITLE, "Return was pressed in the \"Saved!\" box")

    tln.keys(main, "ctrl+e")
    bye = tln.wait_window(BOX_TITLE, "the goodbye box after Ctrl+E")
    say_goodbye(tln, bye, step)


@contextlib.contextmanager
def save_to_edit(prefix):
    """A save state in a folder of its own, and the bytes it must hold after
    drive(). Afterwards the folder must hold nothing else: a save writes into
    the file itself."""
    # Random bytes everywhere else, so a stray write anywhere is seen.
    background = random.Random(76645).randbytes(STATE_SIZE)
    with tempfile.TemporaryDirectory(prefix=prefix) as name:
        folder = Path(name)
        save = folder / "Farm save.zst"
        save.write_bytes(state_with(LOADED, background))
        yield save, state_with(SAVED, background, MAXED_MONEY)
        left = sorted(p.name for p in folder.iterdir())
        if left != [save.name]:
            raise DriveError(f"the save's folder holds {left}, not only {save.name!r}")


def session(display, tln_program, output):
    with save_to_edit("tln-e2e-") as (save, expected):
        with Tln(display, tln_program, output / "tln.log") as tln:
            step = stepper()
            main = tln.wait_window(MAIN_TITLE, "the editor window at start")
            step("window shown")
            drive(tln, main, save, expected, step)


if __name__ == "__main__":
    sys.exit(test_main(session))
