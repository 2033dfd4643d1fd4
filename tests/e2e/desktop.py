"""Private desktops for end-to-end tests, each with its own session bus: an X11 one (an X server and a
window manager) and a Wayland one (a headless compositor)."""
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


# The sessions a test can run under; see the `desktop` fixture.
SESSIONS = ["x11", "wayland"]


class Desktop:
    """The X11 session."""
    session = "x11"
    # What would point the program at another session than this one.
    foreign = ("WAYLAND_DISPLAY", "WAYLAND_SOCKET", "GDK_BACKEND")

    def __init__(self, xvfb_args=()):
        self.root = tempfile.mkdtemp(prefix="tarn-desktop-")
        self.processes = []
        self.env = {}
        # e.g. ("-extension", "MIT-SHM"): memory benchmarks turn off the shared-memory images,
        # whose size swings between identical runs.
        self.xvfb_args = list(xvfb_args)

    def start(self, attempts=3):
        # A loaded machine can be slow to bring up the display and the window manager: try again
        # on a fresh display before giving up.
        for attempt in range(attempts):
            try:
                return self._start()
            except RuntimeError:
                self._stop_processes()
                if attempt == attempts - 1:
                    raise

    def _start(self):
        self.display = self._start_x_server()

        self._start_bus()
        self.env["DISPLAY"] = self.display
        wm_log = open(os.path.join(self.root, "openbox.log"), "ab")
        wm = subprocess.Popen(["openbox", "--sm-disable"], env={**os.environ, **self.env},
                              stdout=wm_log, stderr=wm_log)
        self.processes.append(wm)
        self.wait_for_window_manager()
        return self

    def _start_x_server(self, timeout=10):
        """Starts Xvfb on a display it picks itself and reports once it accepts clients, so that
        desktops started at the same time (tests run by several workers) never claim the same one."""
        readable, writable = os.pipe()
        try:
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writable), "-screen", "0", "1600x1200x24",
                                     "-nolisten", "tcp", *self.xvfb_args],
                                    pass_fds=(writable,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            os.close(writable)
        self.processes.append(xvfb)
        report = b""
        deadline = time.time() + timeout
        with os.fdopen(readable, "rb", buffering=0) as pipe:
            while not report.endswith(b"\n"):
                ready, _, _ = select.select([pipe], [], [], max(0, deadline - time.time()))
                chunk = pipe.read(64) if ready else b""
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                report += chunk
        return f":{int(report)}"

    def _start_bus(self):
        socket = os.path.join(self.root, "bus")
        if os.path.exists(socket):
            os.unlink(socket)
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w") as file:
            file.write(BUS_CONFIG.format(socket=socket))
        bus = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork", "--nopidfile"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(bus)
        while not os.path.exists(socket):
            if bus.poll() is not None:
                raise RuntimeError("dbus-daemon did not start")
            time.sleep(0.02)
        self.env = {
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={socket}",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
        }

    def wait_for_window_manager(self, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.full_env(),
                                 capture_output=True, text=True).stdout
            if "window id" in out:
                return
            time.sleep(0.1)
        log = os.path.join(self.root, "openbox.log")
        detail = open(log, errors="replace").read()[-500:] if os.path.exists(log) else ""
        raise RuntimeError(f"the window manager did not start: {detail}")

    def start_accessibility(self, timeout=20):
        """The accessibility bus, once per desktop: programs started without NO_AT_BRIDGE and
        GTK_A11Y then publish their widgets on it, for tests that read them as a screen reader does."""
        if getattr(self, "accessibility", None):
            return
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    env=self.full_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(launcher)
        deadline = time.time() + timeout
        while time.time() < deadline:
            out = subprocess.run(["xprop", "-root", "AT_SPI_BUS"], env=self.full_env(), capture_output=True,
                                 text=True).stdout
            if "unix:" in out:
                self.accessibility = True
                return
            if launcher.poll() is not None:
                break
            time.sleep(0.1)
        raise RuntimeError("the accessibility bus did not start")

    def full_env(self, extra=None):
        env = {**os.environ, **self.env}
        for name in self.foreign:
            env.pop(name, None)
        if extra:
            env.update(extra)
        return env

    def stop(self):
        self._stop_processes()
        shutil.rmtree(self.root, ignore_errors=True)

    def _stop_processes(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        self.processes = []


class WaylandDesktop(Desktop):
    """The Wayland session: a headless compositor on a socket of its own, in a private runtime folder.
    The socket is named by its full path, so the program may keep a runtime folder of its own."""
    session = "wayland"
    foreign = ("DISPLAY", "WAYLAND_SOCKET", "GDK_BACKEND")

    def _start(self):
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        name = f"tarn-e2e-{os.getpid()}"
        socket = os.path.join(runtime, name)
        for stale in (socket, socket + ".lock"):
            if os.path.exists(stale):
                os.unlink(stale)
        log = os.path.join(self.root, "weston.log")
        self._start_bus()
        compositor = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={name}", "--no-config", "--idle-time=0",
             "--width=1600", "--height=1200", f"--log={log}"],
            env={**self.full_env(), "XDG_RUNTIME_DIR": runtime}, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.processes.append(compositor)
        deadline = time.time() + 20
        while not os.path.exists(socket):
            if time.time() > deadline or compositor.poll() is not None:
                detail = open(log, errors="replace").read()[-500:] if os.path.exists(log) else ""
                raise RuntimeError(f"the compositor did not start: {detail}")
            time.sleep(0.05)
        self.env["WAYLAND_DISPLAY"] = socket
        return self
