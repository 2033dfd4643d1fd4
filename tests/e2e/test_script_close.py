"""window.close() from a page: a window a script opened closes, a window the user opened stays."""
from pages import command_script
from tarn import site_config, wait_until


def report(expression):
    return "fetch('/report', {method: 'POST', body: JSON.stringify(" + expression + ")});"


def test_a_popup_closes_itself_and_the_main_window_ignores_the_page(tarn, server):
    # The pop-up closes itself once the test has seen it; the opener watches `closed`.
    server.page("/", "<html><head><title>Opener</title></head><body>" + command_script() + "<script>"
                "window.addEventListener('load', () => {"
                "  const popup = window.open('/popup', '_blank', 'width=420,height=320');"
                "  const watch = setInterval(() => { if (popup.closed) { clearInterval(watch);"
                "    " + report("{closed: true}") + " } }, 100);"
                "});</script></body></html>")
    server.page("/popup", "<html><body><script>" + report("{popup: 'loaded'}") +
                "const poll = setInterval(async () => {"
                "  if ((await (await fetch('/may-close')).text()) !== 'yes') return;"
                "  clearInterval(poll); window.close(); }, 100);</script></body></html>")
    server.page("/may-close", "no", "text/plain")
    tarn.pack(site_config(server.origin + "/", title="Opener", new_window=True))
    tarn.start()
    tarn.wait_for_window("Opener")
    server.wait_for_report(lambda r: r == {"popup": "loaded"})
    popup = tarn.wait_for_window("127.0.0.1")

    server.page("/may-close", "yes", "text/plain")
    assert server.wait_for_report(lambda r: r == {"closed": True}, timeout=20)
    wait_until(lambda: popup not in tarn.windows(visible=False), timeout=15, message="the pop-up gone")

    # The main window was opened by the user: its page cannot close it, and goes on working.
    server.run_in_page("window.close();")

    def page_answers():
        server.run_in_page(report("{still: document.visibilityState}"))
        try:
            return server.wait_for_report(lambda r: isinstance(r, dict) and "still" in r, timeout=2)
        except AssertionError:
            return None

    assert wait_until(page_answers, timeout=30, message="the main page answering after window.close()")
    assert tarn.windows("Opener"), "the main window closed on the page's request"
    assert tarn.process.poll() is None
