"""A fresh home and XDG folders for one benchmarked program run, so no run sees another's data."""
from pathlib import Path


def private_home_env(desktop, work: Path, name: str):
    home = work / f"home-{name}"
    home.mkdir()
    return desktop.full_env({"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
                             "XDG_CACHE_HOME": str(home / ".cache"), "XDG_DATA_HOME": str(home / ".local/share"),
                             "XDG_RUNTIME_DIR": str(work)})
