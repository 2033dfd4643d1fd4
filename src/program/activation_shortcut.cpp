/*
 * Parses the shortcut text, adds a global shortcut service to the app and then asks it to bind the
 * keys; a failure at any step leaves the app without the shortcut. The handler shares its state
 * through a shared_ptr, as it is still needed after the registering function returns.
 */
#include "program/activation_shortcut.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "veld/global_shortcut.hpp"

namespace tarn {
namespace {

// A press and its release arrive within this span and count as one toggle.
constexpr auto kDebounce = std::chrono::milliseconds(300);

struct ShortcutState {
    veld::Accelerator registered;
    // Guards `last_handled`; `registered` is written before the handler exists and only read
    // afterwards.
    std::mutex mutex;
    std::chrono::steady_clock::time_point last_handled;
};

}  // namespace

void register_activation_shortcut(const veld::App& app, const std::string& text,
                                  const std::shared_ptr<Visibility>& visibility) {
    if (text.empty()) return;
    auto parsed = veld::parse_accelerator(text);
    if (!parsed) {
        std::fprintf(stderr, "[Tarn] Invalid activation shortcut '%s': %s\n", text.c_str(), parsed.error().c_str());
        return;
    }
    auto state = std::make_shared<ShortcutState>();
    state->registered = *parsed;
    state->last_handled = std::chrono::steady_clock::now();
    auto service = std::make_shared<veld::GlobalShortcutService>(
        [state, visibility](const veld::App& running, const veld::Accelerator& shortcut,
                            std::chrono::steady_clock::time_point when) {
            std::lock_guard lock(state->mutex);
            // With a press handled at 0 ms, its release at 120 ms is dropped and a press at 350 ms
            // toggles. Dropped events do not move `last_handled`, so the span runs from the last
            // one handled.
            if (when - state->last_handled < kDebounce) return;
            state->last_handled = when;
            if (shortcut == state->registered) {
                // Set before toggling, so a pending first show cannot bring back windows that this
                // hides.
                visibility->settled = true;
                toggle_all_windows(running);
            }
        });
    if (auto added = app.add_service(service); !added) {
        std::fprintf(stderr, "[Tarn] Failed to register global shortcut plugin '%s': %s; continuing without it.\n",
                     text.c_str(), added.error().c_str());
        return;
    }
    service->register_shortcut(*parsed, [text](veld::Result<void> bound) {
        if (!bound) {
            std::fprintf(stderr, "[Tarn] Failed to bind global shortcut '%s': %s\n", text.c_str(),
                         bound.error().c_str());
        }
    });
}

}  // namespace tarn
