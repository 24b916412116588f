"""Inet's HTTP methods against real servers on 127.0.0.1: python3 -m http.server for plain
HTTP, and an HTTPS server whose certificate comes from a certificate authority this check makes
with openssl and hands to the script tool through KELPO_CA_FILE. Downloads must be
byte-identical, the header queries must agree with what curl receives for the same request,
and the failures must leave the files as documented."""
import os
import shutil
import subprocess
import sys

from local_server import start_on_free_port

HERE = os.path.dirname(os.path.abspath(__file__))
KELPO = os.environ["KELPO"]
WORK = os.environ["WORK"]
WWW = os.path.join(WORK, "www")
OUT = os.path.join(WORK, "out")
MODIFIED = 1700000000
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def make_files():
    os.makedirs(WWW)
    os.makedirs(OUT)
    with open(os.path.join(WWW, "big.bin"), "wb") as f:
        f.write(os.urandom(100037))  # not a multiple of 512
    os.utime(os.path.join(WWW, "big.bin"), (MODIFIED, MODIFIED))
    with open(os.path.join(WWW, "small.txt"), "wb") as f:
        f.write(b"small file\n" * 20)
    open(os.path.join(WWW, "empty.bin"), "wb").close()
    with open(os.path.join(WWW, "huge.bin"), "wb") as f:
        f.truncate(5 * 1024 ** 3)  # sparse: a size past 32 bits, costs nothing
    with open(os.path.join(OUT, "missing.out"), "w") as f:
        f.write("kept")


