"""What the benchmarks share: their desktop (an X server without its shared-memory extension, whose
images swing a window's Pss between identical runs; a window manager; a session bus with a tray
host) with a work folder removed afterwards, and packaging a site for a run."""
import json
import shutil
import subprocess
import sys
import tempfile
from contextlib import contextmanager
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from desktop import Desktop  # noqa: E402
from tray_host import TrayHost  # noqa: E402


@contextmanager
def bench_desktop(prefix):
    """(desktop, tray host, work folder)."""
    desktop = Desktop(xvfb_args=("-extension", "MIT-SHM")).start()
    tray = TrayHost(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
    work = Path(tempfile.mkdtemp(prefix=prefix))
    try:
        yield desktop, tray, work
    finally:
        tray.stop()
        desktop.stop()
        shutil.rmtree(work, ignore_errors=True)


def pack_site(build, folder, config, identity=None):
    """Packages `config` (and `identity`) into `folder`/out; the program's path."""
    folder.mkdir()
    (folder / "tarn.json").write_text(json.dumps(config))
    command = [str(build / "tarn-pack"), "--quiet", "--binary", str(build / "tarn"), "--default-config",
               str(ROOT / "config"), "--config", str(folder / "tarn.json"), "--out", str(folder / "out")]
    if identity:
        (folder / "veld.conf.json").write_text(json.dumps(identity))
        command += ["--identity", str(folder / "veld.conf.json")]
    subprocess.run(command, check=True)
    return folder / "out" / (identity or {}).get("mainBinaryName", "tarn-lumetra")
