"""A loopback HTTPS server for the fetch module's tests.

    http_test_server.py CERT KEY
prints its port on the first line of standard output, then serves until it is ended.

/hello          200 with a few headers; echoes the request header X-Probe as X-Echo
/echo           answers the request method and body
/events         an event stream: one event, then a second once /release was asked for
/endless        an event stream that sends one event and then stays open
/redirect-in    302 to /hello on this server
/redirect-out   302 to http://example.invalid/
/redirect-other-origin  302 to /hello under the name localhost (another origin)
/requests       the paths asked for so far, one a line
"""

import http.server
import ssl
import sys
import threading
import time

released = threading.Event()
seen = []
seen_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def stream(self, first_event, wait):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(first_event)
        self.wfile.flush()
        wait()

    def handle_any(self):
        with seen_lock:
            seen.append(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if self.path == "/hello":
            self.answer(200, b"hello over tls", [("Content-Type", "text/plain"), ("X-Reply", "yes"),
                                                 ("X-Echo", self.headers.get("X-Probe", "")),
                                                 ("X-Echo-Authorization", self.headers.get("Authorization", ""))])
        elif self.path == "/echo":
            self.answer(200, self.command.encode() + b" " + body, [("Content-Type", "text/plain")])
        elif self.path == "/release":
            released.set()
            self.answer(204)
        elif self.path == "/events":
            def second():
                released.wait(60)
                self.wfile.write(b"data: two\n\n")
                self.wfile.flush()
                self.close_connection = True
            self.stream(b"data: one\n\n", second)
        elif self.path == "/endless":
            def forever():
                try:
                    while True:
                        time.sleep(0.2)
                        self.wfile.write(b": keep-alive\n\n")
                        self.wfile.flush()
                except OSError:
                    pass
                self.close_connection = True
            self.stream(b"data: first\n\n", forever)
        elif self.path == "/redirect-in":
            self.answer(302, b"", [("Location", "/hello")])
        elif self.path == "/redirect-other-origin":
            port = self.server.server_address[1]
            self.answer(302, b"", [("Location", f"https://localhost:{port}/hello")])
        elif self.path == "/redirect-out":
            self.answer(302, b"", [("Location", "http://example.invalid/")])
        elif self.path == "/requests":
            with seen_lock:
                text = "\n".join(seen).encode()
            self.answer(200, text, [("Content-Type", "text/plain")])
        else:
            self.answer(404, b"not here")

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
