#!/usr/bin/env python3
"""From an address to an installed app: `tarn-pack URL --install` against a local site with a web
app manifest (a 512 and a 192 pixel PNG of noisy pictures, an SVG, 16 and 32 pixel PNGs), fetch,
icon drawing and install included, in a temporary home. Interleaved with installs of the same
program from files (no network, the default icon) so that the ratio shows what reading the site
costs. Goal: under 1 s from the address. Usage: bench/pack_from_address.py [RUNS]"""
import json
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from local_server import LocalServer  # noqa: E402

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("TARN_BUILD_DIR", ROOT / "build"))


def noisy_png(size, seed):
    rng = random.Random(seed)
    rows = b"".join(b"\0" + rng.randbytes(4 * size) for _ in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


MANIFEST = {
    "name": "Bench Mail", "short_name": "Mail", "start_url": "/mail/?source=pwa", "scope": "/mail/",
    "display": "standalone", "theme_color": "#224466", "background_color": "#ffffff",
    "icons": [
        {"src": "/icons/logo.svg", "sizes": "any", "type": "image/svg+xml"},
        {"src": "/icons/192.png", "sizes": "192x192", "type": "image/png"},
        {"src": "/icons/512.png", "sizes": "512x512", "type": "image/png"},
        {"src": "/icons/16.png", "sizes": "16x16", "type": "image/png"},
        {"src": "/icons/32.png", "sizes": "32x32", "type": "image/png"},
        {"src": "/icons/maskable.png", "sizes": "512x512", "type": "image/png", "purpose": "maskable"},
    ],
}
PAGE = ("<!doctype html><html><head><meta charset=utf-8><title>Bench Mail</title>"
        + "".join(f'<link rel="preload" href="/asset{i}.js" as="script">' for i in range(40))
        + '<link rel="manifest" href="/manifest.webmanifest"><link rel="icon" href="/favicon.ico">'
        + "<script>" + "var x = 1;" * 5000 + "</script></head><body>" + "<p>text</p>" * 2000 + "</body></html>")
FILES = {
    "/mail/": (PAGE.encode(), "text/html; charset=utf-8"),
    "/manifest.webmanifest": (json.dumps(MANIFEST).encode(), "application/manifest+json"),
    "/icons/512.png": (noisy_png(512, 1), "image/png"),
    "/icons/192.png": (noisy_png(192, 2), "image/png"),
    "/icons/16.png": (noisy_png(16, 3), "image/png"),
    "/icons/32.png": (noisy_png(32, 4), "image/png"),
    "/icons/logo.svg": (b'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" '
                        b'r="10" fill="#246"/></svg>', "image/svg+xml"),
}


def serve(path):
    return FILES.get(path.split("?")[0], (b"not here", "text/plain"))


def timed(argv, home):
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / "share"), XDG_CONFIG_HOME=str(home / "config"))
    start = time.perf_counter()
    subprocess.run(argv, env=env, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 9
    server = LocalServer(serve)
    base = [str(BUILD / "tarn-pack"), "--binary", str(BUILD / "tarn"), "--default-config", str(ROOT / "config"),
            "--quiet", "--install"]
    from_address, from_files = [], []
    with tempfile.TemporaryDirectory() as folder:
        for i in range(runs):
            from_address.append(timed(base + [server.url + "mail/"], Path(folder) / f"a{i}"))
            from_files.append(timed(base + ["--config", str(ROOT / "config/tarn.json")], Path(folder) / f"f{i}"))
    address_ms, files_ms = statistics.median(from_address) * 1000, statistics.median(from_files) * 1000
    print(f"address -> installed app: median {address_ms:.0f} ms (max {max(from_address) * 1000:.0f} ms) "
          f"over {runs} runs; goal under 1000 ms")
    print(f"files -> installed app:   median {files_ms:.0f} ms")
    print(f"ratio address / files:    {address_ms / files_ms:.2f}")


if __name__ == "__main__":
    main()
