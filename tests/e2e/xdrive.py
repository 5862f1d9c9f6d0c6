"""Drives the real tln program on an X display as a user would: keys through
xdotool, pictures of windows through ImageMagick's import.

Xvfb has no window manager, so nothing gives a window the keyboard focus on
its own: every key goes to a window that was focused explicitly just before.
Every wait polls with a deadline and ends in a DriveError that says what was
awaited, never in a hang.
"""

import os
import shutil
import subprocess
import sys
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
from xvfb import Xvfb, XvfbError, die_with_parent  # noqa: E402

from savestate import what_is_at  # noqa: E402

MAIN_TITLE = "Tillvane ZST Editor"
DIALOG_TITLE = "Load ZST file..."
# Message boxes without a title of their own carry the program's name.
BOX_TITLE = "TLN"

# What a test waits for (a window, a box closing, the exit) it waits for
# until it comes, whatever the machine's pace: a busy machine, or one running
# the program under AddressSanitizer, may take many times longer than a quiet
# one. The bound only ends a test that hangs, with a message naming what it
# waited for, before CTest's own limit of 300 s would.
WAIT = float(os.environ.get("TLN_E2E_WAIT", "240"))
POLL = 0.05


class DriveError(Exception):
    pass


def _exact(title):
    """An xdotool --name pattern (a regular expression) matching title only."""
    special = set(".^$*+?()[]{}|\\")
    return "^" + "".join("\\" + c if c in special else c for c in title) + "$"


