"""Packages and runs the real program for end-to-end tests, and looks at its windows."""
import copy
import json
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("TARN_BUILD_DIR", ROOT / "build"))
DEFAULT_CONFIG = json.loads((ROOT / "config" / "tarn.json").read_text())
DEFAULT_IDENTITY = json.loads((ROOT / "config" / "veld.conf.json").read_text())


def wait_until(predicate, timeout=10, message="condition"):
    """Polls predicate until it holds; answers its last value."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"{message} not reached within {timeout}s")


def web_processes(pid):
    """The engine's web processes started by the program `pid`: in the engine's sandbox they are
    its grandchildren, under bubblewrap."""
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            children.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append((int(entry.name), name))
    found, queue = [], [pid]
    while queue:
        for child, name in children.get(queue.pop(), []):
            queue.append(child)
            if name.startswith("WebKitWebProces"):
                found.append(child)
    return found


def site_config(url, **window_overrides):
    """The shipped configuration pointed at `url`, with window keys overridden (None removes a key)."""
    config = copy.deepcopy(DEFAULT_CONFIG)
    window = config["windows"][0]
    window["url"] = url
    for key, value in window_overrides.items():
        if value is None:
            window.pop(key, None)
        else:
            window[key] = value
    return config


class TarnApp:
    def __init__(self, desktop, root):
        self.desktop = desktop
        self.root = Path(root)
        self.home = self.root / "home"
        self.home.mkdir(parents=True, exist_ok=True)
        # Short, as a user's /run/user/<uid> is: the engine makes sockets in it for its sandbox, and a
        # socket's path has at most 107 bytes (the test's own folder can be longer than that alone).
        self.runtime = Path(tempfile.mkdtemp(prefix="tarn-run-"))
        self.process = None
        self.binary = None
        self.log_path = self.root / "stderr.log"

    @property
    def config_home(self):
        return self.home / ".config"

    def pack_command(self, config=None, identity=None, config_text=None, assets=None, icon=None):
        """The packaging tool's command line for this configuration, without the output options."""
        command = [str(BUILD / "tarn-pack"), "--binary", str(BUILD / "tarn"), "--default-config",
                   str(ROOT / "config")]
        if config is not None or config_text is not None:
            config_file = self.root / "tarn.json"
            config_file.write_text(config_text if config_text is not None else json.dumps(config))
            command += ["--config", str(config_file)]
        if identity is not None:
            identity_file = self.root / "veld.conf.json"
            identity_file.write_text(json.dumps(identity))
            command += ["--identity", str(identity_file)]
        if assets is not None:
            command += ["--assets", str(assets)]
        if icon is not None:
            command += ["--icon", str(icon)]
        return command

    def run_pack(self, *options, check=True, **inputs):
        """Runs the packaging tool with this app's home and XDG folders."""
        return subprocess.run(self.pack_command(**inputs) + list(options), capture_output=True, text=True,
                              check=check, env=self.env())

    def pack(self, config, identity=None, config_text=None, assets=None):
        out = self.root / "app"
        result = self.run_pack("--out", str(out), config=config, identity=identity, config_text=config_text,
                               assets=assets)
        self.pack_warnings = result.stderr
        name = (identity or DEFAULT_IDENTITY)["mainBinaryName"]
        self.binary = out / name
        return self.binary

    def env(self, extra=None):
        env = self.desktop.full_env({
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "LANG": "C.UTF-8",
        })
        env.pop("LANGUAGE", None)
        for key, value in (extra or {}).items():
            # None removes a variable of the desktop's.
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def start(self, extra_env=None, argv=None):
        """Starts the packaged program, or `argv` (a launcher's command line for it)."""
        self.log = open(self.log_path, "ab")
        self.process = subprocess.Popen(argv or [str(self.binary)], env=self.env(extra_env), stdout=self.log,
                                        stderr=self.log, cwd=str(self.root))
        return self.process

    def launch(self, extra_env=None, timeout=20, args=()):
        """Starts another process of the same program and waits for it to end."""
        return subprocess.run([str(self.binary), *args], env=self.env(extra_env), capture_output=True,
                              text=True, errors="replace", cwd=str(self.root), timeout=timeout)

    def stderr(self):
        return self.log_path.read_text(errors="replace") if self.log_path.exists() else ""

    def wait_exit(self, timeout=20):
        return self.process.wait(timeout)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process:
            self.log.close()

    def remove(self):
        """Ends the program and removes what it kept outside the test's folder."""
        self.stop()
        shutil.rmtree(self.runtime, ignore_errors=True)

    # --- windows ----------------------------------------------------------------------------------
    def xdotool(self, *args, check=False):
        return subprocess.run(["xdotool", *args], env=self.desktop.full_env(), capture_output=True, text=True,
                              check=check)

    def windows(self, name=None, visible=True):
        args = ["search", "--all"]
        if visible:
            args.append("--onlyvisible")
        if self.process:
            args += ["--pid", str(self.process.pid)]
        if name is not None:
            args += ["--name", f"^{name}$"]
        else:
            args += ["--name", ""]
        # A search that meets a window being destroyed can come back short or empty: the answer
        # counts once two searches in a row agree.
        previous = None
        for _ in range(5):
            found = sorted(int(w) for w in self.xdotool(*args).stdout.split())
            if found == previous:
                break
            previous = found
        return found

    # The window is mapped once its page has loaded: on a loaded machine that can take a while.
    def wait_for_window(self, name, timeout=30, visible=True):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.windows(name, visible)
            if found:
                return found[0]
            if self.process and self.process.poll() is not None:
                raise AssertionError(f"the program ended ({self.process.returncode}): {self.stderr()}")
            time.sleep(0.1)
        raise AssertionError(f"no visible window named {name!r} within {timeout}s; stderr: {self.stderr()}")

    def geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", str(window)).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return {key.lower(): int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT")}
