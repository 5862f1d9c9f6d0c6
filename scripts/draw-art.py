#!/usr/bin/env python3
"""Draw the artwork of the Tillvane ZST Editor (tln).

Every picture is kept below as a character grid plus a palette, so it can be
read and touched up in a text editor.  Running this script writes:

  editor/resources/image1.png          farmer holding a rake, 42 x 51
  editor/resources/icons/tln-16.png    program icon, 16 x 16
  editor/resources/icons/tln-32.png    program icon, 32 x 32
  editor/resources/icons/tln-48.png    program icon, 48 x 48
  editor/resources/icons/tln.svg       program icon, scalable
  editor/resources/windows/tln.ico     32 x 32 1 bpp, 32 x 32 4 bpp and
                                       16 x 16 4 bpp icon images, then RGBA
                                       ones from 16 to 256 pixels

Only the standard library is used and the output is byte-for-byte
reproducible, so the generated files are committed next to this script.

  python3 scripts/draw-art.py            regenerate every file
  python3 scripts/draw-art.py --check    exit 1 if a file is missing or stale
"""

import os
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def colour(hex_rgb, alpha=255):
  """'#rrggbb' -> (r, g, b, a)."""
  value = int(hex_rgb.lstrip("#"), 16)
  return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF, alpha


CLEAR = (0, 0, 0, 0)

# ---------------------------------------------------------------------------
# The farmer (image1.png): straw hat, red shirt, denim overalls, boots, and a
# rake held upright in the right hand.  42 x 51, transparent background: the
# design's 28 x 34 picture at the window's size, one and a half times the
# design's, drawn anew at that size with outlines one pixel wide.
# ---------------------------------------------------------------------------

FARMER_PALETTE = {
  ".": CLEAR,
  "o": colour("#2b1d16"),  # outline
  "h": colour("#e9c35b"),  # straw hat
  "l": colour("#f7e29a"),  # straw hat, highlight
  "H": colour("#b88c2c"),  # straw hat, underside of the brim
  "b": colour("#b8432f"),  # hat band
  "n": colour("#7a4a22"),  # hair
  "s": colour("#f3c594"),  # skin
  "S": colour("#d39a68"),  # skin, shade
  "p": colour("#ec9c84"),  # cheeks
  "e": colour("#2b1d16"),  # eyes
  "q": colour("#a5503e"),  # mouth
  "c": colour("#d0483c"),  # shirt
  "C": colour("#9b3029"),  # shirt, shade
  "j": colour("#4772b3"),  # overalls
  "J": colour("#30528a"),  # overalls, shade
  "y": colour("#f0cf5a"),  # brass buttons
  "B": colour("#6b4426"),  # boots
  "D": colour("#8e5f37"),  # boots, highlight
  "K": colour("#3b2414"),  # boot soles
  "w": colour("#c08a4a"),  # wooden handle
  "W": colour("#8a5a2b"),  # wooden handle, shade
  "m": colour("#c9d2da"),  # rake head, light
  "M": colour("#7f8b96"),  # rake head and tines
  "k": colour("#3c444c"),  # rake head, outline
}

