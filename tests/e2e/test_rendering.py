"""Where GL draws in software the engine paints pages without compositing them, which takes far less
memory: WebGL still draws, 3D transforms are flattened. A site packaged to need them keeps them.
Painted, the program's own process has no use for GL and loads no GL driver: the web process that
draws WebGL loads its own."""
from pathlib import Path

import pytest

from pages import report_script
from desktop import SESSIONS
from tarn import site_config, web_processes

# A WebGL canvas cleared to red and drawn into a 2D canvas: the colour there is what the page shows.
DRAWN = """(() => {
  const gl = Object.assign(document.createElement('canvas'), {width: 4, height: 4}).getContext('webgl');
  if (!gl) return {webgl: null, transform3d: matchMedia('(-webkit-transform-3d)').matches};
  gl.clearColor(1, 0, 0, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  const flat = Object.assign(document.createElement('canvas'), {width: 4, height: 4}).getContext('2d');
  flat.drawImage(gl.canvas, 0, 0);
  return {webgl: Array.from(flat.getImageData(1, 1, 1, 1).data), transform3d: matchMedia('(-webkit-transform-3d)').matches};
})()"""


def gl_drivers(pid):
    """The GL drivers the process `pid` has loaded: Mesa's (a dri folder's) and the LLVM they bring."""
    maps = Path(f"/proc/{pid}/maps").read_text().splitlines()
    return sorted({line.split()[-1] for line in maps if "/dri/" in line or "/libLLVM" in line})


@pytest.mark.parametrize("desktop", SESSIONS, indirect=True)
@pytest.mark.parametrize("compositing_without_gpu", [False, True])
def test_without_a_gpu_pages_are_painted_unless_packaged_to_composite(tarn, server, compositing_without_gpu):
    if any(Path("/dev/dri").glob("renderD*")) or Path("/dev/nvidiactl").exists():
        pytest.skip("this machine has a GPU device: what GL draws with is for its drivers to say")
    server.page("/", "<html><head><title>Drawn</title></head><body>" + report_script(DRAWN) + "</body></html>")
    config = site_config(server.origin + "/", title="Drawn")
    config["compositing_without_gpu"] = compositing_without_gpu
    tarn.pack(config)
    tarn.start()
    report = server.wait_for_report(lambda r: "webgl" in r, timeout=30)
    assert report == {"webgl": [255, 0, 0, 255], "transform3d": compositing_without_gpu}
    if not compositing_without_gpu:
        assert gl_drivers(tarn.process.pid) == []
        drawing = web_processes(tarn.process.pid)
        assert drawing and all(gl_drivers(web) for web in drawing)
