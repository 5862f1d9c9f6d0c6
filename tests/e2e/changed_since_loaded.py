"""The game writes the save state after the editor loaded it: in the real
program, Ctrl+S then asks first, in a real question box titled "TLN". Return
(the default) and Escape both mean No: nothing is written and the edits stay.
Yes (Alt+Y) saves over the game's change.

usage: changed_since_loaded.py TLN_PROGRAM OUTPUT_FOLDER
"""

import random
import sys
import tempfile
import time
from pathlib import Path

# The helpers beside this file, without leaving compiled copies in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
from savestate import FIELDS, STATE_SIZE, STORED, state_with  # noqa: E402
from xdrive import (BOX_TITLE, MAIN_TITLE, Tln, check_file, open_state, say_goodbye,  # noqa: E402
                    stepper, test_main)


def game_ships_one_corn(path):
    """Writes into the file in place, as the game saving would."""
    offset = FIELDS["txtCorn"][0]
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write((1).to_bytes(2, "little"))


def ask_and_answer(tln, main, answer, what):
    """Ctrl+S, then the question box, answered with the given key."""
    tln.keys(main, "ctrl+s")
    question = tln.wait_window(BOX_TITLE, f"the question after Ctrl+S ({what})")
    tln.keys(question, answer)
    tln.wait_closed(question, BOX_TITLE, f"{answer} was pressed in the question")


def drive(tln, save, background, step):
    main = tln.wait_window(MAIN_TITLE, "the editor window at start")
    open_state(tln, main, save)
    step("loaded")

    # Two Tabs from Max Stamina reach Wood.
    tln.keys(main, "Tab", "Tab", "ctrl+a")
    tln.type(main, "1234")
    time.sleep(0.05)  # a new time stamp on the file, however coarse
    game_ships_one_corn(save)
    theirs = state_with(dict(STORED, txtCorn=1), background)
    check_file(save, theirs, "after the game's write")
    step("the game wrote the file")

    # No, by the default button and by Escape: each time the question comes
    # back (so no "Saved!" came between) and the file stays the game's.
    for answer in ("Return", "Escape"):
        ask_and_answer(tln, main, answer, f"answered {answer}")
        check_file(save, theirs, f"after {answer} in the question")
        step(f"{answer} saved nothing")

    # Yes saves the boxes over the game's change.
    tln.keys(main, "ctrl+s")
    question = tln.wait_window(BOX_TITLE, "the question after Ctrl+S (answered Yes)")
    tln.keys(question, "alt+y")
    tln.wait_closed(question, BOX_TITLE, "Alt+Y was pressed in the question")
    saved = tln.wait_window(BOX_TITLE, "\"Saved!\" after Yes")
    check_file(save, state_with(dict(STORED, txtWood=999), background), "after Yes")
    tln.keys(saved, "Return")
    tln.wait_closed(saved, BOX_TITLE, "Return was pressed in the \"Saved!\" box")
    step("Yes saved")

    # The editor's own save is no change: the next save asks nothing.
    tln.keys(main, "ctrl+a")
    tln.type(main, "42")
    tln.keys(main, "ctrl+s")
    saved = tln.wait_window(BOX_TITLE, "\"Saved!\" after a second save")
    check_file(save, state_with(dict(STORED, txtWood=42), background), "after a second save")
    tln.keys(saved, "Return")
    tln.wait_closed(saved, BOX_TITLE, "Return was pressed in the \"Saved!\" box")
    step("saved again without a question")

    tln.keys(main, "ctrl+e")
    bye = tln.wait_window(BOX_TITLE, "the goodbye box")
    say_goodbye(tln, bye, step)


def session(display, tln_program, output):
    background = random.Random(3).randbytes(STATE_SIZE)
    with tempfile.TemporaryDirectory(prefix="tln-e2e-") as name:
        save = Path(name) / "game.zst"
        save.write_bytes(state_with(STORED, background))
        with Tln(display, tln_program, output / "tln.log") as tln:
            drive(tln, save, background, stepper())


if __name__ == "__main__":
    sys.exit(test_main(session))