FARMER = """\
.........................M..M..M..M..M..M.
.........................M..M..M..M..M..M.
.........................M..M..M..M..M..M.
.........................M..M..M..M..M..M.
.........................M..M..M..M..M..M.
.........oooooooooooo...kmmmmmmmmmmmmmmmmk
........ohhhhhhhhhhhho..kMMMMMMMMMMMMMMMMk
........ohllhhhhhhhhho..kkkkkkkMMMMkkkkkkk
........ohlhhhhhhhhhho........kMMMMk......
........obbbbbbbbbbbbo.........owWo.......
........obbbbbbbbbbbbo.........owWo.......
...ooooohhhhhhhhhhhhhhooooo....owWo.......
.oohhhhhhhhhhhhhhhhhhhhhhhhoo..owWo.......
.ohhhhhhhhhhhhhhhhhhhhhhhhhho..owWo.......
..oHHHHHHHHHHHHHHHHHHHHHHHHo...owWo.......
...ooonnnnnnnnnnnnnnnnnnooo....owWo.......
......onnssssssssssssnno.......owWo.......
......onsssessssssesssno.......owWo.......
......ossssessssssesssso.......owWo.......
......osppssssssssssppso.......owWo.......
......ossssssqqqqsssssso.......owWo.......
.......osssssssssssssso........owWo.......
........ooSSSSSSSSSSoo.........owWo.......
...oooooocccSSSSSScccoooooo....owWo.......
.occccCCcjjccccccccjjccccccoooooooooo.....
occcccCCcjjccccccccjjcccccccccssssssso....
occcccCCcjjyjjjjjjyjjcccccccccssssssso....
occcccCCcjjjjjjjjjjjjcCCCCCCCCsSSSSSso....
occcccCCcjjjjjjjjjjjjcCCCCCCCCSSSSSSSo....
occcccCCcjjjJJJJJJjjjccoooooooooooooo.....
occcccCCcjjjjjjjjjjjjcco.......owWo.......
oCCCCCojjjjjjjjjjjjjjjjo.......owWo.......
osssssojjjjjjjjjjjjjjjjo.......owWo.......
osssssojjjjjjjjjjjjjjjjo.......owWo.......
ossSSsojjjjjjjjjjjjjjjjo.......owWo.......
.ooooooJjjjjjjjjjjjjjjjo.......owWo.......
......ojjjjjjjJjjjjjjjjo.......owWo.......
......ojjjjjjjJjjjjjjjjo.......owWo.......
......ojjjjjjjJjjjjjjjjo.......owWo.......
......ojjjjjjjJjjjjjjjjo.......owWo.......
......ojjjjjjjooJjjjjjjo.......owWo.......
......ojjjjjjjooJjjjjjjo.......owWo.......
......ojjjjjjjooJjjjjjjo.......owWo.......
......ojjjjjjjooJjjjjjjo.......owWo.......
......oJJJJJJJooJJJJJJJo.......owWo.......
....ooBBBBBBBBooBBBBBBBBoo.....owWo.......
...oBDDBBBBBBBooBDDBBBBBBBo....owWo.......
...oBBBBBBBBBBooBBBBBBBBBBo....owWo.......
...oKKKKKKKKKKooKKKKKKKKKKo....owWo.......
...oKKKKKKKKKKooKKKKKKKKKKo....owWo.......
...oooooooooooooooooooooooo....oooo.......
"""

# ---------------------------------------------------------------------------
# The program icon: a plain program window with a green title bar, a red
# close box, a grey frame and a few lines of content.  Each size is drawn on
# its own grid so that it stays crisp.  The same grids feed the Windows icon
# through the colour mappings further down.
# ---------------------------------------------------------------------------

ICON_PALETTE = {
  ".": CLEAR,
  "K": colour("#1e2b36"),        # window outline
  "F": colour("#cfd5da"),        # window frame
  "t": colour("#67b56a"),        # title bar, top highlight
  "T": colour("#3f8a45"),        # title bar
  "w": colour("#a6d9a2"),        # title text
  "R": colour("#d8402e"),        # close box
  "x": colour("#ffffff"),        # cross in the close box
  "k": colour("#7b8792"),        # edge of the content area
  "C": colour("#ffffff"),        # content area
  "A": colour("#3f8a45"),        # heading line
  "L": colour("#8fa0ae"),        # text lines
  "s": (0, 0, 0, 0x50),          # drop shadow
  "z": (0, 0, 0, 0x28),          # drop shadow, soft edge
}

ICON_16 = """\
................
KKKKKKKKKKKKKKK.
KtttttttttRRRtKs
KTwwwwwTTTRxRTKs
KTTTTTTTTTRRRTKs
KFCCCCCCCCCCCFKs
KFCAAAAAACCCCFKs
KFCCCCCCCCCCCFKs
KFCLLLLLLLLLCFKs
KFCCCCCCCCCCCFKs
KFCLLLLLLLCCCFKs
KFCCCCCCCCCCCFKs
KFCCCCCCCCCCCFKs
KFFFFFFFFFFFFFKs
KKKKKKKKKKKKKKKs
.sssssssssssssss
"""

