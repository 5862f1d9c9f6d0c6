#!/usr/bin/env python3
"""A private X server for the tests, the screenshots and the benchmarks: the
one way this project starts Xvfb.

    scripts/xvfb.py [--] COMMAND [ARG...]

runs COMMAND with DISPLAY set to a new Xvfb, ends the server when COMMAND
ends and exits with COMMAND's status. Shell scripts run themselves again
under it; Python imports it (class Xvfb) and holds the server itself.

Xvfb picks a free display number itself and writes it to a pipe once it
accepts connections (-displayfd), so no number is guessed and no one polls:
two runs side by side never take the same display. The wait for it has a
deadline ($TLN_XVFB_WAIT seconds, default 20). The server gets SIGTERM when
the process that started it ends, even when that one is killed outright, so
no X server is ever left running; so does COMMAND, which would have no
display left.

Every server has one screen of 1280x1024 at 24 bits, listens on no TCP port,
and does not reset when its last client leaves (-noreset): a server that
resets refuses connections for a moment, which would fail a program started
just then.
"""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SCREEN = "1280x1024x24"
WAIT = float(os.environ.get("TLN_XVFB_WAIT", "20"))


class XvfbError(Exception):
    pass


def die_with_parent():
    """Run in a child before it starts: it gets SIGTERM when the process that
    started it ends, however that ends."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGTERM)


class Xvfb:
    """A private Xvfb, running from construction to close(); display is its
    name (":N"). Also a context manager."""

    def __init__(self, screen=SCREEN, wait=WAIT):
        if not shutil.which("Xvfb"):
            raise XvfbError("Xvfb is not installed (Debian package xvfb)")
        self._server = None
        self._log = tempfile.TemporaryFile()
        read_end, write_end = os.pipe()
        try:
            self._server = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self._log,
                stderr=self._log, preexec_fn=die_with_parent)
        finally:
            os.close(write_end)
        try:
            self.display = ":" + self._read_number(read_end, wait)
        except XvfbError:
            self.close()
            raise

    def _read_number(self, read_end, wait):
        number = b""
        deadline = time.monotonic() + wait
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([pipe], [], [], left)[0]:
                    raise XvfbError(f"Xvfb did not start within {wait:.0f} s{self._said()}")
                chunk = pipe.read(16)
                if not chunk:
                    raise XvfbError(f"Xvfb ended before it was ready{self._said()}")
                number += chunk
        return number.decode().strip()

    def _said(self):
        """The last lines Xvfb wrote, to say why it failed."""
        self._log.seek(0)
        lines = self._log.read().decode(errors="replace").strip().splitlines()[-5:]
        return "".join("\n  Xvfb: " + line for line in lines)

    def close(self):
        server, self._server = self._server, None
        if server and server.poll() is None:
            server.terminate()
            try:
                server.wait(timeout=5)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        self._log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def main(argv):
    if argv[:1] == ["--"]:
        argv = argv[1:]
    if not argv or argv[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if argv else 2
    try:
        server = Xvfb()
    except XvfbError as e:
        print(f"xvfb.py: {e}", file=sys.stderr)
        return 1
    with server:
        print(f"xvfb.py: Xvfb on {server.display}", file=sys.stderr)
        env = dict(os.environ, DISPLAY=server.display)
        try:
            child = subprocess.Popen(argv, env=env, preexec_fn=die_with_parent)
        except OSError as e:
            print(f"xvfb.py: cannot run {argv[0]}: {e}", file=sys.stderr)
            return 127
        # A signal that would end this process goes to COMMAND instead; the
        # server is ended once COMMAND has.
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, lambda number, _frame: child.send_signal(number))
        status = child.wait()
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
