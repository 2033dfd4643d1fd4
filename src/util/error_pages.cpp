/*
 * Builds complete HTML documents as strings, with style and script inline. Each public page
 * function picks its wording by language and hands it to one shared template, which pastes its
 * arguments in unchanged. Text that comes from a caller therefore has to be escaped before it gets
 * there, as the host name is. The script handed to the template decides when the page reloads.
 */
#include "util/error_pages.hpp"

#include <nlohmann/json.hpp>

namespace tarn {
namespace {

constexpr std::string_view kStyle = R"(<style>
:root { color-scheme: light dark; }
body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
  font: 15px/1.5 system-ui, -apple-system, "Segoe UI", Roboto, "Noto Sans", "Noto Sans CJK SC", sans-serif;
  background: #f6f6f6; color: #222; }
main { max-width: 32em; padding: 2em; }
h1 { font-size: 1.4em; font-weight: 600; margin: 0 0 .5em; word-break: break-all; }
p { margin: 0 0 1.5em; color: #555; }
button { font: inherit; padding: .45em 1.4em; border-radius: 6px; border: 1px solid #1a73e8;
  background: #1a73e8; color: #fff; cursor: pointer; }
button:focus-visible { outline: 2px solid #1a73e8; outline-offset: 2px; }
@media (prefers-color-scheme: dark) {
  body { background: #202124; color: #e8eaed; }
  p { color: #bdc1c6; }
}
</style>)";

// `title` lands in both the title element and the heading, and nothing is escaped here, so callers
// pass text that is already valid HTML. `chinese` sets only the lang attribute; the texts must
// already be in that language.
std::string page(bool chinese, std::string_view title, std::string_view text, std::string_view button,
                 std::string_view script) {
    using namespace std::string_view_literals;
    std::string html;
    for (auto part :
         {"<!DOCTYPE html><html lang=\""sv, chinese ? "zh"sv : "en"sv,
          "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\"><title>"sv, title,
          "</title>"sv, kStyle, "</head><body><main><h1>"sv, title, "</h1><p>"sv, text,
          "</p><button id=\"again\" type=\"button\" autofocus>"sv, button, "</button></main><script>"sv, script,
          "</script></body></html>"sv}) {
        html += part;
    }
    return html;
}

// The page stands at the address that failed, so reloading it loads that address again.
constexpr std::string_view kReloadOnClick =
    "document.getElementById('again').addEventListener('click', function () { location.reload(); });";

}  // namespace

// Goes over the input once, so the ampersands it writes are not escaped again. UTF-8 text passes
// through intact, because no byte of a multi-byte character equals one of the five ASCII
// characters replaced here.
std::string html_escape(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Reloads on the click alone: unlike the offline page it sets no timer and no online listener, so
// a page that keeps stopping is not started again unasked.
std::string renderer_error_page(bool chinese) {
    if (chinese) {
        return page(true, "此页面无法正常显示", "页面在短时间内多次意外停止运行。", "重新加载", kReloadOnClick);
    }
    return page(false, "This page isn't working", "The page stopped unexpectedly several times in a short while.",
                "Reload", kReloadOnClick);
}

std::string offline_page(std::string_view host, std::chrono::seconds retry_after, bool chinese) {
    std::string name = html_escape(host);
    std::string script(kReloadOnClick);
    // The engine reports the system's network monitor to the page as the online event.
    script += "window.addEventListener('online', function () { location.reload(); });";
    // setTimeout counts in milliseconds, so a `retry_after` of 30 seconds is written as 30000. The
    // timer fires once per showing of the page.
    script += "setTimeout(function () { location.reload(); }, " +
              nlohmann::json(std::chrono::milliseconds(retry_after).count()).dump() + ");";
    if (chinese) {
        return page(true, "无法访问 " + name, "请检查网络连接。网络恢复后将自动重试。", "重试", script);
    }
    return page(false, "Can't reach " + name,
                "Check your network connection. The app tries again by itself when the network is back.", "Try again",
                script);
}

}  // namespace tarn