ICON_32 = """\
................................
................................
.KKKKKKKKKKKKKKKKKKKKKKKKKKKKK..
.KFFFFFFFFFFFFFFFFFFFFFFFFFFFKs.
.KFtttttttttttttttttttttttttFKs.
.KFTTTTTTTTTTTTTTTTTTRRRRRTTFKs.
.KFTTTTTTTTTTTTTTTTTTRxRxRTTFKs.
.KFTTwwwwwTwwwwwwwTTTRRxRRTTFKs.
.KFTTTTTTTTTTTTTTTTTTRxRxRTTFKs.
.KFTTTTTTTTTTTTTTTTTTRRRRRTTFKs.
.KFTTTTTTTTTTTTTTTTTTTTTTTTTFKs.
.KFkkkkkkkkkkkkkkkkkkkkkkkkkFKs.
.KFkCCCCCCCCCCCCCCCCCCCCCCCkFKs.
.KFkCCCCCCCCCCCCCCCCCCCCCCCkFKs.
.KFkCCAAAAAAAAAAAAACCCCCCCCkFKs.
.KFkCCCCCCCCCCCCCCCCCCCCCCCkFKs.
.KFkCCCCCCCCCCCCCCCCCCCCCCCkFKs.
.KFkCCLLLLLLLLLLLLLLLLLLLCCkFKs.
.KFkCCCCCCCCCCCCCCCCCCCCCCCkFKs.
.KFkCCCCCCCCCCCCCCCCCCCCCCCkFKs.
.KFkCCLLLLLLLLLLLLLLLLLCCCCkFKs.
.KFkCCCCCCCCCCCCCCCCCCCCCCCkFKs.
.KFkCCCCCCCCCCCCCCCCCCCCCCCkFKs.
.KFkCCLLLLLLLLLLCCCCCCCCCCCkFKs.
.KFkCCCCCCCCCCCCCCCCCCCCCCCkFKs.
.KFkCCCCCCCCCCCCCCCCCCCCCCCkFKs.
.KFkkkkkkkkkkkkkkkkkkkkkkkkkFKs.
.KFFFFFFFFFFFFFFFFFFFFFFFFFFFKs.
.KKKKKKKKKKKKKKKKKKKKKKKKKKKKKs.
..sssssssssssssssssssssssssssss.
................................
................................
"""

ICON_48 = """\
................................................
................................................
................................................
................................................
..KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK...
..KFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFK...
..KFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKsz.
..KFFtttttttttttttttttttttttttttttttttttttFFKsz.
..KFFTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTFFKsz.
..KFFTTTTTTTTTTTTTTTTTTTTTTTTTTTRRRRRRRRTTFFKsz.
..KFFTTTTTTTTTTTTTTTTTTTTTTTTTTTRxxRRxxRTTFFKsz.
..KFFTTTTTTTTTTTTTTTTTTTTTTTTTTTRRxxxxRRTTFFKsz.
..KFFTTTwwwwwwwwwTwwwwwwwwwwTTTTRRRxxRRRTTFFKsz.
..KFFTTTwwwwwwwwwTwwwwwwwwwwTTTTRRRxxRRRTTFFKsz.
..KFFTTTTTTTTTTTTTTTTTTTTTTTTTTTRRxxxxRRTTFFKsz.
..KFFTTTTTTTTTTTTTTTTTTTTTTTTTTTRxxRRxxRTTFFKsz.
..KFFTTTTTTTTTTTTTTTTTTTTTTTTTTTRRRRRRRRTTFFKsz.
..KFFTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTFFKsz.
..KFFTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTFFKsz.
..KFFkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkFFKsz.
..KFFkCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCkFFKsz.
..KFFkCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCkFFKsz.
..KFFkCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCkFFKsz.
..KFFkCCCAAAAAAAAAAAAAAAACCCCCCCCCCCCCCCCkFFKsz.
..KFFkCCCAAAAAAAAAAAAAAAACCCCCCCCCCCCCCCCkFFKsz.
..KFFkCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCkFFKsz.
..KFFkCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCkFFKsz.
..KFFkCCCLLLLLLLLLLLLLLLLLLLLLLLLLLLLCCCCkFFKsz.
..KFFkCCCLLLLLLLLLLLLLLLLLLLLLLLLLLLLCCCCkFFKsz.
..KFFkCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCkFFKsz.
..KFFkCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCkFFKsz.
..KFFkCCCLLLLLLLLLLLLLLLLLLLLLLLLCCCCCCCCkFFKsz.
..KFFkCCCLLLLLLLLLLLLLLLLLLLLLLLLCCCCCCCCkFFKsz.
..KFFkCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCkFFKsz.
..KFFkCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCkFFKsz.
..KFFkCCCLLLLLLLLLLLLCCCCCCCCCCCCCCCCCCCCkFFKsz.
..KFFkCCCLLLLLLLLLLLLCCCCCCCCCCCCCCCCCCCCkFFKsz.
..KFFkCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCkFFKsz.
..KFFkCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCkFFKsz.
..KFFkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkFFKsz.
..KFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKsz.
..KFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFKsz.
..KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKsz.
....ssssssssssssssssssssssssssssssssssssssssssz.
....zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz.
................................................
................................................
................................................
"""

