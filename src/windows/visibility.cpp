/*
 * Hides, shows and toggles all windows of the application, and applies the taskbar icon again each
 * time one is shown.
 */
#include "windows/visibility.hpp"

#include "util/window_labels.hpp"
#include "windows/window_icon.hpp"

namespace tarn {

void hide_all_windows(const veld::App& app) {
    for (const auto& window : app.windows()) (void)window.hide();
}

void show_all_windows(const veld::App& app) {
    auto windows = app.windows();
    for (const auto& window : windows) {
        (void)window.unminimize();
        (void)window.show();
        apply_taskbar_icon(window);
    }
    if (auto main = app.get_window(kMainWindowLabel)) {
        (void)main->set_focus();
    } else if (!windows.empty()) {
        (void)windows.front().set_focus();
    }
}

void toggle_all_windows(const veld::App& app) {
    for (const auto& window : app.windows()) {
        // A window whose visibility cannot be read counts as hidden, so it alone never makes the
        // toggle hide everything.
        if (!window.is_visible().value_or(false)) continue;
        if (window.is_minimized().value_or(false)) continue;
        hide_all_windows(app);
        return;
    }
    show_all_windows(app);
}

void reveal_window(const veld::Window& window) {
    // A failed query counts as visible here, so the window is left alone and takes no focus.
    if (window.is_visible().value_or(true)) return;
    (void)window.show();
    apply_taskbar_icon(window);
    (void)window.set_focus();
}

}  // namespace tarn
