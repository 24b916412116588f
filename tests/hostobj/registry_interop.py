"""The registry store under several processes: script processes writing different keys at once
lose nothing, and a process killed (SIGKILL) in the middle of its writes leaves a store
that opens, passes SQLite's integrity check and holds each value whole, old or new."""
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import time

KELPO = os.environ["KELPO"]
WORK = os.environ["WORK"]
STORE = os.path.join(WORK, "registry.sqlite3")


def script(name, source):
    path = os.path.join(WORK, name)
    with open(path, "w") as f:
        f.write(source)
    return path


def start(path, *args):
    env = dict(os.environ, KELPO_REGISTRY=STORE, HOME=os.path.join(WORK, "home"))
    return subprocess.Popen([KELPO, "run", path, *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env)


def finish(process):
    out, err = process.communicate(timeout=120)
    if process.returncode != 0:
        sys.exit(f"kelpo failed ({process.returncode}):\n{out}{err}")
    return out


WRITER = """
var key = RegKey.create("HKCU\\\\Software\\\\Interop\\\\" + ARGV[0]);
var v = new RegValue();
for (var i = 0; i < 400; i++) {
    v.name = "Value " + i;
    v.type = 4;
    v.data = i;
    if (!key.write(v)) trace("write " + i + " failed");
    if (key.getValue(v.name) == null) trace("read " + i + " failed");
    if (i % 50 == 0) key.create("Sub " + i);
}
"""

COUNTER = """
var v = new RegValue();
for (var i = 0; i < 400; i++) {
    var key = RegKey.create("HKCU\\\\Software\\\\Interop\\\\" + ARGV[0]);
    v.name = "Value " + i;
    v.type = 4;
    var value = key.getValue(v.name);
    if (value == null || value.data != i) trace("value " + i + " lost");
}
trace(RegKey("HKCU\\\\Software\\\\Interop\\\\" + ARGV[0]).getValues().length + " values, " +
      RegKey("HKCU\\\\Software\\\\Interop\\\\" + ARGV[0]).getSubkeyNames().length + " subkeys");
"""

# Writes ever new versions of a large value: the counter at both ends of 64 KiB.
CHURN = """
var key = RegKey.create("HKCU\\\\Software\\\\Churn");
var v = new RegValue();
v.name = "Big";
v.type = 1;
var filler = "x";
while (filler.length < 65536) filler += filler;
for (var i = 0; ; i++) {
    v.data = i + ":" + filler + ":" + i;
    key.write(v);
    key.create("Sub" + (i % 7));
    key.deleteKey("Sub" + ((i + 3) % 7));
}
"""


def two_writers():
    writer = script("writer.kps", WRITER)
    names = ("First", "Second", "Third", "Fourth")
    processes = [start(writer, name) for name in names]
    for p in processes:
        out = finish(p)
        if out:
            sys.exit("a writer reported: " + out)
    counter = script("counter.kps", COUNTER)
    for name in names:
        out = finish(start(counter, name)).strip()
        if out != "400 values, 8 subkeys":
            sys.exit(f"{name}: {out}")


def wait_for_first_write():
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if os.path.exists(STORE):
            db = sqlite3.connect(STORE, timeout=15)
            try:
                if db.execute("SELECT 1 FROM vals WHERE name = 'Big'").fetchone():
                    return
            except sqlite3.OperationalError:
                pass  # the schema is not there yet
            finally:
                db.close()
        time.sleep(0.02)
    sys.exit("the writer never wrote")


def killed_writer():
    churn = script("churn.kps", CHURN)
    seen = set()
    for round_ in range(5):
        p = start(churn)
        wait_for_first_write()
        time.sleep(random.uniform(0.05, 0.4))
        p.send_signal(signal.SIGKILL)
        p.wait()
        db = sqlite3.connect(STORE, timeout=15)
        if db.execute("PRAGMA integrity_check").fetchone()[0] != "ok":
            sys.exit(f"round {round_}: integrity check failed")
        if db.execute("PRAGMA foreign_key_check").fetchall():
            sys.exit(f"round {round_}: values of missing keys")
        rows = db.execute("SELECT data FROM vals WHERE name = 'Big'").fetchall()
        db.close()
        if len(rows) != 1:
            sys.exit(f"round {round_}: {len(rows)} copies of the value")
        data = bytes(rows[0][0]).decode()
        head, _, rest = data.partition(":")
        _, _, tail = rest.rpartition(":")
        if head != tail or len(data) < 65536:
            sys.exit(f"round {round_}: a torn value ({head} / {tail}, {len(data)} bytes)")
        seen.add(int(head))
    # The store still works for the next process.
    finish(start(script("after.kps", 'if (RegKey("HKCU\\\\Software\\\\Churn").getValue("big")'
                                     ' == null) trace("value gone");')))
    return seen


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(os.path.join(WORK, "home"))
    two_writers()
    seen = killed_writer()
    print(f"registry interop: ok (values after the kills: {sorted(seen)})")


main()
