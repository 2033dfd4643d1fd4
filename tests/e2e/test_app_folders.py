"""What the program keeps (the site's session, its storage, the last address, the window's place) is
the user's alone; the user's downloads keep the user's usual mode."""
import os

from app_run import IDENTIFIER, PRODUCT, app_folders, exposed_to_others, others_bits, start_ordinary_run
from tarn import site_config, wait_until


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_after_a_run_nothing_the_program_keeps_is_readable_by_another_user(tarn, files):
    # Left loose by an earlier version: tightened at start.
    earlier = {
        tarn.config_home / IDENTIFIER: "left.txt",
        tarn.config_home / PRODUCT / "localstorage": "old.sqlite3",
    }
    for folder, name in earlier.items():
        folder.mkdir(parents=True)
        (folder / name).write_text("earlier")
        for path in (folder, folder.parent, folder / name):
            os.chmod(path, 0o644 if path.is_file() else 0o755)

    reported = start_ordinary_run(tarn, files)
    assert reported["command"] == {"ok": True, "value": None}
    downloads = tarn.home / "Downloads"
    wait_until(lambda: (downloads / "engine.bin").exists() and (downloads / "engine.bin").stat().st_size == 7000,
               timeout=30, message="the engine download")
    tarn.stop()
    assert tarn.process.returncode == 0, tarn.stderr()

    kept = tarn.config_home / IDENTIFIER
    assert (kept / "last-url.txt").exists() and (kept / ".window-state.json").exists()
    assert (tarn.config_home / PRODUCT / "cookies.sqlite").exists()
    for folder in app_folders(tarn):
        if folder.exists():
            assert others_bits(folder) == 0, folder
            assert exposed_to_others(folder) == []
    # Even where a folder above would let others through, the program's own files are its user's.
    for name in ("last-url.txt", ".window-state.json"):
        assert others_bits(kept / name) == 0, name
    for folder, name in earlier.items():
        assert others_bits(folder) == 0 and others_bits(folder / name) == 0, folder / name

    user_mode = 0o666 & ~current_umask()
    for name in ("command.bin", "engine.bin"):
        assert os.stat(downloads / name).st_mode & 0o777 == user_mode, name


def test_the_engines_disk_cache_is_kept_with_the_users_caches_and_the_sign_in_where_it_was(tarn, server):
    body = b"cacheable " * 2000

    def cacheable(handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "text/plain")
        handler.send_header("Content-Length", str(len(body)))
        handler.send_header("Cache-Control", "public, max-age=3600")
        handler.end_headers()
        handler.wfile.write(body)

    server.routes["/cacheable.txt"] = cacheable
    server.page("/", "<html><head><title>Cached</title></head><body><script>"
                "fetch('/cacheable.txt').then((r) => r.text()).then((text) =>"
                " fetch('/report', {method: 'POST', body: JSON.stringify({size: text.length})}));"
                "document.cookie = 'signed=in; max-age=3600';"
                "</script></body></html>")
    tarn.pack(site_config(server.origin + "/", title="Cached"))
    tarn.start()
    assert server.wait_for_report(lambda r: "size" in r, timeout=30)["size"] == len(body)

    def holding(folder):
        return [p for p in folder.rglob("*") if p.is_file() and body in p.read_bytes()] if folder.exists() else []

    # The engine writes its cache entries a moment after the response.
    wait_until(lambda: holding(tarn.home / ".cache" / PRODUCT), timeout=20, message="the response in the cache home")
    tarn.stop()
    assert holding(tarn.config_home) == []
    assert b"signed" in (tarn.config_home / PRODUCT / "cookies.sqlite").read_bytes()
