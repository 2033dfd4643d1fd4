#include "windows/additional_windows.hpp"

#include <chrono>
#include <thread>

#include "util/app_state.hpp"
#include "util/window_labels.hpp"
#include "windows/build.hpp"
#include "windows/visibility.hpp"

namespace tarn {

std::string next_window_label(const veld::App& app) {
    auto state = app.state<AppState>();
    std::uint32_t number = state->window_counter.fetch_add(1) + 1;
    return std::string(kAdditionalWindowPrefix) + std::to_string(number);
}

void open_additional_window(const veld::App& app) {
    // Built off the thread that delivered the request, so the event loop is never held up.
    std::thread([app] {
        std::string label = next_window_label(app);
        auto built = build_configured_window(app, label);
        if (!built) return;
        app.tasks().spawn_after(std::chrono::seconds(3), [window = *built] { reveal_window(window); });
    }).detach();
}

}  // namespace tarn