# The scalable icon follows the 48 x 48 grid above, one user unit per pixel.
ICON_SVG = """\
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
    <title>Tillvane ZST Editor</title>
    <rect x="4" y="6" width="43" height="39" rx="1" fill="#000000" fill-opacity="0.16"/>
    <rect x="4" y="6" width="42" height="38" rx="1" fill="#000000" fill-opacity="0.16"/>
    <rect x="2" y="4" width="43" height="39" rx="1" fill="#1e2b36"/>
    <rect x="3" y="5" width="41" height="37" fill="#cfd5da"/>
    <rect x="5" y="7" width="37" height="12" fill="#3f8a45"/>
    <rect x="5" y="7" width="37" height="1" fill="#67b56a"/>
    <rect x="8" y="12" width="9" height="2" fill="#a6d9a2"/>
    <rect x="18" y="12" width="10" height="2" fill="#a6d9a2"/>
    <rect x="32" y="9" width="8" height="8" fill="#d8402e"/>
    <path d="M33.8 10.8 38.2 15.2 M38.2 10.8 33.8 15.2" fill="none" stroke="#ffffff" stroke-width="1.7" stroke-linecap="square"/>
    <rect x="5" y="19" width="37" height="21" fill="#7b8792"/>
    <rect x="6" y="20" width="35" height="19" fill="#ffffff"/>
    <rect x="9" y="23" width="16" height="2" fill="#3f8a45"/>
    <rect x="9" y="27" width="28" height="2" fill="#8fa0ae"/>
    <rect x="9" y="31" width="24" height="2" fill="#8fa0ae"/>
    <rect x="9" y="35" width="12" height="2" fill="#8fa0ae"/>
</svg>
"""

# ---------------------------------------------------------------------------
# Windows icon.  The 16-colour images use the standard Windows/VGA palette;
# the monochrome image is plain black and white.  None means transparent
# (AND mask bit set).
# ---------------------------------------------------------------------------

VGA_PALETTE = [
  (0x00, 0x00, 0x00),  # 0  black
  (0x80, 0x00, 0x00),  # 1  dark red
  (0x00, 0x80, 0x00),  # 2  dark green
  (0x80, 0x80, 0x00),  # 3  olive
  (0x00, 0x00, 0x80),  # 4  navy
  (0x80, 0x00, 0x80),  # 5  purple
  (0x00, 0x80, 0x80),  # 6  teal
  (0xC0, 0xC0, 0xC0),  # 7  light grey
  (0x80, 0x80, 0x80),  # 8  dark grey
  (0xFF, 0x00, 0x00),  # 9  red
  (0x00, 0xFF, 0x00),  # 10 green
  (0xFF, 0xFF, 0x00),  # 11 yellow
  (0x00, 0x00, 0xFF),  # 12 blue
  (0xFF, 0x00, 0xFF),  # 13 magenta
  (0x00, 0xFF, 0xFF),  # 14 cyan
  (0xFF, 0xFF, 0xFF),  # 15 white
]

ICON_TO_VGA = {
  ".": None, "s": None, "z": None,
  "K": 0, "F": 7, "t": 2, "T": 2, "w": 7, "R": 9, "x": 15,
  "k": 8, "C": 15, "A": 2, "L": 8,
}