def make_certificates():
    def ssl(*args):
        subprocess.run(["openssl", *args], cwd=WORK, check=True, capture_output=True)
    ssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
        "-days", "2", "-subj", "/CN=Kelpo test CA")
    ssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=127.0.0.1")
    with open(os.path.join(WORK, "san.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    ssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "san.ext")


def start(args, env=None):
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                            env=env)
    return proc, int(proc.stdout.readline())


def start_http_server():
    return start_on_free_port(lambda port: [sys.executable, "-m", "http.server", str(port),
                                            "--bind", "127.0.0.1", "--directory", WWW],
                              "python3 -m http.server")


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env.update(extra)
    return env


def run(script, *args, **env):
    r = subprocess.run([KELPO, "run", os.path.join(HERE, script), *args], capture_output=True,
                       text=True, timeout=120, env=clean_env(**env))
    check(r.returncode == 0 and not r.stderr, f"{script}: exit {r.returncode}, {r.stderr}")
    return dict(line.split(" ", 1) for line in r.stdout.splitlines())


def read(name):
    with open(os.path.join(OUT, name), "rb") as f:
        return f.read()


def www(name):
    with open(os.path.join(WWW, name), "rb") as f:
        return f.read()


def check_downloads(lines, plain_port):
    big = www("big.bin")
    blocks = (len(big) + 511) // 512
    check(lines["plain"] == f"true events={blocks} first=1:512 last=1:{len(big)}", lines["plain"])
    check(read("big.out") == big, "plain download differs")
    check(lines["https"].startswith(f"true events={blocks}"), lines["https"])
    check(read("big-tls.out") == big, "HTTPS download differs")
    check(lines["empty"] == "true events=0 first=undefined last=undefined", lines["empty"])
    check(read("empty.out") == b"", "empty download")
    check(lines["redirect"].startswith("true events=1 "), lines["redirect"])
    check(read("redirect.out") == www("small.txt"), "redirect download")
    # HTTPS never hands over to plain HTTP; the file is not made.
    check(lines["https-to-http"].startswith("false events=1 first=0:"), lines["https-to-http"])
    check(not os.path.exists(os.path.join(OUT, "downgrade.out")), "downgrade made a file")
    # An HTTP error is a failure to open: the reason, and the file as it was.
    check(lines["missing"].startswith("false events=1 first=0:HTTP/1.0 404"), lines["missing"])
    check(read("missing.out") == b"kept", "a 404 touched the file")
    # A body cut short is a failure, never a success with a short file; what came is kept.
    check(lines["truncated"].startswith("false events=6 first=1:512 last=0:"), lines["truncated"])
    check(read("truncated.out") == b"t" * 3000, "truncated download")
    check(lines["refused"].startswith("false events=1 first=0:"), lines["refused"])
    check(not os.path.exists(os.path.join(OUT, "refused.out")), "refused made a file")
    check(lines["unwritable"] == "false events=0 first=undefined last=undefined",
          lines["unwritable"])
    check(lines["full"].startswith("false events=0"), "a failed write: " + lines["full"])
    check(lines["crlf"] == "false events=0 first=undefined last=undefined", lines["crlf"])
    check(not os.path.exists(os.path.join(OUT, "crlf.out")), "CR LF URL made a file")
    check(lines["space"].startswith("true"), lines["space"])
    echoed = read("space.out").decode() if os.path.exists(os.path.join(OUT, "space.out")) else ""
    check("Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)" in echoed, "user agent: " + echoed)
    # The handler said stop at the first block: that block only.
    check(lines["abort"] == "false events=1 first=1:512 last=1:512", lines["abort"])
    check(read("abort.out") == big[:512], "aborted download")
    check(lines["global"] == "true", "getUrl on the global: " + lines["global"])
    check(lines["status"] == "200 404 -1 -1 200", "status: " + lines["status"])
    check(lines["size"] == f"{len(big)} {5 * 1024 ** 3} 220 -1", "size: " + lines["size"])
    modified = [float(t) for t in lines["modified"].split()]  # floats, printed as such
    check(modified == [MODIFIED * 1000, 0], "modified: " + lines["modified"])
    check(lines["header"] == "application/octet-stream true true true", "header: " + lines["header"])


def check_headers_against_curl(url):
    """Every header curl receives, asked for by name through getHttpFileHeader."""
    dump = subprocess.run(["curl", "-s", "-D", "-", "-o", "/dev/null", url], capture_output=True,
                          text=True, env=clean_env(), check=True).stdout
    fields = [line.split(":", 1) for line in dump.splitlines()[1:] if ":" in line]
    names = [name.strip() for name, _ in fields]
    got = run("inet_headers.kps", url, *names)
    for name, value in fields:
        name, value = name.strip(), value.strip()
        mine = got.get(name + ":", "").strip()
        if name.lower() == "date":  # the two requests may fall in different seconds
            check(abs(parse_date(mine) - parse_date(value)) <= 2, f"Date {mine} / {value}")
        else:
            check(mine == value, f"{name}: {mine!r}, curl {value!r}")
    check(len(names) >= 4, "curl saw too few headers: " + dump)


def parse_date(text):
    from email.utils import parsedate_to_datetime
    return parsedate_to_datetime(text).timestamp()


def check_untrusted(tls_url):
    """Without the test's certificate authority the HTTPS server is not trusted."""
    lines = run("inet_https_untrusted.kps", tls_url + "/small.txt", os.path.join(OUT, "u.out"))
    check(lines.get("untrusted") == "false 0", "untrusted server: " + str(lines))
    check(not os.path.exists(os.path.join(OUT, "u.out")), "untrusted server made a file")


def check_failing_handler(url):
    """A handler that throws stops the download; the run reports it and ends with status 2."""
    out = os.path.join(OUT, "handler.out")
    r = subprocess.run([KELPO, "run", os.path.join(HERE, "inet_handler_error.kps"), url, out],
                       capture_output=True, text=True, timeout=60, env=clean_env())
    check(r.stdout == "result false calls 1\n" and "handler failed" in r.stderr
          and r.returncode == 2, f"failing handler: {r.returncode} {r.stdout!r} {r.stderr!r}")
    check(read("handler.out") == www("big.bin")[:512], "failing handler: file")


def main():
    for tool in ("openssl", "curl"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (scripts/install-deps installs it)")
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    make_files()
    make_certificates()
    plain, plain_port = start_http_server()
    plain_url = f"http://127.0.0.1:{plain_port}"
    env = dict(os.environ, PLAIN_URL=plain_url + "/small.txt")
    server = [sys.executable, os.path.join(HERE, "inet_http_server.py"), WWW]
    odd, odd_port = start(server, env)
    tls, tls_port = start(server + [os.path.join(WORK, "server.pem"),
                                    os.path.join(WORK, "server.key")], env)
    tls_url = f"https://127.0.0.1:{tls_port}"
    try:
        lines = run("inet_http.kps", plain_url, tls_url, f"http://127.0.0.1:{odd_port}", OUT,
                    KELPO_CA_FILE=os.path.join(WORK, "ca.pem"))
        check_downloads(lines, plain_port)
        check_headers_against_curl(plain_url + "/big.bin")
        check_untrusted(tls_url)
        check_failing_handler(plain_url + "/big.bin")
    finally:
        for proc in (plain, odd, tls):
            proc.kill()
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
