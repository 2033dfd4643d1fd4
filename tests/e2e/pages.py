"""A local HTTP server for test pages: routes set per test, and a /report endpoint that records
what pages post to it."""
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class PageServer:
    def __init__(self, port=0):
        self.routes = {}
        self.reports = []
        self.requests = []
        self.commands = []
        self._changed = threading.Condition()
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _route(self):
                path = self.path.split("?")[0]
                with server._changed:
                    server.requests.append({"method": self.command, "path": self.path,
                                            "headers": dict(self.headers)})
                    server._changed.notify_all()
                return server.routes.get(path)

            def do_GET(self):
                route = self._route()
                if route is None:
                    self._send(404, "text/plain", b"not found")
                    return
                if callable(route):
                    route(self)
                    return
                content_type, body = route
                self._send(200, content_type, body if isinstance(body, bytes) else body.encode())

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                if self.path.startswith("/report"):
                    try:
                        data = json.loads(body or b"null")
                    except ValueError:
                        data = body.decode(errors="replace")
                    with server._changed:
                        server.reports.append(data)
                        server._changed.notify_all()
                    self._send(204, "text/plain", b"")
                    return
                self._route()
                self._send(404, "text/plain", b"not found")

            def _send(self, status, content_type, body, headers=None):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                for key, value in (headers or {}).items():
                    self.send_header(key, value)
                self.end_headers()
                if body:
                    self.wfile.write(body)

        self.handler = Handler
        self.routes["/next-command"] = self._next_command
        self.httpd = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def run_in_page(self, script):
        """Queues script for pages that include `command_script()` to run."""
        self.commands.append(script)

    def _next_command(self, handler):
        body = self.commands.pop(0).encode() if self.commands else b""
        handler._send(200, "text/javascript", body)

    def page(self, path, html, content_type="text/html; charset=utf-8"):
        self.routes[path] = (content_type, html)

    def wait_for_report(self, predicate=lambda report: True, timeout=15):
        with self._changed:
            ok = self._changed.wait_for(lambda: any(predicate(r) for r in self.reports), timeout)
            if not ok:
                raise AssertionError(f"no matching report within {timeout}s; got {self.reports!r}")
            return next(r for r in self.reports if predicate(r))

    def visibility(self):
        """The last document.visibilityState a page with `visibility_script()` reported, or None."""
        with self._changed:
            return self._last_visibility()

    def wait_for_visibility(self, state, timeout=15):
        with self._changed:
            ok = self._changed.wait_for(lambda: self._last_visibility() == state, timeout)
            if not ok:
                raise AssertionError(f"the page was not {state} within {timeout}s; it was {self._last_visibility()}")

    def _last_visibility(self):
        states = [r["visibility"] for r in self.reports if isinstance(r, dict) and "visibility" in r]
        return states[-1] if states else None

    def wait_for_request(self, path, timeout=15):
        with self._changed:
            ok = self._changed.wait_for(lambda: any(r["path"].split("?")[0] == path for r in self.requests), timeout)
            if not ok:
                raise AssertionError(f"no request for {path} within {timeout}s")
            return next(r for r in self.requests if r["path"].split("?")[0] == path)

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


# A page script that posts a JSON value to the server's /report endpoint.
def report_script(expression):
    return ("<script>fetch('/report', {method: 'POST', body: JSON.stringify(" + expression + ")});</script>")


# A page script that runs what the test queues with `PageServer.run_in_page`.
def command_script():
    return ("<script>setInterval(async () => { const r = await fetch('/next-command');"
            " const code = await r.text(); if (code) (0, eval)(code); }, 200);</script>")


# A page script that reports document.visibilityState at load and at each change, in order: seen
# from the page, a window is shown or hidden the same way under every session.
def visibility_script():
    return ("<script>(() => { let chain = Promise.resolve();"
            " const report = () => { const state = document.visibilityState;"
            " chain = chain.then(() => fetch('/report', {method: 'POST', body: JSON.stringify({visibility: state})}))"
            ".catch(() => {}); };"
            " report(); document.addEventListener('visibilitychange', report); })();</script>")
