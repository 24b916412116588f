#!/usr/bin/env python3
"""Streams against Python's zlib: what StringStream.compress writes inflates with zlib and has
zlib's CRC-32 and Adler-32, what zlib writes (every level, several flush patterns) inflates with
uncompress, damaged and oversized streams give null, and a nameless FileStream leaves nothing
in the temporary folder."""

import os
import shutil
import subprocess
import sys
import zlib

KELPO = os.environ["KELPO"]
WORK = os.environ["WORK"]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run_script(name, text, *options):
    path = os.path.join(WORK, name + ".kps")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    env = dict(os.environ, TMPDIR=os.path.join(WORK, "tmp"))
    result = subprocess.run([KELPO, *options, "run", path, WORK], capture_output=True, text=True,
                            env=env, timeout=120)
    if result.returncode != 0:
        failures.append(f"{name}: exit {result.returncode}: {result.stderr}")
    return result.stdout.splitlines()


def samples():
    text = b"".join(b"line %d of some text\r\n" % (i % 37) for i in range(5000))
    noise = bytes((i * 7919 + (i >> 3) * 104729) % 256 for i in range(70000))
    return {"empty": b"", "byte": b"\x00", "text": text, "noise": noise,
            "mixed": noise[:9000] + text + bytes(range(256)) * 40}


def ours_to_zlib():
    names = samples()
    for name, data in names.items():
        with open(os.path.join(WORK, name + ".raw"), "wb") as f:
            f.write(data)
    script = ["var dir = ARGV[0];"]
    for name in names:
        for level in (0, 1, 6, 9):
            script.append(
                f'var s = StringStream.readFromFile(dir + "/{name}.raw");'
                f' s.compress({level}).saveToFile(dir + "/{name}.{level}.z"); trace("{name} " + s.crc);')
    lines = run_script("ours_to_zlib", "\n".join(script) + "\n")
    crcs = dict(line.split(" ") for line in lines)
    for name, data in names.items():
        check(int(crcs.get(name, -1)) == zlib.crc32(data), f"crc of {name}")
        for level in (0, 1, 6, 9):
            with open(os.path.join(WORK, f"{name}.{level}.z"), "rb") as f:
                packed = f.read()
            check(packed[:1] == b"\x78", f"{name} level {level}: zlib header")
            check((packed[0] * 256 + packed[1]) % 31 == 0, f"{name} level {level}: header check")
            try:
                check(zlib.decompress(packed) == data, f"{name} level {level}: content")
            except zlib.error as e:
                failures.append(f"{name} level {level}: zlib refuses it: {e}")
            check(int.from_bytes(packed[-4:], "big") == zlib.adler32(data),
                  f"{name} level {level}: Adler-32 trailer")


def zlib_streams(data):
    streams = {f"level{level}": zlib.compress(data, level) for level in (0, 1, 6, 9)}
    sync = zlib.compressobj(5)
    pieces = [sync.compress(data[i:i + 1000]) + sync.flush(zlib.Z_SYNC_FLUSH)
              for i in range(0, len(data), 1000)]
    streams["sync"] = b"".join(pieces) + sync.flush()
    full = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_FILTERED)
    streams["filtered"] = full.compress(data) + full.flush(zlib.Z_FULL_FLUSH) + full.flush()
    streams["trailing"] = zlib.compress(data) + b"after the stream"
    return streams


def zlib_to_ours():
    data = samples()["mixed"]
    streams = zlib_streams(data)
    good = zlib.compress(data)
    streams_bad = {
        "truncated": good[:-5],
        "headless": good[2:],
        "flipped": good[:40] + bytes([good[40] ^ 0xFF]) + good[41:],
        "badcheck": good[:-1] + bytes([good[-1] ^ 1]),
        "raw": zlib.compress(data)[2:-4],
        "gzip": zlib.compressobj(6, zlib.DEFLATED, 31).compress(data),
    }
    script = ["var dir = ARGV[0];"]
    for name, packed in {**streams, **streams_bad}.items():
        with open(os.path.join(WORK, name + ".in.z"), "wb") as f:
            f.write(packed)
        script.append(
            f'var u = StringStream.readFromFile(dir + "/{name}.in.z").uncompress();'
            f' if (u === null) trace("{name} null"); else {{ u.saveToFile(dir + "/{name}.out");'
            f' trace("{name} " + u.length); }}')
    lines = run_script("zlib_to_ours", "\n".join(script) + "\n")
    results = dict(line.split(" ") for line in lines)
    for name in streams:
        check(results.get(name) == str(len(data)), f"{name}: inflated length {results.get(name)}")
        if results.get(name) != "null" and os.path.exists(os.path.join(WORK, name + ".out")):
            with open(os.path.join(WORK, name + ".out"), "rb") as f:
                check(f.read() == data, f"{name}: inflated content")
    for name in streams_bad:
        check(results.get(name) == "null", f"{name}: damaged stream gave {results.get(name)}")


def oversized():
    # 64 MiB of zeros in about 64 KiB: with a 16 MiB heap the inflated stream may not exist.
    bomb = zlib.compressobj(9)
    chunk = bytes(1 << 20)
    packed = b"".join(bomb.compress(chunk) for _ in range(64)) + bomb.flush()
    with open(os.path.join(WORK, "bomb.z"), "wb") as f:
        f.write(packed)
    lines = run_script("oversized",
                       'var u = StringStream.readFromFile(ARGV[0] + "/bomb.z").uncompress();\n'
                       'trace(u === null);\n'
                       'var f = new FileStream(ARGV[0] + "/bomb.z", "r");\n'
                       'trace(f.read(9223372036854775807).length == f.length);\n',
                       "--heap-limit", str(16 << 20))
    check(lines == ["true", "true"], f"oversized stream: {lines}")


def temporary_stream():
    tmp = os.path.join(WORK, "tmp")
    lines = run_script("temporary",
                       'var a = new FileStream(); a.write("abc"); a.pos = 0; trace(a.readLine());\n'
                       'a.close();\n'
                       'var b = new Stream(); b.write("left open");\n')
    check(lines == ["abc"], f"temporary stream: {lines}")
    check(os.listdir(tmp) == [], f"temporary files left behind: {os.listdir(tmp)}")


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(WORK, "tmp"))
    ours_to_zlib()
    zlib_to_ours()
    oversized()
    temporary_stream()
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
