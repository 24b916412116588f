#!/usr/bin/env python3
"""File, Folder and Drive against the system's own tools: times agree with stat and touch -d,
disk figures with df -B1, sizes past 4 GiB are whole, and file names that are not UTF-8 keep
their bytes through script strings."""
import os
import shutil
import subprocess
import sys

KELPO = os.environ["KELPO"]
WORK = os.environ["WORK"]
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def run_script(source, *args):
    path = os.path.join(WORK, "check.kps")
    with open(path, "w") as f:
        f.write(source)
    done = subprocess.run([KELPO, "run", path, *args], capture_output=True, env={**os.environ, "TZ": "UTC"})
    if done.returncode != 0:
        sys.exit(f"kelpo failed ({done.returncode}):\n{done.stderr.decode(errors='replace')}")
    return done.stdout.decode("utf-8", "surrogateescape").splitlines()


def stat_ms(path, field):
    """A time of `path` in milliseconds, as stat prints it (%.3X access, %.3Y change, %.3W birth)."""
    text = subprocess.run(["stat", "-c", f"%.3{field}", path], capture_output=True, text=True,
                          check=True).stdout.strip()
    if text in ("-", "0.000", "0"):
        return None
    return round(float(text) * 1000)


def times():
    path = os.path.join(WORK, "times.txt")
    with open(path, "w") as f:
        f.write("x")
    subprocess.run(["touch", "-d", "2001-02-03 04:05:06.789 UTC", path], check=True)
    lines = run_script("""
var f = new File(ARGV[0]);
trace(f.dateLastModified);
trace(f.dateLastAccessed);
trace(f.dateCreated);
f.dateLastModified = 1234567890123;
f.dateLastAccessed = -86400001;
""", path)
    check("modified after touch -d", int(lines[0]), 981173106789)
    check("accessed after touch -d", int(lines[1]), 981173106789)
    birth = stat_ms(path, "W")
    check("created as stat sees it", lines[2], "NaN" if birth is None else str(birth))
    check("modified as stat sees it", stat_ms(path, "Y"), 1234567890123)
    check("accessed as stat sees it", stat_ms(path, "X"), -86400001)


def disk_space():
    lines = run_script("""
var c = new Drive("C:");
trace(c.totalSize);
trace(c.availableSpace);
trace(c.freeSpace);
""")
    df = subprocess.run(["df", "-B1", "--output=size,avail", "/"], capture_output=True, text=True,
                        check=True).stdout.split("\n")[1].split()
    total, available, free = (int(x) for x in lines)
    check("total size as df -B1 has it", total, int(df[0]))
    # Other programs write meanwhile: the available bytes agree within a margin.
    if abs(available - int(df[1])) > 256 << 20:
        failures.append(f"available space {available} is far from df's {df[1]}")
    if not total >= free >= available:
        failures.append(f"total {total}, free {free}, available {available} out of order")


def large_sizes():
    folder = os.path.join(WORK, "large")
    os.makedirs(os.path.join(folder, "sub"))
    sizes = {"big.bin": 5 << 30, "sub/odd.bin": (4 << 30) + 1, "small.txt": 3}
    for name, size in sizes.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.truncate(size)  # sparse: no disk space needed
    lines = run_script("""
trace(new File(ARGV[0] + "/big.bin").size);
trace(new Folder(ARGV[0]).size);
""", folder)
    check("size of a 5 GiB file", int(lines[0]), 5 << 30)
    check("size of a folder of large files", int(lines[1]), sum(sizes.values()))


def byte_names():
    folder = os.path.join(WORK, "names").encode()
    os.makedirs(folder)
    with open(os.path.join(folder, b"bad\xff\xfe.bin"), "wb") as f:
        f.write(b"12345")
    lines = run_script("""
var names = new Folder(ARGV[0]).files;
var f = new File(names[0]);
trace(names.length + " " + f.size + " " + f.name.length);
trace(f.copy(ARGV[0] + "/copy\\uDCC0.txt") + " " + f.remove());
""", folder.decode("utf-8", "surrogateescape"))
    check("listing and size through the odd name", lines[0], "1 5 9")
    check("copy and remove through it", lines[1], "true true")
    check("bytes on disk", os.listdir(folder), [b"copy\xc0.txt"])


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    for step in (times, disk_space, large_sizes, byte_names):
        step()
    if failures:
        sys.exit("\n".join(failures))


main()
