"""Packing from an address: the packer reads a local site's manifest (else its page and favicon)
for the name, the start address, the scope and the icon, installs the app, and the app starts on
the manifest's start address. What a site serves that cannot be used stops the packer with one line
and nothing written."""
import json
import socket
import struct
import zlib

import pytest

from pages import report_script
from test_install import listing, png_size, read_entry
from test_windows_program import ico_file, png_file, read_payload

SIZES = [16, 32, 48, 64, 128, 256]
RED, BLUE, GREEN = (220, 20, 20, 255), (20, 20, 220, 255), (0, 128, 0, 255)
SVG = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">'
       '<rect width="24" height="24" fill="#008000"/></svg>')


def corner_colour(path):
    """The first pixel of a PNG the packer wrote (8-bit RGBA): whatever the row's filter, the first
    pixel of the first row is stored as it is. The test pictures are of one colour."""
    data = path.read_bytes()
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    return tuple(zlib.decompressobj().decompress(idat, 5)[1:4])


def icon(out, identifier, size):
    return out / f"icons/hicolor/{size}x{size}/apps/{identifier}.png"


def close(colour, expected):
    return all(abs(a - b) <= 8 for a, b in zip(colour, expected[:3]))


def manifest_site(server, icons, scope="/app/"):
    server.page("/app/index.html", "<!doctype html><html><head><title>Not this title</title>"
                '<link rel="manifest" href="/static/app.webmanifest"></head><body><h1>Mail</h1>'
                + report_script("{href: location.href, regex: window.tarnConfig.internal_url_regex}")
                + "</body></html>")
    manifest = {"name": "Example Mail", "short_name": "Mail", "start_url": "../app/index.html?source=pwa",
                "scope": scope, "display": "standalone", "theme_color": "#203040", "icons": icons}
    server.page("/static/app.webmanifest", json.dumps(manifest), "application/manifest+json")
    server.page("/static/512.png", png_file(512, RED), "image/png")
    server.page("/static/16.png", png_file(16, BLUE), "image/png")
    server.page("/static/logo.svg", SVG, "image/svg+xml")
    server.page("/static/broken.png", b"\x89PNG\r\n\x1a\nnot really", "image/png")


def test_an_address_with_a_manifest_becomes_an_installed_app_on_its_start_address(tarn, server):
    manifest_site(server, [
        {"src": "logo.svg", "sizes": "any", "type": "image/svg+xml"},
        {"src": "512.png", "sizes": "512x512", "type": "image/png"},
        {"src": "16.png", "sizes": "16x16", "type": "image/png"},
        {"src": "512.png", "sizes": "1024x1024", "purpose": "maskable"},
    ])
    result = tarn.run_pack(server.origin + "/app/index.html", "--install", "--width", "900", "--set", "enable_find=true")
    assert result.stderr == "", result.stderr
    identifier, program = "_1._0._0._127", tarn.home / ".local/bin/example-mail"
    assert result.stdout.strip() == str(program)

    data = tarn.home / ".local/share"
    entry = read_entry(data / f"applications/{identifier}.desktop")["Desktop Entry"]
    assert entry["Name"] == "Example Mail"
    assert entry["Comment"] == server.origin + "/app/index.html?source=pwa"
    # The large PNG draws every size but 16, which has a picture of its own.
    for size in SIZES:
        assert png_size(icon(data, identifier, size)) == (size, size)
        assert close(corner_colour(icon(data, identifier, size)), BLUE if size == 16 else RED), size
    assert not any(r["path"].startswith("/static/logo.svg") for r in server.requests)

    payload = read_payload(program.read_bytes())
    window = json.loads(payload["tarn.json"])["windows"][0]
    assert window["width"] == 900 and window["enable_find"] is True
    assert payload["icon"][:4] == b"\0\0\1\0"  # the ICO the packer wrote

    tarn.binary = program
    tarn.start()
    tarn.wait_for_window("Example Mail")
    report = server.wait_for_report(lambda r: isinstance(r, dict) and "href" in r)
    assert report["href"] == server.origin + "/app/index.html?source=pwa"
    assert report["regex"] == "^http://127\\.0\\.0\\.1:" + str(server.port) + "/app/"
    assert "CRITICAL" not in tarn.stderr()


def test_a_broken_icon_gives_way_to_the_next_one_with_a_warning(tarn, server):
    manifest_site(server, [
        {"src": "broken.png", "sizes": "512x512", "type": "image/png"},
        {"src": "logo.svg", "sizes": "any", "type": "image/svg+xml"},
    ], scope="/")
    out = tarn.root / "out"
    result = tarn.run_pack(server.origin + "/app/index.html", "--out", str(out))
    lines = result.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("tarn-pack: warning: the icon " + server.origin +
                                                   "/static/broken.png cannot be drawn"), result.stderr
    for size in SIZES:
        assert close(corner_colour(icon(out, "_1._0._0._127", size)), GREEN), size
    window = json.loads(read_payload((out / "example-mail").read_bytes())["tarn.json"])["windows"][0]
    assert window["internal_url_regex"] == ""  # a scope of the whole origin: the program's own rule


