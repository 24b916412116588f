"""The FTP session class against real servers on free ports of 127.0.0.1, passive and active:
pyftpdlib (a user with a temporary home; it offers MLSD) and vsftpd (anonymous, with a config
file of its own; Unix LIST lines). The script tool runs ftp_session.kps as a user would; the
fixture makes the 10 MiB file and checks byte for byte what went up and what came down."""
import filecmp
import os
import pwd
import shutil
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KELPO = os.environ["KELPO"]
WORK = os.environ["WORK"]

PYFTPD_SERVER = r"""
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
home, user, password = sys.argv[1:4]
logging.basicConfig(level=logging.WARNING)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, home, perm="elradfmwMT")
class Handler(FTPHandler):
    pass
Handler.authorizer = authorizer
Handler.auth_failed_timeout = 0
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.address[1], flush=True)
server.serve_forever()
"""

VSFTPD_CONFIG = """listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={port}
background=NO
anonymous_enable=YES
no_anon_password=YES
local_enable=NO
anon_root={root}
secure_chroot_dir={empty}
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
seccomp_sandbox=NO
pasv_enable=YES
port_enable=YES
connect_from_port_20=NO
xferlog_enable=NO
vsftpd_log_file={log}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def greets(port, proc):
    """Waits until the server on `port` sends its greeting."""
    for _ in range(100):
        if proc.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                if s.recv(100).startswith(b"220"):
                    return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


def pyftpdlib_python():
    """An interpreter that has pyftpdlib (the Debian package installs it for the system's)."""
    for python in (sys.executable, "/usr/bin/python3"):
        if python and subprocess.run([python, "-c", "import pyftpdlib"],
                                     capture_output=True).returncode == 0:
            return python
    return None


def start_pyftpdlib(base):
    python = pyftpdlib_python()
    if not python:
        sys.exit("pyftpdlib is missing (scripts/install-deps installs python3-pyftpdlib)")
    home = os.path.join(base, "home")
    os.makedirs(home)
    log = open(os.path.join(base, "server.log"), "w")
    proc = subprocess.Popen([python, "-c", PYFTPD_SERVER, home, "kelpo", "s3cret"],
                            stdout=subprocess.PIPE, stderr=log, text=True)
    port = int(proc.stdout.readline() or 0)
    if not port or not greets(port, proc):
        proc.kill()
        sys.exit("pyftpdlib did not start: see " + log.name)
    return proc, port, home, ["kelpo", "s3cret", ""]


def vsftpd_unusable():
    """Why vsftpd cannot run here, or None."""
    if not shutil.which("vsftpd"):
        return "vsftpd is not installed"
    if os.geteuid() != 0:
        return "vsftpd needs root (it changes to its own users and root folder)"
    try:
        pwd.getpwnam("ftp")
    except KeyError:
        return "there is no user ftp for anonymous sessions"
    return None


def start_vsftpd(base):
    root, empty = os.path.join(base, "root"), os.path.join(base, "empty")
    pub = os.path.join(root, "pub")
    os.makedirs(pub)
    os.makedirs(empty)
    # Anonymous sessions may not write the root they are locked into: they write pub/.
    os.chmod(root, 0o755)
    ftp = pwd.getpwnam("ftp")
    os.chown(pub, ftp.pw_uid, ftp.pw_gid)
    # A port found free may be taken before vsftpd binds it: try again with another.
    for _ in range(5):
        port = free_port()
        config = os.path.join(base, "vsftpd.conf")
        with open(config, "w") as f:
            f.write(VSFTPD_CONFIG.format(port=port, root=root, empty=empty,
                                         log=os.path.join(base, "vsftpd.log")))
        proc = subprocess.Popen(["vsftpd", config], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        if greets(port, proc):
            return proc, port, pub, ["", "", "pub"]
        proc.kill()
        proc.wait()
    return None


def run_session(name, mode, port, server_dir, login, local):
    """Runs the session script; returns the failures."""
    os.makedirs(local)
    big = os.path.join(local, "big.bin")
    with open(big, "wb") as f:
        f.write(os.urandom(10 * 1024 * 1024))
    open(os.path.join(local, "empty.bin"), "wb").close()
    # The active runs collect at every safepoint: the progress handlers must stay rooted.
    options = ["--gc-threshold", "0"] if mode == "active" else []
    run = subprocess.run([KELPO] + options + ["run", os.path.join(HERE, "ftp_session.kps"), str(port),
                          login[0], login[1], mode, login[2], local],
                         capture_output=True, text=True, timeout=300)
    with open(os.path.join(HERE, "ftp_session.out")) as f:
        expected = f.read()
    failures = []
    if run.returncode != 0 or run.stdout != expected or run.stderr:
        failures.append(f"{name} {mode}: exit {run.returncode}\n--- stdout\n{run.stdout}"
                        f"--- expected\n{expected}--- stderr\n{run.stderr}")
    for copy in (os.path.join(local, "down.bin"), os.path.join(server_dir, "kept.bin")):
        if not os.path.exists(copy) or not filecmp.cmp(big, copy, shallow=False):
            failures.append(f"{name} {mode}: {copy} differs from what was sent")
        elif copy.startswith(server_dir):
            os.remove(copy)  # the next run starts from the same folder
    return failures


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    servers = [("pyftpdlib", start_pyftpdlib)]
    reason = vsftpd_unusable()
    if reason:
        print("vsftpd skipped: " + reason + "; pyftpdlib covers every case")
    else:
        servers.append(("vsftpd", start_vsftpd))
    failures = []
    for name, start in servers:
        base = os.path.join(WORK, name)
        os.makedirs(base)
        started = start(base)
        if not started:
            failures.append(f"{name} did not start (see {base})")
            continue
        proc, port, server_dir, login = started
        try:
            for mode in ("passive", "active"):
                failures += run_session(name, mode, port, server_dir, login,
                                        os.path.join(base, "local-" + mode))
        finally:
            proc.kill()
            proc.wait()
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
