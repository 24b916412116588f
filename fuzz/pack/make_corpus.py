#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_pack: one small input per payload reader, each a selector
byte (the reader, as in fuzz_pack.cpp) and the reader's input, taken from a projector that the
built packager makes from a small project. Run from the repository root after building
build/bin/kelpo-pack; the outputs in fuzz/pack/corpus/ are committed.

  0 packed block (the ST resource)   4 additional-files archive
  1 settings record (ST inflated)    5 resource block
  2 movie list (ML inflated)         6 profile identity (ID)
  3 region masks (RG inflated)       7 a whole projector file
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

DESCRIPTION = """[project]
id = Acme/Demo\\1.0
output = out/demo
aboutBitmap = art/about.bmp
additionalFiles = extra

[settings]
appName = "Demo Player"
companyName = Acme
version = 2.1
windowShape = $WSTRANSPARENT
shapeSource = round
caption = Demo
aboutPicture = art/about.bmp

[link1Font]
faceName = Arial
height = -12

[movies]
mode = extract
movie = movies/intro.swf
plugin = plugins/helper.so

[masks]
round = masks/round.msk

[scripts]
INITIALIZE = scripts/init.kps
"""

FILES = {
    "art/about.bmp": b"BM pretend bitmap",
    "movies/intro.swf": b"FWS intro",
    "plugins/helper.so": b"plug-in",
    "masks/round.msk": b"mask bytes",
    "scripts/init.kps": b"trace('hello');\nreturn true;\n",
    "extra/readme.txt": b"read me",
    "extra/sub/data.bin": bytes(range(256)) * 4,
    "base": b"pretend executable",
}


def resources(block):
    """The entries of a resource block, as {(type, name): bytes}."""
    trailer = block[-44:]
    dir_offset, dir_size, count = struct.unpack_from("<QQI", trailer, 0)
    out, at = {}, dir_offset
    for _ in range(count):
        _, tlen = struct.unpack_from("<HH", block, at)
        rtype = block[at + 4:at + 4 + tlen].decode()
        at += 4 + tlen
        (nlen,) = struct.unpack_from("<H", block, at)
        name = block[at + 2:at + 2 + nlen].decode()
        at += 2 + nlen
        offset, size = struct.unpack_from("<QQ", block, at)
        at += 16
        out[(rtype.upper(), name.upper())] = block[offset:offset + size]
    return out


def inflate(packed):
    return zlib.decompress(packed[16:])


def main():
    tool = os.path.abspath("build/bin/kelpo-pack")
    out_dir = "fuzz/pack/corpus"
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for name, data in FILES.items():
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        with open(os.path.join(work, "project.ini"), "w") as f:
            f.write(DESCRIPTION)
        subprocess.run([tool, "--base", "base", "project.ini"], cwd=work, check=True)
        with open(os.path.join(work, "out", "demo"), "rb") as f:
            projector = f.read()
    length, present = struct.unpack_from("<ii", projector, len(projector) - 8)
    archive_start = len(projector) - 8 - length if present else len(projector)
    archive = projector[archive_start:len(projector) - 8] if present else b""
    block_end = archive_start
    (block_size,) = struct.unpack_from("<Q", projector, block_end - 44 + 24)
    block = projector[block_end - block_size:block_end]
    res = resources(block)
    seeds = {
        "block": (0, res[("VANTOR", "ST")]),
        "settings": (1, inflate(res[("VANTOR", "ST")])),
        "movies": (2, inflate(res[("VANTOR", "ML")])),
        "masks": (3, inflate(res[("VANTOR", "RG")])),
        "archive": (4, archive),
        "resources": (5, block),
        "identity": (6, res[("VANTOR", "ID")]),
        "projector": (7, projector),
    }
    for name, (selector, data) in seeds.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(bytes([selector]) + data)
    for name, selector in (("python_block.bin", 0), ("traversal_projector.bin", 7)):
        with open(os.path.join("tests/projector/fixtures", name), "rb") as f:
            data = f.read()
        with open(os.path.join(out_dir, "fixture_" + name.split(".")[0]), "wb") as f:
            f.write(bytes([selector]) + data)


if __name__ == "__main__":
    sys.exit(main())
