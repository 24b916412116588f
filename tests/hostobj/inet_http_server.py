"""The HTTP(S) server of the Inet tests: the files of a folder, as python3 -m http.server serves
them, plus a few paths that misbehave on purpose. Listens on a free port of 127.0.0.1 and
prints the port on its first line of output.

    inet_http_server.py ROOT [CERT KEY]       (HTTPS with the certificate and key given)

/redirect answers 302 to /small.txt; /to-http answers 302 to the URL in the environment variable
PLAIN_URL; /truncated promises 10000 bytes and closes after 3000; /echo-headers returns the
request's header lines as its body."""
import functools
import http.server
import os
import ssl
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def redirect(self, where):
        self.send_response(302)
        self.send_header("Location", where)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        if self.path == "/redirect":
            return self.redirect("/small.txt")
        if self.path == "/to-http":
            return self.redirect(os.environ["PLAIN_URL"])
        if self.path == "/truncated":
            self.send_response(200)
            self.send_header("Content-Length", "10000")
            self.end_headers()
            self.wfile.write(b"t" * 3000)
            self.wfile.flush()
            self.close_connection = True
            return
        if self.path.startswith("/echo-headers"):
            body = str(self.headers).encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        try:
            super().do_GET()
        except (BrokenPipeError, ConnectionResetError):
            pass  # a client that wanted only the head


def main():
    root = sys.argv[1]
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Handler, directory=root))
    if len(sys.argv) > 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