MONO_PALETTE = [(0x00, 0x00, 0x00), (0xFF, 0xFF, 0xFF)]

ICON_TO_MONO = {
  ".": None, "s": None, "z": None,
  "K": 0, "F": 1, "t": 0, "T": 0, "w": 1, "R": 1, "x": 0,
  "k": 0, "C": 1, "A": 0, "L": 0,
}


# ---------------------------------------------------------------------------
# Encoders
# ---------------------------------------------------------------------------

def grid(name, text, width, height, palette):
  """Split a character grid into rows and check it against its palette."""
  rows = text.strip("\n").split("\n")
  if len(rows) != height:
    raise SystemExit(f"{name}: {len(rows)} rows, expected {height}")
  for y, row in enumerate(rows):
    if len(row) != width:
      raise SystemExit(f"{name}: row {y} is {len(row)} wide, expected {width}")
    for x, ch in enumerate(row):
      if ch not in palette:
        raise SystemExit(f"{name}: unknown colour {ch!r} at ({x}, {y})")
  return rows


def png(rows, palette):
  """Encode a grid as an 8-bit RGBA PNG (no filtering, fixed compression)."""
  raw = bytearray()
  for row in rows:
    raw.append(0)
    for ch in row:
      raw.extend(palette[ch])

  def chunk(tag, body):
    crc = zlib.crc32(tag + body) & 0xFFFFFFFF
    return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", crc)

  header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
  return (b"\x89PNG\r\n\x1a\n"
          + chunk(b"IHDR", header)
          + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
          + chunk(b"IEND", b""))


# ---------------------------------------------------------------------------
# The scalable icon drawn at any size: each pixel's colour is how much of it
# each shape of ICON_SVG covers (exactly for the rectangles' straight edges,
# from 8 x 8 samples at their rounded corners and along the cross), laid
# over what is below.  Enough SVG for the shapes ICON_SVG uses: rect (with
# rx), and a path of straight strokes with square caps.
# ---------------------------------------------------------------------------

SAMPLES = 8


def svg_shapes(text):
  """The shapes of an SVG: (kind, geometry, (r, g, b), opacity)."""
  ns = "{http://www.w3.org/2000/svg}"
  shapes = []
  for element in ET.fromstring(text):
    if element.tag == ns + "rect":
      a = {k: float(element.get(k, "0")) for k in ("x", "y", "width", "height", "rx")}
      geometry = (a["x"], a["y"], a["x"] + a["width"], a["y"] + a["height"], a["rx"])
      paint = element.get("fill")
      kind = "rect"
    elif element.tag == ns + "path":
      numbers = element.get("d").replace("M", " M ").split()
      lines, point = [], []
      for token in numbers:
        if token == "M":
          point = []
          continue
        point.append(float(token))
        if len(point) == 4:
          lines.append(tuple(point))
          point = point[2:]
      geometry = (lines, float(element.get("stroke-width")))
      paint = element.get("stroke")
      kind = "strokes"
    else:
      continue
    rgb = tuple(int(paint[i:i + 2], 16) for i in (1, 3, 5))
    opacity = float(element.get("fill-opacity", "1"))
    shapes.append((kind, geometry, rgb, opacity))
  return shapes


def overlap(a0, a1, b0, b1):
  return max(0.0, min(a1, b1) - max(a0, b0))


def in_rect(x, y, geometry):
  x0, y0, x1, y1, r = geometry
  if not (x0 <= x < x1 and y0 <= y < y1):
    return False
  cx = min(max(x, x0 + r), x1 - r)
  cy = min(max(y, y0 + r), y1 - r)
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def on_strokes(x, y, geometry):
  """Within half the width of a segment, its square caps included."""
  lines, width = geometry
  half = width / 2
  for x0, y0, x1, y1 in lines:
    dx, dy = x1 - x0, y1 - y0
    length = (dx * dx + dy * dy) ** 0.5
    ux, uy = dx / length, dy / length
    along = (x - x0) * ux + (y - y0) * uy
    across = -(x - x0) * uy + (y - y0) * ux
    if -half <= along <= length + half and abs(across) <= half:
      return True
  return False


