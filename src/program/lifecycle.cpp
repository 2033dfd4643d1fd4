/*
 * Ties window visibility to page loads, close requests, second launches and the state of the tray.
 * The automatic first show has two sources, a finished page load and a timer, and both end in
 * show_main_once, where the shared `settled` flag lets it happen once. Handlers that act for the
 * user set that flag before they touch the window. Window state is saved on a real close, on quit
 * and at exit while windows remain.
 */
#include "program/lifecycle.hpp"

#include <cstdio>
#include <string>
#include <string_view>

#include "util/url.hpp"
#include "util/window_labels.hpp"
#include "veld/services.hpp"
#include "windows/additional_windows.hpp"
#include "windows/last_url.hpp"
#include "windows/visibility.hpp"
#include "windows/window_icon.hpp"

namespace tarn {
namespace {

bool is_about_page(std::string_view url) {
    auto colon = url.find(':');
    // Also covers an address without a colon, since npos is not 5 either.
    if (colon != 5) return false;
    std::string scheme(url.substr(0, colon));
    for (auto& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return scheme == "about";
}

// One line, the first time the missing tray changes what the user would otherwise get.
void tell_no_tray(Visibility& visibility) {
    // exchange makes the test and the set one step, so callers arriving together still print one
    // line.
    if (visibility.told_no_tray.exchange(true)) return;
    std::fprintf(stderr,
                 "[Tarn] No panel shows the tray icon: the window stays on the taskbar (shown at start, minimised "
                 "on close) until one does.\n");
}

// With the tray enabled and no panel showing it, hiding the window would strand the user.
bool tray_missing(const LifecycleSettings& settings, const Visibility& visibility) {
    // False when the tray is switched off in the settings: hiding on close then goes ahead as
    // configured.
    return settings.tray && !visibility.tray_shown;
}

}  // namespace

void show_main_once(const veld::App& app, Visibility& visibility) {
    if (visibility.settled.exchange(true)) return;
    app.tasks().spawn([app] {
        auto main = app.get_window(kMainWindowLabel);
        if (!main) return;
        (void)main->show();
        apply_taskbar_icon(*main);
    });
}

void on_page_load(const veld::WebView& webview, const veld::PageLoadEvent& event, const LifecycleSettings& settings,
                  const std::shared_ptr<Visibility>& visibility) {
    if (event.kind != veld::PageLoadKind::Finished) return;
    // A finished `about:` page does not count as the first load, so a blank start page does not
    // bring the main window up; a later address or the timer does.
    if (is_about_page(event.url)) return;
    const std::string& label = webview.label();
    if (label == kMainWindowLabel) {
        if (!settings.start_to_tray_mode) show_main_once(webview.window().app(), *visibility);
    } else if (is_additional_window_label(label)) {
        auto app = webview.window().app();
        if (auto window = app.get_window(label)) reveal_window(*window);
    }
}

void on_window_event(const veld::Window& window, veld::WindowEvent& event, const LifecycleSettings& settings,
                     const std::shared_ptr<Visibility>& visibility) {
    if (event.kind() != veld::WindowEvent::Kind::CloseRequested || window.label() != kMainWindowLabel) return;
    auto app = window.app();
    if (settings.last_url_memory) save_last_url(app);
    if (!settings.hide_on_close) {
        // The window goes now; the next run opens it where and as large as it was.
        save_window_state(app, settings);
        return;
    }
    visibility->settled = true;
    event.prevent_close();
    // Decided now and captured by value: the task follows this choice even if the tray icon comes
    // or goes before it runs. Without a tray panel the window is only minimised and so keeps its
    // place on the taskbar.
    bool hide = !tray_missing(settings, *visibility);
    if (!hide) tell_no_tray(*visibility);
    app.tasks().spawn([window, hide] {
        (void)window.minimize();
        if (hide) (void)window.hide();
    });
}

void start_first_show_timer(const veld::App& app, const LifecycleSettings& settings,
                            const std::shared_ptr<Visibility>& visibility) {
    // Weak: a run that ends before the timer fires must not be held up by it.
    app.tasks().spawn_after(std::chrono::seconds(3), [weak_app = app.weak(), settings, visibility] {
        // The lock holds the app for the rest of this callback; null means that the run is already
        // over.
        auto alive = weak_app.lock();
        if (!alive) return;
        if (settings.start_to_tray_mode) {
            // In start-to-tray mode a tray that is showing ends it here. `settled` is read before
            // the notice, so a user who has already acted is not told of a change that will not
            // happen; show_main_once still makes its own test.
            if (!tray_missing(settings, *visibility) || visibility->settled) return;
            tell_no_tray(*visibility);
        }
        show_main_once(*alive, *visibility);
    });
}

void on_second_launch(const veld::App& app, const LifecycleSettings& settings, Visibility& visibility) {
    // Returns before `settled` is touched: opening another window leaves the main window's
    // automatic first show pending.
    if (settings.multi_window) {
        open_additional_window(app);
        return;
    }
    auto main = app.get_window(kMainWindowLabel);
    if (!main) return;
    visibility.settled = true;
    (void)main->unminimize();
    (void)main->show();
    apply_taskbar_icon(*main);
    (void)main->set_focus();
}

void save_window_state(const veld::App& app, const LifecycleSettings& settings) {
    if (auto window_state = app.service<veld::WindowStateService>()) {
        std::uint32_t flags = veld::kStateSize | veld::kStatePosition | veld::kStateMaximized | veld::kStateVisible |
                              veld::kStateDecorations;
        // Fullscreen is saved only when the setting asks for it; otherwise the saved flags leave
        // it out.
        if (settings.fullscreen) flags |= veld::kStateFullscreen;
        (void)window_state->save(app, flags);
    }
}

void quit(const veld::App& app, const LifecycleSettings& settings) {
    // Saved before the exit is requested, while the windows are still there to be measured.
    save_window_state(app, settings);
    app.exit(0);
}

void on_exit(const veld::App& app, const LifecycleSettings& settings) {
    // Not tied to there being windows, unlike the window state below.
    if (settings.last_url_memory) save_last_url(app);
    // A run that ends because its last window closed has saved them while they were there.
    if (!app.windows().empty()) save_window_state(app, settings);
}

}  // namespace tarn
