"""A forwarding HTTP proxy on 127.0.0.1 for end-to-end tests. It takes requests in the absolute form
clients use with a proxy and forwards each to one upstream server on 127.0.0.1, whatever host the
request names: a network that only the proxy reaches. It records every request it forwarded."""
import http.client
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

# Hop-by-hop fields, and the proxy's own: not passed on in either direction.
DROPPED = {"connection", "keep-alive", "proxy-connection", "proxy-authorization", "te", "trailer",
           "transfer-encoding", "upgrade"}


class ForwardingProxy:
    def __init__(self, upstream_port):
        self.upstream_port = upstream_port
        self.requests = []  # {"method", "url", "headers"} as the proxy received them
        self._changed = threading.Condition()
        proxy = self

        class Handler(BaseHTTPRequestHandler):
            # One request per connection: the end of a body without a length is the end of the connection.
            protocol_version = "HTTP/1.0"

            def log_message(self, *args):
                pass

            def _forward(self):
                target = urlsplit(self.path)
                if target.scheme != "http" or not target.netloc:
                    self.send_error(400, "absolute http URL expected")
                    return
                with proxy._changed:
                    proxy.requests.append({"method": self.command, "url": self.path, "headers": dict(self.headers)})
                    proxy._changed.notify_all()
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length) if length else None
                headers = {k: v for k, v in self.headers.items() if k.lower() not in DROPPED}
                upstream = http.client.HTTPConnection("127.0.0.1", proxy.upstream_port, timeout=60)
                try:
                    path = target.path or "/"
                    if target.query:
                        path += "?" + target.query
                    upstream.request(self.command, path, body=body, headers=headers)
                    answer = upstream.getresponse()
                    self.send_response(answer.status, answer.reason)
                    for key, value in answer.getheaders():
                        if key.lower() not in DROPPED:
                            self.send_header(key, value)
                    self.end_headers()
                    while self.command != "HEAD" and (piece := answer.read1(65536)):
                        self.wfile.write(piece)
                        self.wfile.flush()
                except (OSError, http.client.HTTPException):
                    pass
                finally:
                    upstream.close()

            do_GET = do_POST = do_HEAD = _forward

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def forwarded(self, prefix):
        """The requests whose absolute URL starts with `prefix`."""
        with self._changed:
            return [r for r in self.requests if r["url"].startswith(prefix)]

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()
