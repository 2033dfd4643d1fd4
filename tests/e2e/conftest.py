import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))

from desktop import Desktop, WaylandDesktop  # noqa: E402
from download_server import DownloadServer  # noqa: E402
from pages import PageServer  # noqa: E402
from tarn import TarnApp  # noqa: E402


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
    app.stop()
