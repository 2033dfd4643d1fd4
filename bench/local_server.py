"""The benchmarks' page server on 127.0.0.1, or on another loopback address (`host`) for a site of
its own: browsers group pages by site, and 127.0.0.2 is not 127.0.0.1's. `get(path)` gives a GET's
answer, (body, content type) or (body, content type, {header: value}); `post(path, body)` is told
of each POST, which gets an empty 204. Requests are served on threads of their own, so a GET may wait for the benchmark."""
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class LocalServer:
    def __init__(self, get, post=lambda path, body: None, host="127.0.0.1"):
        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *a):
                pass

            def do_GET(self):
                body, content_type, *headers = get(self.path)
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                for name, value in (headers[0] if headers else {}).items():
                    self.send_header(name, value)
                self.end_headers()
                try:
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the page went while its request was held

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                post(self.path, self.rfile.read(length))
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()

        self.httpd = ThreadingHTTPServer((host, 0), Handler)
        self.httpd.daemon_threads = True
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.url = f"http://{host}:{self.httpd.server_address[1]}/"
