"""The Windows program as the packer writes it: the real cross-built program with a site inside,
read back with a reader of this file's own (the resource directory in a new section, the site's
icon as its icon resource, the payload after it), then run under Wine, where the engine's runtime
is missing: the program says so in one line and ends with status 1."""
import json
import os
import shutil
import struct
import subprocess
import zlib
from pathlib import Path

import pytest

from tarn import BUILD, DEFAULT_IDENTITY, ROOT, site_config

WINDOWS_BUILD = Path(os.environ.get("TARN_WINDOWS_BUILD_DIR", f"{BUILD}-windows"))
WINE = Path("/usr/lib/wine/wine64")
WINESERVER = Path("/usr/lib/wine/wineserver")
PAYLOAD_MARK = b"\x7fTARN-SITE-DATA\x01\x02"
RT_ICON, RT_GROUP_ICON = 3, 14
FATAL = "[Tarn] Fatal error while building Veld application: "
RUNTIME_DOWNLOAD = "https://developer.microsoft.com/microsoft-edge/webview2/"


def windows_program():
    program = WINDOWS_BUILD / "tarn.exe"
    if not program.is_file():
        pytest.fail(f"the Windows build is missing: {program} (./dev test builds it; or ./dev pack --target windows)",
                    pytrace=False)
    return program


# --- an ICO of the site's own: a 32 pixel bitmap and a 64 pixel PNG ---------------------------------

