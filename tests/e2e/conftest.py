import os
import sys
import tempfile
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))

from desktop import Desktop, WaylandDesktop  # noqa: E402
from download_server import DownloadServer  # noqa: E402
from pages import PageServer  # noqa: E402
from tarn import TarnApp  # noqa: E402


@pytest.fixture(scope="session")
def sanitizer_logs():
    """In a sanitized run (./dev test --sanitize), the folder every process started by a test writes
    its sanitizer reports to, whoever started it and wherever its output goes; None otherwise."""
    if not os.environ.get("TARN_SANITIZE"):
        yield None
        return
    with tempfile.TemporaryDirectory(prefix="tarn-sanitizer-") as folder:
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            options = os.environ.get(name, "")
            os.environ[name] = f"{options}:log_path={folder}/report" if options else f"log_path={folder}/report"
        # Leaks are checked by the unit tests only: here the engine, the accessibility bridge's D-Bus
        # library and GTK's tray icon leave allocations whose stacks end in the libraries' unwindable
        # frames (g_malloc alone), so no suppression could name them without hiding leaks of ours.
        os.environ["ASAN_OPTIONS"] += ":detect_leaks=0"
        yield Path(folder)


SANITIZER_LINES = ("runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer")


@pytest.fixture(autouse=True)
def no_sanitizer_report(sanitizer_logs, tmp_path):
    """A report written while a test ran fails it, at teardown, once its processes have ended; so
    does a report line in the program's own output (some lines are written there as well)."""
    if sanitizer_logs is None:
        yield
        return
    before = set(sanitizer_logs.iterdir())
    yield
    reports = sorted(set(sanitizer_logs.iterdir()) - before)
    text = "\n".join(f"== {report.name}\n{report.read_text(errors='replace')}" for report in reports)
    for log in sorted(tmp_path.rglob("stderr.log")):
        lines = log.read_text(errors="replace").splitlines()
        found = [i for i, line in enumerate(lines) if any(mark in line for mark in SANITIZER_LINES)]
        if found:
            text += f"\n== {log.relative_to(tmp_path)}\n" + "\n".join(lines[found[0]:found[0] + 40])
    if text:
        pytest.fail(f"sanitizer report(s):\n{text}", pytrace=False)


# Lines of the engine's own that a test desktop causes and a user's desktop does not; every other
# GLib or GTK CRITICAL in the program's output is a fault of ours, often memory misuse inside GLib
# that no sanitizer sees.
ENGINE_CRITICAL_NOISE = (
    "gdk_seat_get_keyboard",  # a headless compositor has no seat
)


def criticals(text):
    return [line for line in text.splitlines()
            if "CRITICAL **" in line and not any(noise in line for noise in ENGINE_CRITICAL_NOISE)]


@pytest.fixture(autouse=True)
def no_critical_lines(tmp_path):
    """A GLib or GTK CRITICAL written by any program a test started fails the test at teardown."""
    yield
    found = []
    for log in sorted(tmp_path.rglob("stderr.log")):
        found += [f"{log.relative_to(tmp_path)}: {line}" for line in criticals(log.read_text(errors="replace"))]
    if found:
        pytest.fail("CRITICAL lines in the program's output:\n" + "\n".join(found[:20]), pytrace=False)


@pytest.fixture(scope="session")
def x11_desktop():
    session = Desktop().start()
    yield session
    session.stop()


@pytest.fixture(scope="session")
def wayland_desktop():
    session = WaylandDesktop().start()
    yield session
    session.stop()


@pytest.fixture
def desktop(request):
    """The X11 desktop, or the session a test names:
    `@pytest.mark.parametrize("desktop", SESSIONS, indirect=True)` runs it under both."""
    session = getattr(request, "param", "x11")
    return request.getfixturevalue(f"{session}_desktop")


@pytest.fixture
def server():
    pages = PageServer()
    yield pages
    pages.stop()


@pytest.fixture
def second_server():
    """Another origin on another port."""
    pages = PageServer()
    yield pages
    pages.stop()


@pytest.fixture
def files():
    """The download tests' server."""
    server = DownloadServer()
    yield server
    server.stop()


@pytest.fixture
def tarn(desktop, tmp_path):
    app = TarnApp(desktop, tmp_path)
    yield app
    app.remove()
