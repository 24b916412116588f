"""Inet.ping and Inet.isInetConnected, run as a user would, on loopback only.

In this network namespace ping goes through whichever ICMP socket the system grants (a raw one
for root when net.ipv4.ping_group_range leaves the group out). Where unshare can make a network
namespace of its own, both kinds are tried there on purpose (the datagram socket by opening
ping_group_range inside it, the raw one by closing it), together with requests the system
leaves unanswered (net.ipv4.icmp_echo_ignore_all), a name that cannot resolve (there is no DNS
in that namespace), and both sockets refused (CAP_NET_RAW dropped, the range closed). A machine
that allows none of this says so and skips that part."""
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
KELPO = os.environ["KELPO"]
SCRIPT = os.path.join(HERE, "inet_ping.kps")
failures = []
RAW_REPLY = re.compile(r"event 4 (\d+) Reply from 127\.0\.0\.1: bytes=32 time=(\d+)ms TTL=64 "
                       r"icmp_seq=(\d+)$")
DGRAM_REPLY = re.compile(r"event 4 (\d+) Reply from 127\.0\.0\.1: bytes=32 time=(\d+)ms TTL=64$")
BANNER = "event 3 0 Pinging 127.0.0.1 [127.0.0.1]: with 32 bytes of data:||"


def check(condition, what):
    if not condition:
        failures.append(what)


def run(prefix, host, count, timeout=60):
    r = subprocess.run(prefix + [KELPO, "run", SCRIPT, host, str(count)], capture_output=True,
                       text=True, timeout=timeout)
    check(r.returncode == 0 and not r.stderr, f"{prefix} {host}: exit {r.returncode} {r.stderr}")
    return r.stdout.splitlines()


def check_replies(lines, raw, count, what):
    """`count` replies with plausible times, in order, then the counts."""
    events = lines[1:-2] if raw else lines[:-2]
    if raw:
        check(lines[0] == BANNER, f"{what}: banner {lines[:1]}")
    check(len(events) == count, f"{what}: {lines}")
    for seq, line in enumerate(events):
        m = (RAW_REPLY if raw else DGRAM_REPLY).match(line)
        check(m is not None, f"{what}: {line!r}")
        if m:
            check(m.group(1) == m.group(2) and int(m.group(1)) < 1000, f"{what}: time {line}")
            if raw:
                check(int(m.group(3)) == seq, f"{what}: sequence {line}")
    check(lines[-2:] == [f"replies {count}", "connected true"], f"{what}: {lines[-2:]}")


def in_namespace(setup, *command):
    """The command in a fresh network namespace after the shell commands of `setup`."""
    return ["unshare", "--net", "sh", "-ec", setup + '; exec "$@"', "sh", *command]


def namespace_tests():
    probe = subprocess.run(["unshare", "--net", "true"], capture_output=True)
    if probe.returncode != 0 or not shutil.which("ip"):
        print("skipped: no network namespace of our own (unshare --net refused)")
        return
    lo = "ip link set lo up"
    dgram = lo + "; sysctl -qw net.ipv4.ping_group_range='0 2147483647'"
    closed = lo + "; sysctl -qw net.ipv4.ping_group_range='1 0'"
    check_replies(run(in_namespace(dgram), "127.0.0.1", 3), False, 3, "datagram socket")
    check_replies(run(in_namespace(closed), "127.0.0.1", 2), True, 2, "raw socket")
    got = run(in_namespace(lo), "no.such.host", 2)
    check(got == ["event 2 0 Unkown host no.such.host", "replies 0", "connected false"],
          f"unknown host: {got}")
    if shutil.which("setpriv"):
        drop = ["setpriv", "--bounding-set", "-net_raw", "--inh-caps", "-net_raw"]
        got = run(in_namespace(closed, *drop), "127.0.0.1", 1)
        check(got == ["event 2 0 socket error", "replies 0", "connected false"],
              f"both sockets refused: {got}")
    # Echo requests the system leaves unanswered (net.ipv4.icmp_echo_ignore_all): each one
    # goes out and nothing comes back but, on a raw socket, the request itself.
    silent = "; sysctl -qw net.ipv4.icmp_echo_ignore_all=1"
    got = run(in_namespace(closed + silent), "127.0.0.1", 2)
    check(got[1:] == ["event 0 1000 Request timed out"] * 2 + ["replies 0", "connected false"],
          f"raw socket, no reply: {got}")
    got = run(in_namespace(dgram + silent), "127.0.0.1", 1, timeout=120)
    check(got == ["event 1 0 Destination host unreachable", "replies 0", "connected false"],
          f"datagram socket, no reply: {got}")


def main():
    lines = run([], "127.0.0.1", 3)
    if any("socket error" in line for line in lines):
        print("skipped here: this user may open neither an ICMP datagram socket "
              "(net.ipv4.ping_group_range) nor a raw one (CAP_NET_RAW)")
    else:
        check_replies(lines, lines[0].startswith("event 3"), 3, "this namespace")
    namespace_tests()
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
