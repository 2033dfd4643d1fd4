/*
 * Answers the end of a page's web process with a reload or an error page. The hook passes the
 * current time to a RendererEnds record, which decides between the two, and logs the choice before
 * acting on it.
 */
#include "windows/renderer_recovery.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "util/download_messages.hpp"
#include "util/error_pages.hpp"
#include "util/recovery_rules.hpp"

namespace tarn {
namespace {

const char* describe(veld::RendererEnd end) {
    switch (end) {
        case veld::RendererEnd::Crashed:
            return "crashed";
        case veld::RendererEnd::MemoryLimit:
            return "went over its memory limit";
        case veld::RendererEnd::Other:
            break;
    }
    return "ended";
}

}  // namespace

std::function<void(const veld::WebView&, veld::RendererEnd)> make_renderer_recovery() {
    // Shared so that copies of this hook add to one record; each call of the maker starts a fresh
    // one.
    auto ends = std::make_shared<RendererEnds>();
    return [ends](const veld::WebView& webview, veld::RendererEnd end) {
        bool reload = ends->reload_after_end(Clock::now());
        std::fprintf(stderr, "[Tarn] The page's web process %s; %s\n", describe(end),
                     reload ? "reloading the page" : "it ended too often, showing an error page");
        if (reload) {
            // A reload that can't be started is only logged; the error page is not shown in its
            // place.
            if (auto reloaded = webview.reload(); !reloaded) {
                std::fprintf(stderr, "[Tarn] Failed to reload webview: %s\n", reloaded.error().c_str());
            }
            return;
        }
        auto url = webview.url();
        bool chinese = messages_in_chinese(std::nullopt, [](const char* name) { return std::getenv(name); });
        // The error page stands in for the current address, or for "about:blank" when the webview
        // can't tell it.
        if (auto shown = webview.show_page_for(renderer_error_page(chinese), url ? *url : "about:blank"); !shown) {
            std::fprintf(stderr, "[Tarn] Failed to show the error page: %s\n", shown.error().c_str());
        }
    };
}

}  // namespace tarn
