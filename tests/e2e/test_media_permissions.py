"""Camera and microphone behind the window's own prompt, answered from the keyboard, with the engine's
fake capture devices standing in for hardware."""
import json
import time

from pages import command_script
from tarn import site_config, wait_until

MOCK_DEVICES = {"TARN_TEST_MOCK_CAPTURE_DEVICES": "1"}

# `askMedia(id)` asks for camera and microphone and reports the outcome; a prompt bar above the page
# shows in the page as a shrinking viewport, reported once while the question is open.
PAGE = ("<html><head><title>Media</title></head><body>" + command_script() + """<script>
const report = (value) => fetch('/report', {method: 'POST', body: JSON.stringify(value)});
window.askMedia = (id, record) => {
  const before = innerHeight;
  let prompted = false;
  const watch = () => {
    if (!prompted && innerHeight < before) { prompted = true; report({id, prompt: 'shown'}); }
  };
  addEventListener('resize', watch);
  navigator.mediaDevices.getUserMedia({video: true, audio: true}).then(async (stream) => {
    const outcome = {id, media: 'resolved', prompted, tracks: stream.getTracks().map((t) => t.kind).sort()};
    if (record) outcome.recorded = await recordOneSecond(new MediaStream(stream.getAudioTracks()));
    report(outcome);
  }, (error) => report({id, media: 'rejected', prompted, error: error.name}))
    .finally(() => removeEventListener('resize', watch));
};
// The sound only: the engine's recorder writes no video with Debian's GStreamer (1.22).
function recordOneSecond(stream) {
  return new Promise((resolve) => {
    const recorder = new MediaRecorder(stream);
    const parts = [];
    recorder.ondataavailable = (event) => parts.push(event.data);
    recorder.onerror = (event) => resolve('error ' + event.error);
    recorder.onstop = () => resolve(new Blob(parts).size);
    recorder.start();
    setTimeout(() => recorder.stop(), 1000);
  });
}
report({ready: true});
</script></body></html>""")


def start(tarn, server, **window):
    server.page("/", PAGE)
    tarn.pack(site_config(server.origin + "/", title="Media", **window))
    tarn.start(extra_env=MOCK_DEVICES)
    window_id = tarn.wait_for_window("Media", timeout=30)
    server.wait_for_report(lambda r: r == {"ready": True})
    return window_id


def ask(server, id, record=False):
    server.run_in_page(f"askMedia({json.dumps(id)}, {json.dumps(record)});")


def outcome(server, id, timeout=30):
    return server.wait_for_report(lambda r: r.get("id") == id and "media" in r, timeout)


def answer_prompt(tarn, server, window_id, id, keys):
    """Waits for the prompt of request `id`, then types `keys` into the window."""
    server.wait_for_report(lambda r: r == {"id": id, "prompt": "shown"}, timeout=30)
    tarn.xdotool("windowactivate", "--sync", str(window_id))
    time.sleep(0.3)
    for key in keys:
        tarn.xdotool("key", key, check=True)
        time.sleep(0.2)


def answers_file(tarn):
    return tarn.config_home / "com.tarn.a3c985c" / "site-permissions.json"


def restart(tarn, server):
    tarn.stop()
    server.reports.clear()
    tarn.start(extra_env=MOCK_DEVICES)
    window_id = tarn.wait_for_window("Media", timeout=30)
    server.wait_for_report(lambda r: r == {"ready": True})
    return window_id


def test_allow_from_the_keyboard_records_and_is_remembered_for_the_next_start(tarn, server):
    window_id = start(tarn, server)
    ask(server, "first", record=True)
    # The focus starts on "Deny": Tab reaches "Allow".
    answer_prompt(tarn, server, window_id, "first", ["Tab", "Return"])
    first = outcome(server, "first")
    assert first["media"] == "resolved", first
    assert first["prompted"] is True
    assert first["tracks"] == ["audio", "video"]
    assert first["recorded"] > 0

    saved = json.loads(answers_file(tarn).read_text())
    assert {(a["origin"], a["kind"], a["answer"]) for a in saved["answers"]} == {
        (server.origin, "camera", "allow"), (server.origin, "microphone", "allow")}

    restart(tarn, server)
    ask(server, "again")
    again = outcome(server, "again")
    assert again["media"] == "resolved", again
    assert again["prompted"] is False


def test_deny_is_the_default_answer(tarn, server):
    window_id = start(tarn, server)
    ask(server, "asked")
    answer_prompt(tarn, server, window_id, "asked", ["Return"])
    denied = outcome(server, "asked")
    assert denied["media"] == "rejected", denied
    assert denied["error"] == "NotAllowedError"
    # Remembered: the next request is refused without a prompt.
    ask(server, "later")
    later = outcome(server, "later")
    assert later["media"] == "rejected" and later["prompted"] is False


def test_incognito_keeps_the_answer_out_of_the_data_folder(tarn, server):
    window_id = start(tarn, server, incognito=True)
    ask(server, "private")
    answer_prompt(tarn, server, window_id, "private", ["Tab", "Return"])
    assert outcome(server, "private")["media"] == "resolved"
    assert not answers_file(tarn).exists()

    window_id = restart(tarn, server)
    ask(server, "next-run")
    answer_prompt(tarn, server, window_id, "next-run", ["Return"])
    assert outcome(server, "next-run")["media"] == "rejected"
