/*
 * Sends the window to its deferred address when there is one; a failed navigation is logged to
 * stderr and not reported to the caller.
 */
#include "app/invoke/native_downloads.hpp"

#include <cstdio>

namespace tarn {

void setup_native_downloads(const veld::Window& window, const std::optional<Url>& deferred_start) {
    if (!deferred_start) return;
    if (auto navigated = window.webview().navigate(deferred_start->text); !navigated) {
        std::fprintf(stderr, "[Tarn] Failed to navigate to %s: %s\n", deferred_start->text.c_str(),
                     navigated.error().c_str());
    }
}

}  // namespace tarn
