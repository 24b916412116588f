"""Starting a test server on a free port of 127.0.0.1, for the interoperability checks."""
import socket
import subprocess
import sys
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_on_free_port(command, what):
    """Runs command(port) and waits until it accepts TCP connections on that port. A port found
    free may be taken before the server binds it: then it tries another. Returns the process
    and the port; ends the check when five tries fail."""
    for _ in range(5):
        port = free_port()
        proc = subprocess.Popen(command(port), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return proc, port
            except OSError:
                if proc.poll() is not None:
                    break
                time.sleep(0.05)
        proc.kill()
    sys.exit(f"could not start {what}")
