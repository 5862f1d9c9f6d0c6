"""Generated save states: chosen values at the fields' offsets over any
background bytes."""

STATE_SIZE = 76645

# box: (offset, bytes wide), little-endian
FIELDS = {
    "txtMStam": (5418, 1), "txtCStam": (5419, 1), "txtWood": (76575, 2), "txtFood": (76579, 2),
    "txtMLove": (76594, 2), "txtALove": (76596, 2), "txtNLove": (76598, 2),
    "txtELove": (76600, 2), "txtEvaLove": (76602, 2), "txtHappy": (76614, 2),
    "txtCorn": (76637, 2), "txtTomat": (76639, 2), "txtTurnips": (76641, 2),
    "txtPotato": (76643, 2),
}
# Two copies of the money, three bytes each.
MONEY = (76567, 6)
MAXED_MONEY = bytes([0x3F, 0x42, 0x0F, 0x3F, 0x42, 0x0F])

# Values within their limits, so that a save changes only what is typed.
STORED = {
    "txtMStam": 100, "txtCStam": 77, "txtWood": 321, "txtFood": 200, "txtMLove": 0,
    "txtALove": 1, "txtNLove": 998, "txtELove": 999, "txtEvaLove": 512, "txtHappy": 256,
    "txtCorn": 9999, "txtTomat": 4096, "txtTurnips": 17, "txtPotato": 300,
}

# Values a player might have, for pictures of the window.
PLAUSIBLE = {
    "txtMStam": 200, "txtCStam": 143, "txtWood": 512, "txtFood": 87, "txtMLove": 820,
    "txtALove": 255, "txtNLove": 410, "txtELove": 96, "txtEvaLove": 600, "txtHappy": 700,
    "txtCorn": 1280, "txtTomat": 964, "txtTurnips": 2210, "txtPotato": 455,
}


def state_with(values, background=bytes(STATE_SIZE), money=None):
    state = bytearray(background)
    for name, value in values.items():
        offset, width = FIELDS[name]
        state[offset:offset + width] = value.to_bytes(width, "little")
    if money is not None:
        state[MONEY[0]:MONEY[0] + MONEY[1]] = money
    return bytes(state)


def what_is_at(offset):
    for name, (start, width) in FIELDS.items():
        if start <= offset < start + width:
            return name
    if MONEY[0] <= offset < MONEY[0] + MONEY[1]:
        return "money"
    return "outside the fields"
