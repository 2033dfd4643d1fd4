"""What packaging gives a person: a desktop entry and icons beside the program, an install for the
current user that the desktop launches and an uninstall that leaves nothing behind, a Debian
package, and a check of the start address before the site is shipped."""
import configparser
import os
import shlex
import struct
import subprocess
from pathlib import Path

import pytest

from pages import PageServer
from tarn import DEFAULT_IDENTITY, site_config

IDENTIFIER = DEFAULT_IDENTITY["identifier"]
NAME = DEFAULT_IDENTITY["mainBinaryName"]
SIZES = [16, 32, 48, 64, 128, 256]


def read_entry(path):
    parser = configparser.RawConfigParser(delimiters=("=",), interpolation=None)
    parser.optionxform = str
    parser.read_string(Path(path).read_text())
    return parser


def launcher_argv(entry, group="Desktop Entry"):
    """The Exec line as a launcher runs it: string escapes undone, then split by its quoting rules."""
    value = entry[group]["Exec"].replace("\\\\", "\\")
    return [argument.replace("%%", "%") for argument in shlex.split(value)]


def png_size(path):
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", data[16:24])


def window_class(tarn, window):
    out = subprocess.run(["xprop", "-id", str(window), "WM_CLASS"], env=tarn.desktop.full_env(),
                         capture_output=True, text=True).stdout
    # WM_CLASS(STRING) = "name", "class"
    return [part.strip().strip('"') for part in out.split("=", 1)[1].split(",")]


def listing(root):
    return sorted(str(path.relative_to(root)) + ("/" if path.is_dir() else "")
                  for path in Path(root).rglob("*"))


@pytest.mark.parametrize("multi_window", [False, True])
def test_pack_writes_a_valid_entry_and_an_icon_of_every_size(tarn, multi_window):
    config = site_config("https://example.com/", multi_window=None)
    config["multi_window"] = multi_window
    out = tarn.root / "out"
    tarn.run_pack("--out", str(out), config=config)

    entry_path = out / f"{IDENTIFIER}.desktop"
    validated = subprocess.run(["desktop-file-validate", str(entry_path)], capture_output=True, text=True)
    assert validated.returncode == 0 and validated.stdout == "", validated.stdout + validated.stderr
    entry = read_entry(entry_path)
    main = entry["Desktop Entry"]
    assert main["Name"] == DEFAULT_IDENTITY["productName"]
    assert launcher_argv(entry) == [str(out / NAME)]
    assert main["Icon"] == IDENTIFIER
    assert main["StartupWMClass"] == IDENTIFIER
    assert main["StartupNotify"] == "true"
    assert "Network" in main["Categories"].split(";")
    if multi_window:
        assert main["Actions"] == "new-window;"
        assert entry["Desktop Action new-window"]["Name"] == "New Window"
        assert launcher_argv(entry, "Desktop Action new-window") == [str(out / NAME)]
    else:
        assert "Actions" not in main and not entry.has_section("Desktop Action new-window")

    for size in SIZES:
        assert png_size(out / f"icons/hicolor/{size}x{size}/apps/{IDENTIFIER}.png") == (size, size)
    assert sorted(p.name for p in (out / "icons/hicolor").iterdir()) == sorted(f"{s}x{s}" for s in SIZES)


@pytest.mark.parametrize("identifier, name", [
    ("../../escape", NAME),
    ("com/example", NAME),
    ("com.example\nExec=evil", NAME),
    (IDENTIFIER, "../outside"),
    (IDENTIFIER, ".hidden"),
])
def test_identity_names_that_would_become_stray_paths_are_refused(tarn, identifier, name):
    identity = dict(DEFAULT_IDENTITY, identifier=identifier, mainBinaryName=name)
    out = tarn.root / "out"
    for options in (["--out", str(out)], ["--install"], ["--out", str(out), "--deb"]):
        result = tarn.run_pack(*options, identity=identity, check=False)
        assert result.returncode != 0, options
        assert "tarn-pack:" in result.stderr
    assert not out.exists()
    assert listing(tarn.home) == []


