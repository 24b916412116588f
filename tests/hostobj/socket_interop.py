"""Socket against real peers: TCP and UDP echo servers (socat) on free ports of 127.0.0.1,
driven by the script tool running socket_echo.kps as a user would."""
import os
import shutil
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KELPO = os.environ["KELPO"]


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(address):
    return subprocess.Popen(["socat", address, "PIPE"], stderr=subprocess.DEVNULL)


def wait_tcp(port, proc):
    for _ in range(100):
        if proc.poll() is not None:
            return False
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def start_peers():
    # A port found free may be taken before socat binds it: try again with another.
    for _ in range(5):
        tcp_port, udp_port = free_port(socket.SOCK_STREAM), free_port(socket.SOCK_DGRAM)
        tcp = start(f"TCP-LISTEN:{tcp_port},bind=127.0.0.1,reuseaddr,fork")
        if not wait_tcp(tcp_port, tcp):
            tcp.kill()
            continue
        udp = start(f"UDP-RECVFROM:{udp_port},bind=127.0.0.1,fork")
        time.sleep(0.2)
        if udp.poll() is None:
            return tcp, udp, tcp_port, udp_port
        tcp.kill()
    sys.exit("could not start the socat peers")


def main():
    if not shutil.which("socat"):
        sys.exit("socat is missing (scripts/install-deps installs it)")
    tcp, udp, tcp_port, udp_port = start_peers()
    try:
        run = subprocess.run([KELPO, "run", os.path.join(HERE, "socket_echo.kps"), str(tcp_port),
                              str(udp_port)], capture_output=True, text=True, timeout=60)
    finally:
        tcp.kill()
        udp.kill()
    with open(os.path.join(HERE, "socket_echo.out")) as f:
        expected = f.read()
    if run.returncode != 0 or run.stdout != expected or run.stderr:
        print(f"exit {run.returncode}\n--- stdout\n{run.stdout}--- expected\n{expected}"
              f"--- stderr\n{run.stderr}")
        sys.exit(1)


if __name__ == "__main__":
    main()