def sampled(px, py, scale, inside, geometry):
  hits = 0
  for j in range(SAMPLES):
    for i in range(SAMPLES):
      if inside((px + (i + 0.5) / SAMPLES) / scale, (py + (j + 0.5) / SAMPLES) / scale,
                geometry):
        hits += 1
  return hits / (SAMPLES * SAMPLES)


def coverage(kind, geometry, scale, size):
  """{(px, py): the part of the pixel the shape covers}."""
  out = {}
  if kind == "rect":
    x0, y0, x1, y1, r = (v * scale for v in geometry)
    for py in range(max(0, int(y0)), min(size, int(y1) + 1)):
      for px in range(max(0, int(x0)), min(size, int(x1) + 1)):
        near_corner = r > 0 and (px < x0 + r or px + 1 > x1 - r) and (py < y0 + r or py + 1 > y1 - r)
        if near_corner:
          c = sampled(px, py, scale, in_rect, geometry)
        else:
          c = overlap(px, px + 1, x0, x1) * overlap(py, py + 1, y0, y1)
        if c > 0:
          out[(px, py)] = c
  else:
    lines, width = geometry
    xs = [v for line in lines for v in (line[0], line[2])]
    ys = [v for line in lines for v in (line[1], line[3])]
    pad = width
    for py in range(max(0, int((min(ys) - pad) * scale)), min(size, int((max(ys) + pad) * scale) + 1)):
      for px in range(max(0, int((min(xs) - pad) * scale)), min(size, int((max(xs) + pad) * scale) + 1)):
        c = sampled(px, py, scale, on_strokes, geometry)
        if c > 0:
          out[(px, py)] = c
  return out


def render_svg(text, size):
  """The SVG (48 x 48 user units) as size x size straight RGBA rows."""
  scale = size / 48
  # Premultiplied, in floats, composited front over back in paint order.
  pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]
  for kind, geometry, rgb, opacity in svg_shapes(text):
    for (px, py), c in coverage(kind, geometry, scale, size).items():
      a = c * opacity
      p = pixels[py * size + px]
      for k in range(3):
        p[k] = rgb[k] / 255 * a + p[k] * (1 - a)
      p[3] = a + p[3] * (1 - a)
  rows = []
  for y in range(size):
    row = []
    for x in range(size):
      r, g, b, a = pixels[y * size + x]
      if a <= 0:
        row.append((0, 0, 0, 0))
      else:
        row.append(tuple(round(min(1.0, v / a) * 255) for v in (r, g, b)) + (round(a * 255),))
    rows.append(row)
  return rows


def grid_rgba(rows, palette):
  return [[palette[ch] for ch in row] for row in rows]


def png_rgba(rows):
  """Encode straight RGBA rows as a PNG, like png() above."""
  palette = {}
  text_rows = []
  for row in rows:
    line = []
    for pixel in row:
      palette.setdefault(pixel, chr(0x100 + len(palette)))
      line.append(palette[pixel])
    text_rows.append("".join(line))
  return png(text_rows, {v: k for k, v in palette.items()})


def dib_rgba(rows):
  """A 32-bit icon image: BITMAPINFOHEADER, BGRA bitmap and AND mask."""
  width, height = len(rows[0]), len(rows)
  xor = bytearray()
  mask = bytearray()
  for row in reversed(rows):
    for r, g, b, a in row:
      xor += bytes((b, g, r, a))
    mask += pack_row([1 if p[3] == 0 else 0 for p in row], 1)
  header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0,
                       len(xor) + len(mask), 0, 0, 0, 0)
  return header + bytes(xor) + bytes(mask)


def pack_row(values, bits):
  """Pack pixel values MSB first and pad the row to a 32-bit boundary."""
  per_byte = 8 // bits
  out = bytearray((len(values) * bits + 31) // 32 * 4)
  for i, value in enumerate(values):
    out[i // per_byte] |= value << (8 - bits * (i % per_byte + 1))
  return bytes(out)


def dib(rows, mapping, colours, bits):
  """One icon image: BITMAPINFOHEADER, colour table, XOR bitmap, AND mask.

  Bitmaps are stored bottom-up; the header height counts both bitmaps."""
  width, height = len(rows[0]), len(rows)
  xor = bytearray()
  mask = bytearray()
  for row in reversed(rows):
    indices = [mapping[ch] for ch in row]
    xor += pack_row([0 if i is None else i for i in indices], bits)
    mask += pack_row([1 if i is None else 0 for i in indices], 1)
  header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0,
                       len(xor) + len(mask), 0, 0, 0, 0)
  table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in colours)
  return header + table + bytes(xor) + bytes(mask)


