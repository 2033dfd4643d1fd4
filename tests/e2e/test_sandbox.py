"""The site's code runs in the engine's sandbox: a mount namespace of its own that shows none of the
user's files, with the bridge and both kinds of download working. Where the sandbox cannot start the
program says so in one line and shows the site anyway, or refuses to start when packaged to require it."""
import os
from pathlib import Path

import pytest

from app_run import start_ordinary_run
from desktop import SESSIONS
from tarn import site_config, wait_until, web_processes

UNSANDBOXED = "[Tarn] The site's code runs without a sandbox: "
REFUSED = "[Tarn] Fatal error while building Veld application: The site's code cannot run without a sandbox: "
# Where the engine runs bubblewrap from: it does not search PATH.
BUBBLEWRAP = "/usr/bin/bwrap"


def mount_namespace(pid):
    return os.readlink(f"/proc/{pid}/ns/mnt")


def run_ordinary_page(tarn, files, launcher=None):
    reported = start_ordinary_run(tarn, files, launcher=launcher)
    assert reported == {"command": {"ok": True, "value": None}, "bridge": "object"}
    downloads = tarn.home / "Downloads"
    assert (downloads / "command.bin").stat().st_size == 5000
    wait_until(lambda: (downloads / "engine.bin").exists() and (downloads / "engine.bin").stat().st_size == 7000,
               timeout=30, message="the engine download")
    return wait_until(lambda: web_processes(tarn.process.pid), message="a web process")


@pytest.mark.parametrize("desktop", SESSIONS, indirect=True)
def test_the_sites_code_sees_none_of_the_users_files_and_bridge_and_downloads_work(tarn, files, desktop):
    planted = tarn.home / "Documents" / "private.txt"
    planted.parent.mkdir(parents=True)
    planted.write_text("the user's own")
    for pid in run_ordinary_page(tarn, files):
        assert mount_namespace(pid) != mount_namespace(tarn.process.pid)
        assert not Path(f"/proc/{pid}/root{planted}").exists()
        assert Path(f"/proc/{tarn.process.pid}/root{planted}").exists()
    assert UNSANDBOXED not in tarn.stderr()


def masked_bubblewrap(tarn, stand_in):
    """The program's command line in a mount namespace of its own where `stand_in` is at the
    engine's bubblewrap: the system's own file is not touched."""
    return ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
            'mount --bind "$1" "$2" && exec "$3"', "sh", str(stand_in), BUBBLEWRAP, str(tarn.binary)]


@pytest.fixture
def root_only():
    if os.geteuid() != 0:
        pytest.skip("replacing bubblewrap for one program needs root")


def refusing_bubblewrap(tarn):
    script = tarn.root / "bwrap"
    script.write_text("#!/bin/sh\necho 'bwrap: No permissions to create a new namespace' >&2\nexit 1\n")
    script.chmod(0o755)
    return script, "bwrap: No permissions to create a new namespace"


def missing_bubblewrap(tarn):
    # Nothing that runs: what a system without the package has at that name.
    return "/dev/null", f"bubblewrap is not installed ({BUBBLEWRAP})"


@pytest.mark.parametrize("make_unusable", [refusing_bubblewrap, missing_bubblewrap])
def test_where_the_sandbox_cannot_start_the_site_still_works_after_one_line(tarn, files, root_only, make_unusable):
    stand_in, why = make_unusable(tarn)
    for pid in run_ordinary_page(tarn, files, launcher=lambda app: masked_bubblewrap(app, stand_in)):
        assert mount_namespace(pid) == mount_namespace(tarn.process.pid)
    assert [line for line in tarn.stderr().splitlines() if "The site's code" in line] == [UNSANDBOXED + why]


def test_packaged_to_require_the_sandbox_it_refuses_to_start_where_there_is_none(tarn, files, root_only):
    stand_in, why = refusing_bubblewrap(tarn)
    config = site_config(files.url("/page/index.html"))
    config["require_sandbox"] = True
    tarn.pack(config)
    tarn.start(argv=masked_bubblewrap(tarn, stand_in))
    assert tarn.wait_exit() == 1
    assert tarn.stderr().splitlines() == [REFUSED + why]
    assert not files.requests_for("/page/")