@pytest.mark.parametrize("autostart, lived_in", [(False, False), (True, False), (True, True)])
def test_uninstall_leaves_the_folders_as_install_found_them(tarn, autostart, lived_in):
    data, config_home, bin_home = tarn.home / ".local/share", tarn.config_home, tarn.home / ".local/bin"
    if lived_in:
        for folder in (data / "applications", data / "icons/hicolor/48x48/apps", config_home / "autostart", bin_home):
            folder.mkdir(parents=True)
        (bin_home / "other-tool").write_text("#!/bin/sh\n")
        (data / "applications/other.desktop").write_text("[Desktop Entry]\nType=Application\nName=O\nExec=o\n")
        (data / "icons/hicolor/48x48/apps/other.png").write_bytes(b"png")
    before = listing(tarn.home)

    options = ["--install"] + (["--autostart"] if autostart else [])
    tarn.run_pack(*options, config=site_config("https://example.com/"))
    installed = set(listing(tarn.home)) - set(before)
    assert f".local/bin/{NAME}" in installed
    assert f".local/share/applications/{IDENTIFIER}.desktop" in installed
    for size in SIZES:
        assert f".local/share/icons/hicolor/{size}x{size}/apps/{IDENTIFIER}.png" in installed
    assert (f".config/autostart/{IDENTIFIER}.desktop" in installed) == autostart
    entries = [data / f"applications/{IDENTIFIER}.desktop"]
    if autostart:
        entries.append(config_home / f"autostart/{IDENTIFIER}.desktop")
    for path in entries:
        assert launcher_argv(read_entry(path)) == [str(bin_home / NAME)]
        validated = subprocess.run(["desktop-file-validate", str(path)], capture_output=True, text=True)
        assert validated.returncode == 0 and validated.stdout == "", validated.stdout

    # Installing again replaces the first install rather than failing on its files.
    tarn.run_pack("--install", config=site_config("https://example.org/"))
    assert read_entry(data / f"applications/{IDENTIFIER}.desktop")["Desktop Entry"]["Comment"] == \
        "https://example.org/"
    assert not (config_home / f"autostart/{IDENTIFIER}.desktop").exists()

    tarn.run_pack("--uninstall")
    assert listing(tarn.home) == before
    again = tarn.run_pack("--uninstall", check=False)
    assert again.returncode != 0 and "not installed" in again.stderr


def test_installed_entry_launches_a_window_of_the_entrys_class(tarn, server):
    server.page("/", "<html><head><title>Installed</title></head><body>installed</body></html>")
    tarn.run_pack("--install", config=site_config(server.origin + "/", title="Installed"))
    entry = read_entry(tarn.home / f".local/share/applications/{IDENTIFIER}.desktop")

    tarn.start(argv=launcher_argv(entry), extra_env={"DESKTOP_STARTUP_ID": "test-launch_TIME0"})
    window = tarn.wait_for_window("Installed")
    assert window_class(tarn, window) == [entry["Desktop Entry"]["StartupWMClass"]] * 2
    found = tarn.xdotool("search", "--class", f"^{IDENTIFIER}$").stdout.split()
    assert str(window) in found


def test_debian_package_holds_the_program_entry_and_icons_and_its_program_starts(tarn, server):
    server.page("/", "<html><head><title>Packaged</title></head><body>deb</body></html>")
    out = tarn.root / "deb"
    result = tarn.run_pack("--deb", "--out", str(out), config=site_config(server.origin + "/", title="Packaged"))
    deb = Path(result.stdout.strip())
    package = IDENTIFIER.lower()
    assert deb.parent == out and deb.name.startswith(f"{package}_{DEFAULT_IDENTITY['version']}_")

    def field(name):
        return subprocess.run(["dpkg-deb", "-f", str(deb), name], capture_output=True, text=True,
                              check=True).stdout.strip()

    architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
    assert field("Package") == package
    assert field("Version") == DEFAULT_IDENTITY["version"]
    assert field("Architecture") == architecture
    assert deb.name == f"{package}_{DEFAULT_IDENTITY['version']}_{architecture}.deb"
    depends = {name.strip() for name in field("Depends").split(",")}
    assert {"libwebkit2gtk-4.1-0", "libgtk-3-0", "libc6", "libcurl4", "bubblewrap", "xdg-dbus-proxy"} <= depends
    assert field("Description").startswith(DEFAULT_IDENTITY["productName"])

    listed = subprocess.run(["dpkg-deb", "-c", str(deb)], capture_output=True, text=True, check=True).stdout
    files = {}
    for line in listed.splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        files[path.lstrip(".")] = (mode, owner)
    assert files[f"/usr/bin/{NAME}"] == ("-rwxr-xr-x", "root/root")
    assert files[f"/usr/share/applications/{IDENTIFIER}.desktop"] == ("-rw-r--r--", "root/root")
    for size in SIZES:
        assert files[f"/usr/share/icons/hicolor/{size}x{size}/apps/{IDENTIFIER}.png"][1] == "root/root"
    regular = sorted(path for path, (mode, _) in files.items() if mode.startswith("-"))
    assert len(regular) == 2 + len(SIZES), regular

    unpacked = tarn.root / "unpacked"
    subprocess.run(["dpkg", "-x", str(deb), str(unpacked)], check=True)
    entry = read_entry(unpacked / f"usr/share/applications/{IDENTIFIER}.desktop")
    assert launcher_argv(entry) == [f"/usr/bin/{NAME}"]
    validated = subprocess.run(["desktop-file-validate", str(unpacked / f"usr/share/applications/{IDENTIFIER}.desktop")],
                               capture_output=True, text=True)
    assert validated.returncode == 0, validated.stdout
    tarn.binary = unpacked / f"usr/bin/{NAME}"
    tarn.start()
    tarn.wait_for_window("Packaged")


