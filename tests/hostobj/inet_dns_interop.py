"""Inet.mxfind against real DNS servers on 127.0.0.1, over TCP: dnsmasq answering MX records
(--mx-host), and a server of our own that answers every query with a broken reply of the kind
its domain names. Broken replies must give an empty array, never a crash or a hang."""
import os
import shutil
import socket
import struct
import subprocess
import sys
import threading

from local_server import free_port, start_on_free_port

HERE = os.path.dirname(os.path.abspath(__file__))
KELPO = os.environ["KELPO"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def start_dnsmasq():
    return start_on_free_port(lambda port: [
        "dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
        "--bind-interfaces", "--listen-address=127.0.0.1", f"--port={port}", "--pid-file=",
        "--user=" + os.environ.get("USER", "root"),
        "--mx-host=example.test,mail2.example.test,20",
        "--mx-host=example.test,mail1.example.test,10",
        "--mx-host=other.test,mx.other.test,5"], "dnsmasq")


def name(dotted):
    return b"".join(bytes([len(p)]) + p.encode() for p in dotted.split(".") if p) + b"\0"


def mx(pref, exchange, owner=b"\xc0\x0c", rtype=15):
    rdata = struct.pack(">H", pref) + exchange
    return owner + struct.pack(">HHIH", rtype, 1, 300, len(rdata)) + rdata


def broken_reply(query):
    """The reply for the domain asked for: each one broken in its own way. Returns the bytes to
    send, the length prefix included (or left out, for a reply cut inside its prefix)."""
    qid = query[:2]
    qname_end = query.index(b"\0", 12) + 1
    question = query[12:qname_end + 4]
    labels, pos = [], 12
    while query[pos]:
        labels.append(query[pos + 1:pos + 1 + query[pos]].decode())
        pos += 1 + query[pos]
    kind = labels[0]
    head = lambda answers: qid + struct.pack(">HHHHH", 0x8180, 1, answers, 0, 0)
    base = 12 + len(question)
    replies = {
        # The exchange name points at itself.
        "loop": head(1) + question + mx(10, struct.pack(">H", 0xc000 | (base + 14))),
        # Two names pointing at each other.
        "pingpong": head(2) + question + mx(1, struct.pack(">H", 0xc000 | (base + 16 + 14)))
        + mx(2, struct.pack(">H", 0xc000 | (base + 14))),
        "outside": head(1) + question + mx(10, b"\xc3\xff"),
        "long": head(1) + question + mx(10, (b"\x3f" + b"a" * 63) * 5 + b"\0"),
        "badid": bytes([qid[0] ^ 0xff, qid[1]]) + head(1)[2:] + question + mx(10, name("mx.x")),
        "count": head(3) + question + mx(10, name("mx.x")),
        "rdlength": head(1) + question + b"\xc0\x0c" + struct.pack(">HHIH", 15, 1, 300, 900)
        + b"\0\1\0",
        # A CNAME ahead of the MX record: passed over, the MX taken.
        "cname": head(2) + question + b"\xc0\x0c" + struct.pack(">HHIH", 5, 1, 300, 9)
        + name("alias.x") + mx(7, name("mx.cname.test")),
    }
    if kind == "partial":  # the length says more than ever comes
        body = head(1) + question + mx(10, name("mx.x"))
        return struct.pack(">H", len(body) + 50) + body
    if kind == "halflength":
        return b"\x00"
    if kind == "empty":
        return struct.pack(">H", 0)
    body = replies[kind]
    return struct.pack(">H", len(body)) + body


def serve_broken(listener):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        with conn:
            try:
                size = struct.unpack(">H", conn.recv(2, socket.MSG_WAITALL))[0]
                conn.sendall(broken_reply(conn.recv(size, socket.MSG_WAITALL)))
            except (OSError, struct.error, KeyError, ValueError):
                pass


def run(server, *domains):
    r = subprocess.run([KELPO, "run", os.path.join(HERE, "inet_mx.kps"), server, *domains],
                       capture_output=True, text=True, timeout=60)
    check(r.returncode == 0 and not r.stderr, f"exit {r.returncode}: {r.stderr}")
    return r.stdout.splitlines()


def main():
    if not shutil.which("dnsmasq"):
        sys.exit("dnsmasq is missing (scripts/install-deps installs it)")
    dnsmasq, port = start_dnsmasq()
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    threading.Thread(target=serve_broken, args=(listener,), daemon=True).start()
    try:
        got = run(f"127.0.0.1:{port}", "example.test", "other.test.", "nothing.test", "a..b")
        check(got == ["example.test 2 10=mail1.example.test 20=mail2.example.test",
                      "other.test. 1 5=mx.other.test", "nothing.test 0", "a..b 0"],
              f"dnsmasq: {got}")
        kinds = ["loop", "pingpong", "outside", "long", "badid", "count", "rdlength", "partial",
                 "halflength", "empty"]
        got = run(f"localhost:{listener.getsockname()[1]}", *[k + ".test" for k in kinds],
                  "cname.test")
        check(got == [k + ".test 0" for k in kinds] + ["cname.test 1 7=mx.cname.test"],
              f"broken replies: {got}")
        refused = run(f"127.0.0.1:{free_port()}", "example.test")
        check(refused == ["example.test 0"], f"refused: {refused}")
        bad_port = run("127.0.0.1:99999", "example.test")
        check(bad_port == ["example.test 0"], f"bad port: {bad_port}")
    finally:
        dnsmasq.kill()
        listener.close()
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