class Display:
    """The X display to run on: a private Xvfb, or the display named in
    $TLN_E2E_DISPLAY to watch the program being driven.

    Not $DISPLAY: on a desktop the keys would race the user's own, and its
    window manager and font settings would change what the window looks
    like; on a display shared with other tests the keyboard focus would be
    fought over."""

    # Room for the window at twice its size (1776 x 902 with its menu bar).
    def __init__(self, screen="1920x1080x24"):
        for tool, package in (("xdotool", "xdotool"), ("xprop", "x11-utils"),
                              ("import", "imagemagick")):
            if not shutil.which(tool):
                raise DriveError(f"{tool} is not installed (Debian package {package})")
        self.server = self.holder = None
        self.name = os.environ.get("TLN_E2E_DISPLAY") or self._start_xvfb(screen)
        # An X server resets itself when its last client leaves, and refuses
        # connections while it does; between one run of the program and the
        # next that would be now and then. A client that only listens for a
        # property that never changes keeps it up.
        self.holder = subprocess.Popen(
            ["xprop", "-display", self.name, "-root", "-spy", "_TLN_E2E"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)

    def _start_xvfb(self, screen):
        try:
            self.server = Xvfb(screen, wait=WAIT)
        except XvfbError as e:
            raise DriveError(str(e)) from None
        return self.server.display

    def env(self, **extra):
        env = dict(os.environ, DISPLAY=self.name, QT_QPA_PLATFORM="xcb")
        # A bare X display, not the desktop the tests were started from: the
        # desktop's platform theme would bring its own file dialog, which
        # answers typing differently; here the program shows Qt's own.
        for name in ("QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                     "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"):
            env.pop(name, None)
        # Scaling comes only from what the caller asks for.
        for name in ("QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                     "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "QT_SCALE_FACTOR_ROUNDING_POLICY"):
            env.pop(name, None)
        env.update(extra)
        return env

    def run(self, *command, timeout=WAIT, check=True):
        try:
            done = subprocess.run(command, env=self.env(), capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise DriveError(f"{' '.join(command)} did not finish within {timeout:.0f} s") from None
        if check and done.returncode != 0:
            raise DriveError(f"{' '.join(command)} failed ({done.returncode}): "
                             f"{done.stderr.decode(errors='replace').strip()}")
        return done

    def xdotool(self, *args, check=True):
        return self.run("xdotool", *args, check=check)

    def capture(self, window="root"):
        """The window's pixels as an Image (the whole screen for "root")."""
        done = self.run("import", "-window", str(window), "-depth", "8", "ppm:-")
        return Image.from_ppm(done.stdout)

    def save_png(self, path, window="root"):
        # Without the time stamps, the same picture makes the same file.
        self.run("import", "-window", str(window), "-strip", f"png:{path}")

    def close(self):
        if self.holder and self.holder.poll() is None:
            self.holder.terminate()
            try:
                self.holder.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.holder.kill()
                self.holder.wait()
        if self.server:
            self.server.close()
        self.holder = self.server = None


class Tln:
    """One run of the program, with its output in a log file."""

    def __init__(self, display, program, log_path, **env):
        self.display = display
        self.log_path = Path(log_path)
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen([str(program)], env=display.env(**env),
                                         stdout=log, stderr=subprocess.STDOUT,
                                         stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)

    def _alive(self, what):
        rc = self.proc.poll()
        if rc is not None:
            raise DriveError(f"tln ended with status {rc} while waiting for {what}; "
                             f"its output is in {self.log_path}")

    def windows(self, title):
        """Ids of this program's visible windows with exactly this title."""
        done = self.display.xdotool("search", "--all", "--onlyvisible", "--pid",
                                    str(self.proc.pid), "--name", _exact(title), check=False)
        return [int(w) for w in done.stdout.split()]

    def wait_window(self, title, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while True:
            self._alive(what)
            found = self.windows(title)
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise DriveError(f"no window titled {title!r} ({what}) within {timeout:.0f} s")
            time.sleep(POLL)

    def wait_closed(self, window, title, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while window in self.windows(title):
            if time.monotonic() > deadline:
                raise DriveError(f"the window titled {title!r} stayed open {timeout:.0f} s "
                                 f"after {what}")
            self._alive(what)
            time.sleep(POLL)

    def focus(self, window):
        self.display.xdotool("windowfocus", "--sync", str(window))

    def keys(self, window, *keys):
        """Presses keys (xdotool names: ctrl+l, Tab, Return) in window."""
        self.focus(window)
        self.display.xdotool("key", "--delay", "20", *keys)

    def type(self, window, text):
        self.focus(window)
        self.display.xdotool("type", "--delay", "15", text)

    def wait_exit(self, timeout=WAIT):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise DriveError(f"tln was still running {timeout:.0f} s after Exit") from None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, kind, error, trace):
        if kind is not None:
            # While the program still shows what went wrong.
            picture = self.log_path.with_name(self.log_path.stem + "-failure.png")
            try:
                self.display.save_png(picture)
                print(f"The screen at the failure: {picture}", file=sys.stderr)
            except DriveError as e:
                print(f"(no picture of the screen: {e})", file=sys.stderr)
        self.kill()


def open_state(tln, main, path, press_ctrl_l=None):
    """Loads path as a user does: Ctrl+L, the file name typed into the dialog,
    Return. Returns once the boxes show the file's values. press_ctrl_l, when
    given, presses Ctrl+L in its own way instead of in the main window."""
    before = tln.display.capture(main)
    if press_ctrl_l:
        press_ctrl_l()
    else:
        tln.keys(main, "ctrl+l")
    dialog = tln.wait_window(DIALOG_TITLE, "the dialog opened by Ctrl+L")
    # The dialog starts with the keyboard in its file name field.
    tln.type(dialog, str(path))
    tln.keys(dialog, "Return")
    tln.wait_closed(dialog, DIALOG_TITLE, "a file name and Return were typed into it")
    # The boxes of the love group fill when the file is read; a refusal
    # shows a message box instead.
    deadline = time.monotonic() + WAIT
    while True:
        if tln.windows(BOX_TITLE):
            raise DriveError(f"tln showed a message box instead of loading {path}")
        now = tln.display.capture(main)
        if now.region(0, 0.55, 0.5, 1) != before.region(0, 0.55, 0.5, 1):
            return
        if time.monotonic() > deadline:
            raise DriveError(f"the window did not change within {WAIT:.0f} s of loading {path}")
        time.sleep(POLL)


class Image:
    """RGB pixels, row by row, three bytes each."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, bytes(pixels)

    @property
    def size(self):
        return (self.width, self.height)

    @classmethod
    def from_ppm(cls, data):
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at)
                continue
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        magic, width, height, depth = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
        if magic != b"P6" or depth != 255:
            raise DriveError(f"unexpected picture from import: {magic!r}, depth {depth}")
        pixels = data[at + 1:at + 1 + width * height * 3]
        return cls(width, height, pixels)

    def region(self, x0, y0, x1, y1):
        """The pixels between fractions of the width and height."""
        left, right = int(x0 * self.width), int(x1 * self.width)
        top, bottom = int(y0 * self.height), int(y1 * self.height)
        row = self.width * 3
        return b"".join(self.pixels[y * row + left * 3:y * row + right * 3]
                        for y in range(top, bottom))

    def halved(self):
        """Each 2 x 2 block averaged into one pixel."""
        w, h, row = self.width // 2, self.height // 2, self.width * 3
        p = self.pixels
        out = bytearray(w * h * 3)
        for y in range(h):
            a, b = 2 * y * row, (2 * y + 1) * row
            for x in range(w):
                for c in range(3):
                    i = 6 * x + c
                    block = p[a + i] + p[a + i + 3] + p[b + i] + p[b + i + 3]
                    out[(y * w + x) * 3 + c] = (block + 2) // 4
        return Image(w, h, out)

    def grey(self, x, y):
        i = (y * self.width + x) * 3
        return (self.pixels[i] * 299 + self.pixels[i + 1] * 587 + self.pixels[i + 2] * 114) // 1000


def check_file(path, expected, when):
    """The file at path holds exactly the bytes expected, or DriveError says
    which differ and what lies there."""
    data = path.read_bytes()
    if len(data) != len(expected):
        raise DriveError(f"{when}, the file is {len(data)} bytes long, not {len(expected)}")
    wrong = [i for i in range(len(data)) if data[i] != expected[i]]
    if wrong:
        shown = ", ".join(f"{i} ({what_is_at(i)}): {data[i]:02X} not {expected[i]:02X}"
                          for i in wrong[:12])
        raise DriveError(f"{when}, {len(wrong)} bytes of the file are wrong: {shown}")


def stepper():
    """A function that prints each step with the seconds since it was made."""
    started = time.monotonic()

    def step(text):
        print(f"{time.monotonic() - started:6.2f} s  {text}", flush=True)
    return step


def say_goodbye(tln, bye, step):
    """Dismisses the goodbye box; the program must then end with status 0."""
    tln.keys(bye, "Return")
    status = tln.wait_exit()
    step(f"ended with status {status}")
    if status != 0:
        raise DriveError(f"tln ended with status {status}; its output is in {tln.log_path}")


def test_main(body):
    """Runs body(display, program, output) as a test program called with the
    tln program and an output folder (emptied first): status 0 when it
    passes, 1 with the reason when it fails."""
    program, output = Path(sys.argv[1]), Path(sys.argv[2])
    shutil.rmtree(output, ignore_errors=True)
    output.mkdir(parents=True)
    display = None
    try:
        if not program.is_file():
            raise DriveError(f"{program} is not there: build the tln target first")
        display = Display()
        body(display, program, output)
    except DriveError as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        if display:
            display.close()
    print("PASS")
    return 0
