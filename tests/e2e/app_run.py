"""One ordinary run of the program on a page that leaves behind what a signed-in site does: a
cookie, site storage, a download through the bridge and one the engine makes itself."""
import json
import os
import stat

from bridge_helpers import CALL_SCRIPT
from tarn import site_config

IDENTIFIER = "com.tarn.a3c985c"
PRODUCT = "LUMETRA"

# The engine download starts in a frame of its own, so that nothing on the page cancels it.
ENGINE_FRAME = ("<html><body><a href='/bytes/engine?size=7000' download='engine.bin'>engine</a>"
                "<script>window.addEventListener('load', () => document.querySelector('a').click());</script>"
                "</body></html>")

PAGE = """<!doctype html><html><head><title>%(title)s</title>""" + CALL_SCRIPT + """<script>
window.addEventListener('load', async () => {
  await fetch('/set-cookie?cookie=session=private');
  localStorage.setItem('kept', 'yes');
  const command = await call('download_file',
      {params: {url: location.origin + '/bytes/command?size=5000', filename: 'command.bin'}});
  const frame = document.createElement('iframe');
  frame.src = '/page/engine.html';
  document.body.append(frame);
  report({command, bridge: typeof window.__VELD__});
});
</script></head><body><h1>run</h1></body></html>"""


def start_ordinary_run(tarn, files, title="Ordinary", launcher=None):
    """Starts the program on the page (through `launcher(tarn)`, a command line, when given);
    answers what the page reported once the command download has settled."""
    files.page("engine.html", ENGINE_FRAME)
    files.page("index.html", PAGE % {"title": title})
    tarn.pack(site_config(files.url("/page/index.html"), title=title))
    tarn.start(argv=launcher(tarn) if launcher else None)
    return files.wait_for_report(lambda r: "command" in r, timeout=60)


def app_folders(tarn):
    """The folders the program keeps the user's data in."""
    return [tarn.config_home / IDENTIFIER, tarn.config_home / PRODUCT, tarn.home / ".cache" / PRODUCT]


def exposed_to_others(folder):
    """What under `folder` another user could read: a file its group or others may read, or a folder
    they may list, reached only through folders they may pass."""
    found = []

    def walk(path, passable):
        for entry in os.scandir(path):
            mode = entry.stat(follow_symlinks=False).st_mode
            if stat.S_ISLNK(mode):
                continue
            if passable and mode & (stat.S_IRGRP | stat.S_IROTH):
                found.append(entry.path)
            if stat.S_ISDIR(mode):
                walk(entry.path, passable and bool(mode & (stat.S_IXGRP | stat.S_IXOTH)))

    mode = os.stat(folder).st_mode
    if mode & (stat.S_IRGRP | stat.S_IROTH):
        found.append(str(folder))
    walk(folder, bool(mode & (stat.S_IXGRP | stat.S_IXOTH)))
    return found


def others_bits(path):
    return stat.S_IMODE(os.lstat(path).st_mode) & 0o077


def report_json(report):
    return json.dumps(report, sort_keys=True)