def png_file(size, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgba) * size for _ in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def bitmap_entry(size, bgra):
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    mask = b"\0" * (((size + 31) // 32) * 4 * size)
    return header + bytes(bgra) * (size * size) + mask


def ico_file(entries):
    """entries: (size, bytes) pairs; 32 bits per pixel each."""
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for size, data in entries:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in entries)


# --- the reader ------------------------------------------------------------------------------------------

def read_program(data):
    """The sections, the resource directory's place and every resource ((type, name, language) ->
    bytes) of a PE file."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    optional = pe + 24
    magic, = struct.unpack_from("<H", data, optional)
    assert magic == 0x20B, "a PE32+ program"
    resource_rva, resource_size = struct.unpack_from("<II", data, optional + 112 + 8 * 2)
    size_of_image, = struct.unpack_from("<I", data, optional + 56)
    sections = []
    for i in range(count):
        at = optional + optional_size + 40 * i
        name = data[at:at + 8].rstrip(b"\0").decode()
        virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, at + 8)
        sections.append(dict(name=name, virtual_size=virtual_size, rva=rva, raw_size=raw_size, raw_offset=raw_offset))

    def offset(rva):
        for section in sections:
            if section["rva"] <= rva < section["rva"] + max(section["virtual_size"], section["raw_size"]):
                return section["raw_offset"] + rva - section["rva"]
        raise AssertionError(f"address {rva:#x} lies in no section")

    root = offset(resource_rva)
    resources = {}

    def key(field):
        if not field & 0x80000000:
            return field
        at = root + (field & 0x7FFFFFFF)
        length, = struct.unpack_from("<H", data, at)
        return data[at + 2:at + 2 + 2 * length].decode("utf-16-le")

    def walk(at, path):
        named, numbered = struct.unpack_from("<HH", data, root + at + 12)
        for i in range(named + numbered):
            field, target = struct.unpack_from("<II", data, root + at + 16 + 8 * i)
            here = path + (key(field),)
            if len(here) < 3:
                assert target & 0x80000000, here
                walk(target & 0x7FFFFFFF, here)
            else:
                rva, size = struct.unpack_from("<II", data, root + target)
                resources[here] = data[offset(rva):offset(rva) + size]

    walk(0, ())
    return dict(sections=sections, resource_rva=resource_rva, resource_size=resource_size,
                size_of_image=size_of_image, resources=resources)


def read_payload(data):
    assert data[-len(PAYLOAD_MARK):] == PAYLOAD_MARK
    length, = struct.unpack_from("<Q", data, len(data) - len(PAYLOAD_MARK) - 8)
    at, end = len(data) - len(PAYLOAD_MARK) - 8 - length, len(data) - len(PAYLOAD_MARK) - 8
    records = {}
    while at < end:
        name_length, = struct.unpack_from("<I", data, at)
        name = data[at + 4:at + 4 + name_length].decode()
        at += 4 + name_length
        value_length, = struct.unpack_from("<I", data, at)
        records[name] = data[at + 4:at + 4 + value_length]
        at += 4 + value_length
    return records


def group_entries(group):
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    assert (reserved, kind) == (0, 1)
    return [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]


# --- packing -------------------------------------------------------------------------------------------------

def pack(tmp_path, *options, icon=None, identity=None):
    config = tmp_path / "tarn.json"
    config.write_text(json.dumps(site_config("https://app.example.com/")))
    command = [str(BUILD / "tarn-pack"), "--target", "windows", "--binary", str(windows_program()),
               "--default-config", str(ROOT / "config"), "--config", str(config), "--out", str(tmp_path / "dist")]
    if icon is not None:
        command += ["--icon", str(icon)]
    if identity is not None:
        (tmp_path / "veld.conf.json").write_text(json.dumps(identity))
        command += ["--identity", str(tmp_path / "veld.conf.json")]
    return subprocess.run(command + list(options), capture_output=True, text=True, timeout=60)


def test_the_packed_program_carries_the_site_and_shows_its_icon(tmp_path):
    bitmap, png = bitmap_entry(32, (0x20, 0x40, 0xC0, 0xFF)), png_file(64, (0xC0, 0x40, 0x20, 0xFF))
    icon = tmp_path / "site.ico"
    icon.write_bytes(ico_file([(32, bitmap), (64, png)]))
    identity = dict(DEFAULT_IDENTITY, mainBinaryName="example")
    result = pack(tmp_path, icon=icon, identity=identity)
    assert result.returncode == 0, result.stderr
    written = tmp_path / "dist" / "example.exe"
    assert result.stdout.strip() == str(written)
    assert sorted(path.name for path in (tmp_path / "dist").iterdir()) == ["example.exe"], "nothing else is written"

    original = read_program(windows_program().read_bytes())
    data = written.read_bytes()
    program = read_program(data)
    added = program["sections"][-1]
    assert len(program["sections"]) == len(original["sections"]) + 1
    kept = [dict(section, name=section["name"].replace(".rsrc", ".rsrcold")) for section in original["sections"]]
    assert program["sections"][:-1] == kept, "the program's own sections stay, the superseded resources renamed"
    assert added["rva"] == original["size_of_image"]
    assert program["resource_rva"] == added["rva"] and program["resource_size"] == added["virtual_size"]
    assert program["size_of_image"] >= added["rva"] + added["virtual_size"]
    assert added["raw_offset"] + added["raw_size"] <= len(data)

    icons = {name: value for (kind, name, _), value in program["resources"].items() if kind == RT_ICON}
    groups = [value for (kind, _, _), value in program["resources"].items() if kind == RT_GROUP_ICON]
    assert len(groups) == 1
    listed = group_entries(groups[0])
    assert [(width, height, bits) for width, height, _, _, _, bits, _, _ in listed] == [(32, 32, 32), (64, 64, 32)]
    assert [icons[entry[7]] for entry in listed] == [bitmap, png]
    assert sorted(icons) == [1, 2]
    others = {k: v for k, v in original["resources"].items() if k[0] not in (RT_ICON, RT_GROUP_ICON)}
    assert {k: v for k, v in program["resources"].items() if k in others} == others

    records = read_payload(data)
    assert records["icon"] == icon.read_bytes()
    assert json.loads(records["tarn.json"])["windows"][0]["url"] == "https://app.example.com/"
    assert json.loads(records["veld.conf.json"])["mainBinaryName"] == "example"


@pytest.mark.parametrize("flag", ["--deb", "--install", "--uninstall", "--autostart"])
def test_linux_package_flags_are_refused_for_windows(tmp_path, flag):
    result = pack(tmp_path, flag)
    assert result.returncode == 2
    assert flag in result.stderr and "--target windows" in result.stderr, result.stderr
    assert not (tmp_path / "dist").exists()


# --- under Wine ------------------------------------------------------------------------------------------------

def wine_env(prefix):
    env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               WINESERVER=str(WINESERVER))
    return env


@pytest.fixture(scope="session")
def wine_prefix(tmp_path_factory):
    """One Wine prefix for the session: making one takes tens of seconds."""
    if not WINE.exists():
        pytest.fail(f"Wine is missing: {WINE} (Debian package wine64)", pytrace=False)
    prefix = tmp_path_factory.mktemp("wine") / "prefix"
    env = wine_env(prefix)
    subprocess.run([str(WINE), "wineboot", "--init"], env=env, capture_output=True, timeout=300, check=True)
    subprocess.run([str(WINESERVER), "-w"], env=env, timeout=300, check=True)
    yield prefix
    subprocess.run([str(WINESERVER), "-k"], env=env, timeout=60)
    shutil.rmtree(prefix, ignore_errors=True)


def test_without_the_engine_runtime_the_program_says_where_to_get_it_and_exits_1(tmp_path, wine_prefix):
    result = pack(tmp_path)
    assert result.returncode == 0, result.stderr
    program = tmp_path / "dist" / f"{DEFAULT_IDENTITY['mainBinaryName']}.exe"
    # A message box or crash dialog would wait for a click: the timeout would end the test.
    run = subprocess.run([str(WINE), str(program)], env=wine_env(wine_prefix), capture_output=True, timeout=120,
                         cwd=tmp_path)
    lines = run.stderr.decode(errors="replace").splitlines()
    assert len(lines) == 1, lines
    line = lines[0].rstrip("\r")
    assert line.startswith(FATAL + "The WebView2 Runtime, "), line
    assert RUNTIME_DOWNLOAD in line, line
    assert run.returncode == 1
    assert run.stdout == b""
