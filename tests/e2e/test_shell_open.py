"""The shell service's opener: web, mail and telephone addresses go to the system's default handler,
nothing else is launched; and the page click handlers of the shell and opener services."""
import os
import time

import pytest

from bridge_helpers import page
from tarn import site_config

HANDLED_TYPES = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                 "x-scheme-handler/tel", "x-scheme-handler/file", "text/plain", "text/html", "inode/directory",
                 "application/x-shellscript", "application/octet-stream"]


@pytest.fixture
def recorder(tarn):
    """A handler registered as the default for web, mail and file addresses that writes down what it
    was asked to open."""
    record = tarn.root / "opened.txt"
    script = tarn.root / "recorder.sh"
    script.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{record}'\n")
    script.chmod(0o755)
    applications = tarn.home / ".local/share/applications"
    applications.mkdir(parents=True, exist_ok=True)
    (applications / "tarn-recorder.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
        f"Exec={script} %u\nMimeType={';'.join(HANDLED_TYPES)};\n")
    tarn.config_home.mkdir(parents=True, exist_ok=True)
    (tarn.config_home / "mimeapps.list").write_text(
        "[Default Applications]\n" + "".join(f"{kind}=tarn-recorder.desktop\n" for kind in HANDLED_TYPES))

    def opened():
        return record.read_text().splitlines() if record.exists() else []
    return opened


OPEN_CALLS = """
  const results = {};
  const paths = {
    https: 'https://example.invalid/page?x=1#y',
    mail: 'mailto:someone@example.invalid',
    file_url: 'file:///etc/hosts',
    plain_path: '/etc/hosts',
    relative: 'hosts',
    script: 'javascript:alert(1)',
    data: 'data:text/html,hi',
    no_host: 'https:///nowhere',
    ftp: 'ftp://example.invalid/',
  };
  for (const [name, path] of Object.entries(paths)) results[name] = await call('plugin:shell|open', {path});
  results.not_text = await call('plugin:shell|open', {path: 5});
  results.missing = await call('plugin:shell|open', {});
  report(results);
"""


def wait_for_lines(opened, count, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline and len(opened()) < count:
        time.sleep(0.1)
    return opened()


def test_open_hands_web_and_mail_addresses_to_the_default_handler_and_nothing_else(tarn, server, recorder):
    server.page("/", page(OPEN_CALLS))
    tarn.pack(site_config(server.origin + "/", title="Open"))
    tarn.start()
    r = server.wait_for_report(lambda r: "https" in r, timeout=30)
    assert r["https"] == {"ok": True, "value": None}
    assert r["mail"] == {"ok": True, "value": None}
    for name in ("file_url", "plain_path", "relative", "script", "data", "ftp"):
        assert r[name]["ok"] is False, name
        assert "only http, https, mailto and tel addresses can be opened" in r[name]["error"], name
    assert r["no_host"]["ok"] is False
    assert r["not_text"]["ok"] is False and r["missing"]["ok"] is False
    assert sorted(wait_for_lines(recorder, 2)) == sorted(["https://example.invalid/page?x=1#y",
                                                          "mailto:someone@example.invalid"])
    # Nothing else turns up later.
    time.sleep(2)
    assert len(recorder()) == 2


CLICKS = """
  const shellLink = Object.assign(document.createElement('a'),
      {href: '/new-window-target', target: '_blank', textContent: 'new window'});
  const plainLink = Object.assign(document.createElement('a'), {href: '/ctrl-target', textContent: 'plain'});
  document.body.append(shellLink, plainLink);
  shellLink.click();
  // Ctrl held: the opener service takes the click and is refused, so nothing opens or navigates.
  const notCancelled = plainLink.dispatchEvent(new MouseEvent('click',
      {bubbles: true, cancelable: true, button: 0, ctrlKey: true}));
  await new Promise((resolve) => setTimeout(resolve, 1500));
  report({clicked: true, ctrlCancelled: !notCancelled, still: location.pathname});
"""


def test_link_click_handlers_of_the_shell_and_opener_services(tarn, server, recorder):
    server.page("/", page(CLICKS))
    tarn.pack(site_config(server.origin + "/", title="Clicks", new_window=True))
    tarn.start()
    r = server.wait_for_report(lambda r: r.get("clicked"), timeout=30)
    assert wait_for_lines(recorder, 1) == [server.origin + "/new-window-target"]
    assert r["ctrlCancelled"] is True
    assert r["still"] == "/"
    paths = [request["path"] for request in server.requests]
    assert "/ctrl-target" not in paths and "/new-window-target" not in paths
    time.sleep(1)
    assert recorder() == [server.origin + "/new-window-target"]
    assert len(tarn.windows()) == 1