def test_a_long_page_without_a_manifest_gives_its_title_and_favicon(tarn, server):
    # Longer than the part of a page the packer reads: the head is at its start.
    server.page("/", "<html><head><title>\n  Plain &amp; Simple\n</title></head><body>" + "<p>hi</p>" * 300000
                + "</body></html>")
    server.page("/favicon.ico", ico_file([(32, png_file(32, BLUE)), (48, png_file(48, RED))]), "image/x-icon")
    out = tarn.root / "out"
    result = tarn.run_pack(server.origin + "/", "--out", str(out), "--identifier", "org.example.plain")
    assert result.stderr == "", result.stderr
    entry = read_entry(out / "org.example.plain.desktop")["Desktop Entry"]
    assert entry["Name"] == "Plain & Simple"
    assert entry["Comment"] == server.origin + "/"
    assert (out / "plain-simple").exists()
    assert close(corner_colour(icon(out, "org.example.plain", 32)), BLUE)
    assert close(corner_colour(icon(out, "org.example.plain", 48)), RED)
    assert close(corner_colour(icon(out, "org.example.plain", 256)), RED)


def closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.mark.parametrize("case", ["broken manifest", "missing manifest", "not html", "broken favicon",
                                  "unreachable", "bad flag"])
def test_what_cannot_be_used_stops_the_packer_with_one_line_and_nothing_written(tarn, server, case):
    server.page("/", '<html><head><link rel="manifest" href="/m.json"></head></html>')
    server.page("/m.json", '{"name": "Broken",', "application/json")
    server.page("/no-manifest", '<html><head><link rel="manifest" href="/gone.json"></head></html>')
    server.page("/data", '{"not": "a page"}', "application/json")
    server.page("/plain", "<html><head><title>Plain</title></head></html>")
    server.page("/favicon.ico", b"\0\0\1\0garbage", "image/x-icon")
    address, options, expected = {
        "broken manifest": ("/", [], "the manifest {origin}/m.json is not JSON"),
        "missing manifest": ("/no-manifest", [], "the manifest {origin}/gone.json answers 404 Not Found"),
        "not html": ("/data", [], "{origin}/data is not an HTML page (it is application/json)"),
        "broken favicon": ("/plain", [], "the icon {origin}/favicon.ico cannot be drawn"),
        "unreachable": (None, [], "cannot reach http://127.0.0.1:{port}/"),
        "bad flag": ("/plain", ["--height", "tall"], "--height: height is a number, not \"tall\""),
    }[case]
    port = closed_port()
    url = f"http://127.0.0.1:{port}/" if address is None else server.origin + address
    out = tarn.root / "out"
    for output in (["--out", str(out)], ["--install"]):
        result = tarn.run_pack(url, *output, *options, check=False)
        assert result.returncode != 0
        lines = result.stderr.splitlines()
        assert len(lines) == 1, result.stderr
        assert lines[0].startswith("tarn-pack: " + expected.format(origin=server.origin, port=port)), lines[0]
    assert not out.exists()
    assert listing(tarn.home) == []


def test_with_a_name_and_an_icon_no_network_is_needed(tarn, tmp_path):
    icon_file = tmp_path / "icon.svg"
    icon_file.write_text(SVG)
    out = tarn.root / "out"
    address = f"https://127.0.0.1:{closed_port()}/mail/"
    tarn.run_pack(address, "--name", "Offline Mail", "--icon", str(icon_file), "--out", str(out))
    entry = read_entry(out / "_1._0._0._127.desktop")["Desktop Entry"]
    assert entry["Name"] == "Offline Mail" and entry["Comment"] == address
    payload = read_payload((out / "offline-mail").read_bytes())
    assert payload["icon"][:4] == b"\0\0\1\0"  # the SVG, drawn into an ICO the program reads
    assert close(corner_colour(icon(out, "_1._0._0._127", 256)), GREEN)


def picture_file(kind, rgba, size=64):
    """A one-colour picture in `kind` ("jpeg", "webp"), written by the desktop's own image library."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    picture = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, True, 8, size, size)
    picture.fill(int.from_bytes(bytes(rgba), "big"))
    saved, data = picture.save_to_bufferv(kind, [], [])
    assert saved
    return bytes(data)


@pytest.mark.parametrize("kind", ["jpeg", "webp"])
def test_an_icon_given_as_an_address_or_a_file_of_another_kind_becomes_an_ico(tarn, server, tmp_path, kind):
    server.page("/", "<html><head><title>Pictures</title></head></html>")
    server.page("/icon", picture_file(kind, BLUE), f"image/{kind}")
    local = tmp_path / f"icon.{kind}"
    local.write_bytes(picture_file(kind, RED))
    for given, colour in ((server.origin + "/icon", BLUE), (str(local), RED)):
        out = tarn.root / f"out-{colour[0]}"
        result = tarn.run_pack(server.origin + "/", "--icon", given, "--out", str(out))
        assert result.stderr == "", result.stderr
        assert read_payload((out / "pictures").read_bytes())["icon"][:4] == b"\0\0\1\0"
        for size in SIZES:
            assert close(corner_colour(icon(out, "_1._0._0._127", size)), colour), (given, size)
    assert not any(r["path"] == "/favicon.ico" for r in server.requests)
