// The four badge commands: the page's badge on the main window.
#include "commands/badge_rules.hpp"
#include "commands/command_args.hpp"
#include "commands/dispatch.hpp"
#include "util/window_labels.hpp"
#include "veld/badge.hpp"

namespace tarn {
namespace {

// The window is looked up each time the returned function runs, not when it is built. The setter
// keeps its own copy of the window found.
FindMainBadge main_window_badge(const veld::App& app) {
    return [app]() -> std::optional<BadgeSetter> {
        auto main = app.get_window(kMainWindowLabel);
        if (!main) return std::nullopt;
        return [window = *main](std::optional<std::int64_t> count) { return veld::set_badge_count(window, count); };
    };
}

// Success resolves with null; a failure's text becomes the rejection the page receives.
void answer(const veld::Invoke& call, const std::expected<void, std::string>& done) {
    if (done) {
        call.responder.resolve(nullptr);
    } else {
        call.responder.reject(done.error());
    }
}

// Arguments that are not an object count as lacking the key, so they are treated like an omitted
// argument.
bool has_arg(const veld::Invoke& call, const char* key) { return call.args.is_object() && call.args.contains(key); }

}  // namespace

void dispatch_increment_dock_badge(veld::Invoke& call) {
    answer(call, increment_dock_badge(badge_count(), main_window_badge(call.window.app())));
}

void dispatch_set_dock_badge(veld::Invoke& call) {
    // The count may be left out as well as null.
    std::optional<std::int64_t> requested;
    // Without this check an omitted count would be refused as a missing key. A wrong type returns
    // here, before the shared count is touched.
    if (has_arg(call, "count")) {
        auto count = nullable_integer_arg(call, "count");
        if (!count) {
            call.responder.reject(count.error());
            return;
        }
        requested = *count;
    }
    answer(call, set_dock_badge(badge_count(), main_window_badge(call.window.app()), requested));
}

void dispatch_set_dock_badge_label(veld::Invoke& call) {
    std::optional<std::string> label;
    // Omitted and null both leave `label` empty, which sets the count to 0 and removes the badge.
    if (has_arg(call, "label")) {
        auto text = nullable_string_arg(call, "label");
        if (!text) {
            call.responder.reject(text.error());
            return;
        }
        label = std::move(*text);
    }
    answer(call, set_dock_badge_label(badge_count(), main_window_badge(call.window.app()), label));
}

void dispatch_clear_dock_badge(veld::Invoke& call) {
    answer(call, clear_dock_badge(badge_count(), main_window_badge(call.window.app())));
}

}  // namespace tarn
