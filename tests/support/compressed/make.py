#!/usr/bin/env python3
"""Makes the compressed save states that the refusal tests load and save:
a save state of the editor's length, its values set as a player's might be,
compressed as a player might find it: game.zst.gz by gzip and game.zst.xz by
xz, both from Python, and game.zst.zst by the zstd program. Run it again only
to change them; the files are committed, so the tests need none of these
tools."""
import gzip
import lzma
import pathlib
import subprocess

HERE = pathlib.Path(__file__).resolve().parent
SIZE = 76645

state = bytearray(SIZE)
state[0:16] = b"TILLVANE-STATE\x00\x01"  # a head of our own making
state[5418] = 100  # maximum stamina
state[5419] = 80  # current stamina
for copy in (76567, 76570):  # money, both copies: 12,345
    state[copy:copy + 3] = (12345).to_bytes(3, "little")
for offset, value in ((76575, 250), (76579, 40), (76637, 90), (76643, 12)):
    state[offset:offset + 2] = value.to_bytes(2, "little")

(HERE / "game.zst.gz").write_bytes(gzip.compress(bytes(state), mtime=0))
(HERE / "game.zst.xz").write_bytes(lzma.compress(bytes(state)))
subprocess.run(["zstd", "-q", "-19", "-f", "-o", str(HERE / "game.zst.zst")],
               input=bytes(state), check=True)
