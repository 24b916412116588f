#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_player: small movies made here, each prefixed by its mode
byte (0: a movie file; N > 0: action bytes of a version-N movie)."""
import os
import struct
import zlib

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def tag(code, data):
    if len(data) < 0x3F:
        return struct.pack("<H", code << 6 | len(data)) + data
    return struct.pack("<HI", code << 6 | 0x3F, len(data)) + data


def movie(tags, version=6, frames=1, compressed=False):
    body = bytes([0x08, 0x00]) + struct.pack("<HH", 12 << 8, frames) + b"".join(tags) + b"\0\0"
    if compressed:
        return b"CWS" + bytes([version]) + struct.pack("<I", len(body) + 8) + zlib.compress(body)
    return b"FWS" + bytes([version]) + struct.pack("<I", len(body) + 8) + body


def push_str(s):
    data = b"\0" + s.encode() + b"\0"
    return b"\x96" + struct.pack("<H", len(data)) + data


def push_num(n):
    bits = struct.pack("<d", n)
    data = b"\x06" + bits[4:] + bits[:4]
    return b"\x96" + struct.pack("<H", len(data)) + data


TRACE = b"\x26"
SHOW = tag(1, b"")
hello = push_str("hello") + TRACE + push_num(1) + push_num(2) + b"\x47" + TRACE + b"\0"
func_body = push_str("x") + b"\x1c" + push_num(2) + b"\x0c" + b"\x3e"
func = (b"\x9b" + struct.pack("<H", 10) + b"dbl\0" + struct.pack("<H", 1) + b"x\0"
        + struct.pack("<H", len(func_body)) + func_body)
functions = func + push_num(21) + push_num(1) + push_str("dbl") + b"\x3d" + TRACE + b"\0"
objects = (push_str("o") + push_str("a") + push_num(1) + push_num(1) + b"\x43" + b"\x1d"
           + push_str("o") + b"\x1c" + b"\x55" + b"\x4c" + b"\x96\x01\x00\x02" + b"\x49"
           + b"\x9d\x02\x00\x00\x00" + b"\0")
place = bytes([0x22]) + struct.pack("<HH", 1, 2) + bytes([0x00]) + b"clip\0"
sprite = tag(39, struct.pack("<HH", 2, 1) + tag(12, hello) + SHOW + b"\0\0")


def bits(fields):
    """Packs (value, width) pairs most significant bit first, padded to a byte."""
    out, acc, used = bytearray(), 0, 0
    for value, width in fields:
        for i in range(width - 1, -1, -1):
            acc = acc << 1 | (value >> i) & 1
            used += 1
            if used == 8:
                out.append(acc)
                acc, used = 0, 0
    if used:
        out.append(acc << (8 - used))
    return bytes(out)


def square_shape(ident, size, rgb):
    """DefineShape: a square of `size` twips filled with `rgb`."""
    m = 0xFFFF
    rect = bits([(16, 5), (0, 16), (size, 16), (0, 16), (size, 16)])
    edges = []
    for dx, dy in ((size, 0), (0, size), (-size, 0), (0, -size)):
        edges += [(0b11, 2), (14, 4), (1, 1), (dx & m, 16), (dy & m, 16)]
    records = bits([(1, 4), (0, 4), (0b000101, 6), (16, 5), (0, 16), (0, 16), (1, 1)] + edges
                   + [(0, 6)])
    return tag(2, struct.pack("<H", ident) + rect + bytes([1, 0]) + rgb + b"\0" + records)


def button2(ident, parts, conditions, menu=0):
    """DefineButton2: parts (states, character, depth) and conditions (bits, key, actions)."""
    records = b""
    for states, character, depth in parts:
        records += bytes([states]) + struct.pack("<HH", character, depth) + b"\0\0"
    records += b"\0"
    body = struct.pack("<HBH", ident, menu, 2 + len(records)) + records
    for i, (transitions, key, code) in enumerate(conditions):
        size = 0 if i == len(conditions) - 1 else 4 + len(code)
        body += struct.pack("<HH", size, transitions | key << 9) + code
    return tag(34, body)


press = push_str("press") + TRACE + b"\0"
buttons = [square_shape(1, 1000, b"\xff\0\0"), square_shape(2, 600, b"\0\0\xff"),
           button2(3, [(1, 1, 1), (2, 2, 2), (4, 1, 3), (8, 1, 4)],
                   [(0x004, 0, press), (0x1FF, 0, hello), (0, 13, hello)]),
           tag(26, bytes([0x06]) + struct.pack("<HH", 1, 3) + b"\0"), SHOW]
seeds = {
    "movie-button": b"\0" + movie(buttons),
    "movie-trace": b"\0" + movie([tag(9, b"\x10\x20\x30"), tag(12, hello), SHOW]),
    "movie-compressed": b"\0" + movie([tag(12, functions), SHOW, tag(12, hello), SHOW],
                                      version=7, frames=2, compressed=True),
    "movie-sprite": b"\0" + movie([sprite, tag(26, place), SHOW, tag(28, struct.pack("<H", 1)),
                                   SHOW], frames=2),
    "actions-functions-6": b"\x06" + functions,
    "actions-objects-7": b"\x07" + objects,
    "actions-hello-4": b"\x04" + hello,
}
os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