@pytest.fixture
def redirect_target():
    target = PageServer()
    yield target
    target.stop()


@pytest.mark.parametrize("route, warned", [
    ("other-origin", True),
    ("same-origin", False),
    ("plain", False),
])
def test_check_warns_when_the_start_address_ends_on_another_origin(tarn, server, redirect_target, route, warned):
    redirect_target.page("/landing", "<html><body>landing</body></html>")
    server.page("/home", "<html><body>home</body></html>")
    server.page("/plain", "<html><body>plain</body></html>")

    def redirect(location):
        def answer(handler):
            handler._send(302, "text/plain", b"", headers={"Location": location})
        return answer

    server.routes["/other-origin"] = redirect(redirect_target.origin + "/landing")
    server.routes["/same-origin"] = redirect("/home")
    result = tarn.run_pack("--check", "--out", str(tarn.root / "out"),
                           config=site_config(f"{server.origin}/{route}"))
    warning = f"whose origin {redirect_target.origin} is not the configured {server.origin}"
    assert (warning in result.stderr) == warned, result.stderr
    assert ("warning" in result.stderr) == warned, result.stderr
    server.wait_for_request(f"/{route}")
    assert (tarn.root / "out" / NAME).exists()


def test_check_shows_a_servers_address_with_its_control_bytes_escaped(tarn, server):
    def answer(handler):
        handler._send(302, "text/plain", b"", headers={"Location": "http://a\x1b]0;owned\x07b/"})
    server.routes["/start"] = answer
    result = tarn.run_pack("--check", "--out", str(tarn.root / "out"), config=site_config(server.origin + "/start"))
    server.wait_for_request("/start")
    assert "\x1b" not in result.stderr and "\x07" not in result.stderr, repr(result.stderr)
    assert "a\\x1b]0;owned\\x07b" in result.stderr, result.stderr


def test_assets_leave_out_links_and_folders_that_cannot_be_read(tarn, tmp_path):
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "secret.txt").write_text("outside-secret-file")
    (outside / "page.html").write_text("outside-secret-folder")
    assets = tmp_path / "assets"
    (assets / "sub").mkdir(parents=True)
    (assets / "index.html").write_text("inside-index")
    (assets / "sub/page.html").write_text("inside-sub-page")
    (assets / "linked.txt").symlink_to(outside / "secret.txt")
    (assets / "linked-folder").symlink_to(outside)
    locked = assets / "locked"
    locked.mkdir()
    (locked / "page.html").write_text("inside-locked")
    out = tmp_path / "out"
    command = tarn.pack_command(config=site_config("index.html", url_type="local"), assets=assets)
    command += ["--out", str(out)]
    # Without the capabilities that let the superuser read any folder, as a user runs the tool.
    if os.geteuid() == 0:
        command = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"] + command
    locked.chmod(0)
    try:
        result = subprocess.run(command, capture_output=True, text=True, env=tarn.env())
    finally:
        locked.chmod(0o755)
    assert result.returncode == 0, result.stderr
    assert f"tarn-pack: warning: {locked}" in result.stderr, result.stderr
    assert f"tarn-pack: warning: {assets / 'linked.txt'}" in result.stderr, result.stderr
    program = (out / NAME).read_bytes()
    assert b"inside-index" in program and b"inside-sub-page" in program
    assert b"outside-secret" not in program
    assert b"inside-locked" not in program
