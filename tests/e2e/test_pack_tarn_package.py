"""Tarn as one package: the Debian package ./dev package writes, unpacked with dpkg-deb -x into a
temporary root (not installed), packs and installs a local site from its address with
`tarn install URL`, and the app starts on its page; `tarn list` names it and `tarn remove` takes it
away. The packer finds the runtime beside itself, wherever the tree lies."""
import subprocess

from tarn import BUILD, ROOT
from test_install import listing
from test_pack_from_address import manifest_site


def test_the_unpacked_package_installs_an_app_from_an_address_that_starts_on_its_page(tarn, server, tmp_path):
    packer = tmp_path / "tarn"
    subprocess.run(["strip", "-o", str(packer), str(BUILD / "tarn-pack")], check=True)
    dist = tmp_path / "dist"
    deb = subprocess.run([str(packer), "--package-tarn", str(BUILD / "tarn"), str(ROOT / "config"), "1.2.3",
                          str(dist)], capture_output=True, text=True, check=True).stdout.strip()
    assert deb == str(dist / "tarn_1.2.3_amd64.deb")
    root = tmp_path / "root"
    subprocess.run(["dpkg-deb", "-x", deb, str(root)], check=True)
    assert (root / "usr/bin/tarn").is_file() and (root / "usr/lib/tarn/tarn").is_file()
    depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True,
                             check=True).stdout
    assert "libwebkit2gtk-4.1-0" in depends and "libcurl4" in depends and "bubblewrap" in depends

    manifest_site(server, [{"src": "512.png", "sizes": "512x512", "type": "image/png"}])
    tarn_command = str(root / "usr/bin/tarn")
    run = lambda *args: subprocess.run([tarn_command, *args], capture_output=True, text=True, env=tarn.env(),
                                       cwd=str(tmp_path))
    installed = run("install", server.origin + "/app/index.html")
    assert installed.returncode == 0 and installed.stderr == "", installed.stderr
    program = tarn.home / ".local/bin/example-mail"
    assert installed.stdout.strip() == str(program)
    assert run("list").stdout == f"_1._0._0._127\tExample Mail\t{program}\n"

    tarn.binary = program
    tarn.start()
    tarn.wait_for_window("Example Mail")
    report = server.wait_for_report(lambda r: isinstance(r, dict) and "href" in r)
    assert report["href"] == server.origin + "/app/index.html?source=pwa"
    tarn.stop()

    removed = run("remove", "Example Mail")
    assert removed.returncode == 0, removed.stderr
    assert run("list").stdout == ""
    assert not program.exists()
    assert [path for path in listing(tarn.home) if path.endswith((".desktop", ".png", "example-mail"))] == []
    refused = run("remove", "nothing-here")
    assert refused.returncode != 0 and "no installed app is called" in refused.stderr
