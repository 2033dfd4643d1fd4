"""A second launch of the program: handed to the running instance once, within a time limit, before
the second process loads the engine or sets up a display; the running instance hears only its own
user's launches."""
import fcntl
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from tarn import DEFAULT_IDENTITY, site_config, wait_until

NOT_ANSWERED = "did not answer; this launch ends."
# The engine's and the toolkit's libraries, which only the running instance needs.
ENGINE_LIBRARIES = ("libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk", "libglib-2", "libgio-2",
                    "libgobject-2", "libX11")
# The hand-over gives up within 5 s; the rest is the process starting and ending.
LAUNCH_LIMIT = 10


def instance_paths(tarn):
    base = tarn.runtime / ("veld-" + DEFAULT_IDENTITY["identifier"])
    return base.with_suffix(base.suffix + ".lock"), base.with_suffix(base.suffix + ".sock")


def plain_site(server):
    server.page("/", "<html><head><title>t</title></head><body>site</body></html>")
    return server.origin + "/"


def timed_launch(tarn, extra_env=None, args=()):
    began = time.monotonic()
    result = tarn.launch(extra_env, timeout=60, args=args)
    return result, time.monotonic() - began


def start_multi_window(tarn, server, title):
    config = site_config(plain_site(server), title=title)
    config["multi_window"] = True
    tarn.pack(config)
    tarn.start()
    tarn.wait_for_window(title)


def settled_window_count(tarn, title, expected):
    """Waits for `expected` windows, then checks that no more come."""
    wait_until(lambda: len(tarn.windows(title)) >= expected, timeout=20, message=f"{expected} windows")
    time.sleep(2)
    return len(tarn.windows(title))


def test_a_second_launch_opens_exactly_one_window_and_ends_at_once(tarn, server):
    start_multi_window(tarn, server, "Twice")
    result, took = timed_launch(tarn)
    assert result.returncode == 0 and took < LAUNCH_LIMIT, (took, result.stderr)
    assert NOT_ANSWERED not in result.stderr
    assert settled_window_count(tarn, "Twice", 2) == 2


def engine_libraries_in(text):
    return sorted({name for name in ENGINE_LIBRARIES if name in text})


def test_a_handed_over_launch_never_loads_the_engines_libraries(tarn, server):
    """The program file links none of them, and the loader's own record of a second launch shows
    that it loaded none of them either; the running instance did, from the module it carries."""
    linked = subprocess.run(["ldd", str(tarn.pack(site_config(plain_site(server), title="Light")))],
                            capture_output=True, text=True, check=True).stdout
    assert "libc.so" in linked and engine_libraries_in(linked) == [], linked
    tarn.start()
    tarn.wait_for_window("Light")
    running = Path(f"/proc/{tarn.process.pid}/maps").read_text()
    assert {"libgtk-3", "libwebkit2gtk"} <= set(engine_libraries_in(running))
    result, took = timed_launch(tarn, {"LD_DEBUG": "files"})
    assert result.returncode == 0 and took < LAUNCH_LIMIT, (took, result.stderr[-2000:])
    assert NOT_ANSWERED not in result.stderr
    loaded = [line for line in result.stderr.splitlines() if "file=" in line]
    assert any("libstdc++" in line for line in loaded), result.stderr[-2000:]
    assert engine_libraries_in("\n".join(loaded)) == [], loaded


def test_with_multi_instance_every_launch_runs_an_instance_of_its_own(tarn, server):
    """No claim is made: a second launch loads the engine and shows a window of its own."""
    config = site_config(plain_site(server), title="Many")
    config["multi_instance"] = True
    tarn.pack(config)
    tarn.start()
    tarn.wait_for_window("Many")
    log_folder = tarn.root / "other"
    log_folder.mkdir()
    with open(log_folder / "stderr.log", "wb") as log:
        other = subprocess.Popen([str(tarn.binary)], env=tarn.env(), stdout=log, stderr=log, cwd=str(tarn.root))
    try:
        wait_until(lambda: tarn.xdotool("search", "--onlyvisible", "--pid", str(other.pid), "--name", "^Many$").stdout,
                   timeout=30, message="the second instance's window")
        assert tarn.process.poll() is None and other.poll() is None
        assert not any(path.exists() for path in instance_paths(tarn))
    finally:
        other.terminate()
        other.wait(10)


def test_a_launch_with_arguments_that_are_not_text_is_still_handed_over(tarn, server):
    """A file name in another encoding, or a token that is not UTF-8, still makes one launch."""
    start_multi_window(tarn, server, "Bytes")
    result, took = timed_launch(tarn, {"XDG_ACTIVATION_TOKEN": b"tok\xe9n".decode(errors="surrogateescape")},
                                args=[b"caf\xe9.txt".decode(errors="surrogateescape")])
    assert result.returncode == 0 and took < LAUNCH_LIMIT, (result.returncode, took, result.stderr)
    assert NOT_ANSWERED not in result.stderr
    assert settled_window_count(tarn, "Bytes", 2) == 2


