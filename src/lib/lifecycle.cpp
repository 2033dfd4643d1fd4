/*
 * Decides when windows appear, hide and take focus, and what is saved before the app goes. The
 * main window's first show can come from a finished page load or from a three-second timer; both
 * go through show_main_once, where the shared `settled` flag lets one of them pass. Hiding on
 * close and raising the main window on a second launch set the flag themselves, so a late timer
 * cannot undo them.
 */
#include "lib/lifecycle.hpp"

#include <glib.h>

#include "app/window/additional.hpp"
#include "app/window/last_url.hpp"
#include "app/window/shell_integration.hpp"
#include "util/url.hpp"
#include "veld/services.hpp"

namespace tarn {
namespace {

constexpr const char* kMainLabel = "tarn";

// The colon must sit at index 5, so `About:blank` matches while `aboutx:y`, with its colon at 6,
// does not.
bool is_about_page(const std::string& url) {
    auto colon = url.find(':');
    return colon != std::string::npos && g_ascii_strncasecmp(url.c_str(), "about", 5) == 0 && colon == 5;
}

}  // namespace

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
    if (auto main = app.get_window(kMainLabel)) {
        (void)main->set_focus();
    } else if (!windows.empty()) {
        (void)windows.front().set_focus();
    }
}

// One window that is visible and not minimised is enough to hide them all; only when there is none
// are all shown. A state that cannot be read counts as not on screen.
void toggle_all_windows(const veld::App& app) {
    for (const auto& window : app.windows()) {
        if (!window.is_visible().value_or(false)) continue;
        if (window.is_minimized().value_or(false)) continue;
        hide_all_windows(app);
        return;
    }
    show_all_windows(app);
}

void reveal_window(const veld::Window& window) {
    // An unreadable state counts as visible here, so the window is left alone. The early return
    // also keeps later page loads from taking the focus again.
    if (window.is_visible().value_or(true)) return;
    (void)window.show();
    apply_taskbar_icon(window);
    (void)window.set_focus();
}

void show_main_once(const veld::App& app, Visibility& visibility) {
    // exchange returns the old value, so of two callers arriving together only one sees false and
    // goes on.
    if (visibility.settled.exchange(true)) return;
    app.tasks().spawn([app] {
        auto main = app.get_window(kMainLabel);
        if (!main) return;
        (void)main->show();
        apply_taskbar_icon(*main);
    });
}

void on_page_load(const veld::WebView& webview, const veld::PageLoadEvent& event, const LifecycleSettings& settings,
                  const std::shared_ptr<Visibility>& visibility) {
    if (event.kind != veld::PageLoadKind::Finished) return;
    if (is_about_page(event.url)) return;
    const std::string& label = webview.label();
    if (label == kMainLabel) {
        if (!settings.start_to_tray_mode) show_main_once(webview.window().app(), *visibility);
    } else if (label.starts_with("tarn-")) {
        auto app = webview.window().app();
        if (auto window = app.get_window(label)) reveal_window(*window);
    }
}

void on_window_event(const veld::Window& window, veld::WindowEvent& event, const LifecycleSettings& settings,
                     const std::shared_ptr<Visibility>& visibility) {
    if (event.kind() != veld::WindowEvent::Kind::CloseRequested || window.label() != kMainLabel) return;
    auto app = window.app();
    // Comes before the hide_on_close check, so the address is saved whether the window closes or
    // only hides.
    if (settings.last_url_memory) save_last_url(app);
    if (!settings.hide_on_close) return;
    // Set before the hiding task is queued: otherwise the first-show timer could bring the window
    // back.
    visibility->settled = true;
    event.prevent_close();
    app.tasks().spawn([window] {
        (void)window.minimize();
        (void)window.hide();
    });
}

void start_first_show_timer(const veld::App& app, const std::shared_ptr<Visibility>& visibility) {
    app.tasks().spawn_after(std::chrono::seconds(3), [app, visibility] { show_main_once(app, *visibility); });
}

void on_second_launch(const veld::App& app, const LifecycleSettings& settings, Visibility& visibility) {
    if (settings.multi_window) {
        open_additional_window(app);
        return;
    }
    auto main = app.get_window(kMainLabel);
    if (!main) return;
    visibility.settled = true;
    (void)main->unminimize();
    (void)main->show();
    apply_taskbar_icon(*main);
    (void)main->set_focus();
}

void quit(const veld::App& app, const LifecycleSettings& settings) {
    if (auto window_state = app.service<veld::WindowStateService>()) {
        // The service may be absent and the save's result is dropped, so neither keeps the app
        // from exiting.
        std::uint32_t flags = veld::kStateSize | veld::kStatePosition | veld::kStateMaximized | veld::kStateVisible |
                              veld::kStateDecorations;
        if (settings.fullscreen) flags |= veld::kStateFullscreen;
        (void)window_state->save(app, flags);
    }
    app.exit(0);
}

}  // namespace tarn
