"""Page snippets for tests that call the host through the page bridge."""

# Defines `call(command, args)`, which settles to {ok, value} or {ok: false, error}, and
# `report(value)`, which posts JSON to the serving origin's /report.
CALL_SCRIPT = """<script>
async function call(command, args) {
  try {
    return {ok: true, value: await window.__VELD__.core.invoke(command, args)};
  } catch (failure) {
    return {ok: false, error: String(failure)};
  }
}
function report(value) {
  return fetch('/report', {method: 'POST', body: JSON.stringify(value)});
}
function waitFor(predicate, timeout) {
  return new Promise((resolve) => {
    const end = Date.now() + (timeout || 3000);
    (function poll() {
      if (predicate() || Date.now() > end) resolve(predicate());
      else setTimeout(poll, 20);
    })();
  });
}
</script>"""


def page(body_script, head=""):
    """An HTML page that runs `body_script` (the body of an async function) each time it is shown (loaded, or restored from the back-forward cache)."""
    return ("<!doctype html><html><head>" + CALL_SCRIPT + head + "</head><body>"
            "<script>window.addEventListener('pageshow', async (event) => {" + body_script + "});</script>"
            "</body></html>")


def not_allowed(command):
    return f"Command {command} not allowed by ACL"