def ico(images):
  """images: list of (width, height, colour count, bits, DIB bytes)."""
  out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
  offset = 6 + 16 * len(images)
  for width, height, count, bits, data in images:
    out += struct.pack("<BBBBHHII", width % 256, height % 256, count % 256,
                       0, 1, bits, len(data), offset)
    offset += len(data)
  for image in images:
    out += image[4]
  return bytes(out)


def build():
  """Return {path relative to the repository root: file contents}."""
  farmer = grid("FARMER", FARMER, 42, 51, FARMER_PALETTE)
  icon16 = grid("ICON_16", ICON_16, 16, 16, ICON_PALETTE)
  icon32 = grid("ICON_32", ICON_32, 32, 32, ICON_PALETTE)
  icon48 = grid("ICON_48", ICON_48, 48, 48, ICON_PALETTE)
  for name, mapping in (("ICON_TO_VGA", ICON_TO_VGA), ("ICON_TO_MONO", ICON_TO_MONO)):
    missing = set(ICON_PALETTE) - set(mapping)
    if missing:
      raise SystemExit(f"{name}: no mapping for {''.join(sorted(missing))}")

  # The classic images first; then RGBA ones: at 16, 32 and 48 pixels the
  # window's own (the same grids), at the other sizes ICON_SVG drawn anew.
  # The 256-pixel image is kept as a PNG, as Windows expects.
  rgba = {16: grid_rgba(icon16, ICON_PALETTE), 32: grid_rgba(icon32, ICON_PALETTE),
          48: grid_rgba(icon48, ICON_PALETTE)}
  for size in (20, 24, 40, 64, 96, 128, 256):
    rgba[size] = render_svg(ICON_SVG, size)
  windows_icon = ico([
    (32, 32, 2, 1, dib(icon32, ICON_TO_MONO, MONO_PALETTE, 1)),
    (32, 32, 16, 4, dib(icon32, ICON_TO_VGA, VGA_PALETTE, 4)),
    (16, 16, 16, 4, dib(icon16, ICON_TO_VGA, VGA_PALETTE, 4)),
  ] + [(size, size, 0, 32, png_rgba(rows) if size == 256 else dib_rgba(rows))
       for size, rows in sorted(rgba.items())])
  return {
    "editor/resources/image1.png": png(farmer, FARMER_PALETTE),
    "editor/resources/icons/tln-16.png": png(icon16, ICON_PALETTE),
    "editor/resources/icons/tln-32.png": png(icon32, ICON_PALETTE),
    "editor/resources/icons/tln-48.png": png(icon48, ICON_PALETTE),
    "editor/resources/icons/tln.svg": ICON_SVG.encode("utf-8"),
    "editor/resources/windows/tln.ico": windows_icon,
  }


def main(argv):
  check = "--check" in argv[1:]
  unknown = [a for a in argv[1:] if a != "--check"]
  if unknown:
    print(f"usage: {os.path.basename(argv[0])} [--check]", file=sys.stderr)
    return 2
  stale = []
  for relative, data in build().items():
    path = os.path.join(ROOT, relative)
    if check:
      try:
        with open(path, "rb") as existing:
          if existing.read() == data:
            continue
      except FileNotFoundError:
        pass
      stale.append(relative)
    else:
      os.makedirs(os.path.dirname(path), exist_ok=True)
      with open(path, "wb") as out:
        out.write(data)
      print(f"wrote {relative} ({len(data)} bytes)")
  for relative in stale:
    print(f"out of date: {relative} (run scripts/draw-art.py)", file=sys.stderr)
  return 1 if stale else 0


if __name__ == "__main__":
  sys.exit(main(sys.argv))