class SilentInstance:
    """Holds the lock and listens on the socket like a running instance that never answers: it either
    accepts and never reads, or never accepts and has its queue filled."""

    def __init__(self, tarn, full_queue):
        lock_path, socket_path = instance_paths(tarn)
        self.lock = open(lock_path, "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(str(socket_path))
        self.listener.listen(0)
        self.held = []
        if full_queue:
            while True:
                client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                client.setblocking(False)
                try:
                    client.connect(str(socket_path))
                except BlockingIOError:
                    client.close()
                    break
                self.held.append(client)
        else:
            self.listener.settimeout(0.05)

    def accept_pending(self):
        try:
            self.held.append(self.listener.accept()[0])
        except (socket.timeout, BlockingIOError):
            pass

    def close(self):
        for conn in self.held:
            conn.close()
        self.listener.close()
        self.lock.close()


@pytest.mark.parametrize("full_queue", [False, True], ids=["never-reads", "queue-full"])
def test_a_running_instance_that_never_answers_ends_the_launch_within_the_limit(tarn, server, full_queue):
    tarn.pack(site_config(plain_site(server), title="Silent"))
    silent = SilentInstance(tarn, full_queue)
    try:
        process = subprocess.Popen([str(tarn.binary)], env=tarn.env(), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, cwd=str(tarn.root))
        began = time.monotonic()
        while process.poll() is None and time.monotonic() - began < 60:
            if not full_queue:
                silent.accept_pending()
            time.sleep(0.02)
        took = time.monotonic() - began
        if process.poll() is None:
            process.kill()
        out, err = process.communicate()
        assert process.returncode == 0 and took < LAUNCH_LIMIT, (took, err)
        assert err.count(NOT_ANSWERED) == 1, err
        if not full_queue:
            # The launch was written once, and only once.
            assert len(silent.held) == 1
    finally:
        silent.close()


def send_raw(socket_path, payload, close=True):
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    client.connect(str(socket_path))
    try:
        client.sendall(payload)
        client.shutdown(socket.SHUT_WR)
    except OSError:
        pass  # a reader that stopped at its limit
    if close:
        client.close()
    return client


def test_what_is_not_a_launch_is_ignored_and_later_launches_still_arrive(tarn, server):
    start_multi_window(tarn, server, "Guarded")
    _, socket_path = instance_paths(tarn)
    # A sender that never finishes holds a place, not the instance.
    idle = [socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) for _ in range(3)]
    for client in idle:
        client.connect(str(socket_path))
    for payload in [b"\x00\xffnot json at all", b"[1, 2, 3]", b'{"args": "one", "cwd": 5}',
                    b'{"args": [1, 2]}', json.dumps({"args": ["x" * 100_000], "cwd": "/"}).encode()]:
        send_raw(socket_path, payload)
    result, took = timed_launch(tarn)
    assert result.returncode == 0 and took < LAUNCH_LIMIT, (took, result.stderr)
    assert settled_window_count(tarn, "Guarded", 2) == 2
    for client in idle:
        client.close()
    assert tarn.process.poll() is None


@pytest.mark.skipif(os.geteuid() != 0, reason="another user's process needs root to start")
def test_a_launch_from_another_user_is_refused(tarn, server):
    # A runtime folder others can reach, so that only the credential check stands between them.
    runtime = Path(tempfile.mkdtemp(prefix="tarn-shared-runtime-", dir="/tmp"))
    try:
        os.chmod(runtime, 0o755)
        config = site_config(plain_site(server), title="Private")
        config["multi_window"] = True
        tarn.pack(config)
        tarn.start({"XDG_RUNTIME_DIR": str(runtime)})
        tarn.wait_for_window("Private")
        socket_path = runtime / ("veld-" + DEFAULT_IDENTITY["identifier"] + ".sock")
        os.chmod(socket_path, 0o777)
        launch = json.dumps({"args": ["tarn"], "cwd": "/"})
        # A refused sender may find the connection closed under it: only reaching the socket counts.
        sender = ("import socket, sys\ns = socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
                  "try:\n    s.sendall(sys.argv[2].encode()); s.shutdown(socket.SHUT_WR); s.recv(1)\n"
                  "except OSError:\n    pass\n")

        def as_user(uid):
            subprocess.run(["/usr/bin/python3", "-c", sender, str(socket_path), launch], check=True, timeout=30,
                           user=uid, group=uid, cwd="/")

        as_user(65534)
        assert settled_window_count(tarn, "Private", 1) == 1
        # The same message from this user is a launch: the refusal was the sender's.
        as_user(os.geteuid())
        assert settled_window_count(tarn, "Private", 2) == 2
    finally:
        tarn.stop()
        shutil.rmtree(runtime, ignore_errors=True)


def window_property(tarn, window, name):
    out = subprocess.run(["xprop", "-id", str(window), name], env=tarn.desktop.full_env(), capture_output=True,
                         text=True).stdout
    return out.split("=", 1)[1].strip() if "=" in out else None


def test_the_launchers_token_reaches_the_running_instances_window(tarn, server):
    tarn.pack(site_config(plain_site(server), title="Token", hide_on_close=True))
    tarn.start()
    window = tarn.wait_for_window("Token")
    subprocess.run(["wmctrl", "-i", "-c", hex(window)], env=tarn.desktop.full_env(), check=True)
    wait_until(lambda: not tarn.windows("Token"), message="hidden on close")
    # A launcher's start-up id carries the time of the user's click after "_TIME".
    result = tarn.launch({"DESKTOP_STARTUP_ID": "launcher-42_TIME4242"})
    assert result.returncode == 0, result.stderr
    tarn.wait_for_window("Token")
    wait_until(lambda: window_property(tarn, window, "_NET_STARTUP_ID") == '"launcher-42_TIME4242"',
               message="the window presented with the launcher's token")
