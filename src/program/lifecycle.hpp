#pragma once
// When windows are shown, hidden, focused, and when the application quits.
#include <atomic>
#include <memory>

#include "veld/app.hpp"
#include "windows/visibility.hpp"

namespace tarn {

// `settled`: set by every user action that shows or hides windows; read only by `show_main_once`,
// so the automatic first show happens at most once and never after the user has acted.
// `tray_shown`: whether a panel shows the tray icon now. Without one, a window hidden into the tray
// could not be brought back: it is shown at start and minimised on close instead, which
// `told_no_tray` makes the user hear of once.
struct Visibility {
    std::atomic<bool> settled{false};
    std::atomic<bool> tray_shown{false};
    std::atomic<bool> told_no_tray{false};
};

void show_main_once(const veld::App& app, Visibility& visibility);

struct LifecycleSettings {
    bool hide_on_close = false;
    bool last_url_memory = false;
    bool start_to_tray_mode = false;
    bool multi_window = false;
    bool fullscreen = false;
    bool tray = false;
};

// The page-load handler: the main window's first finished load shows it; others are revealed.
void on_page_load(const veld::WebView& webview, const veld::PageLoadEvent& event, const LifecycleSettings& settings,
                  const std::shared_ptr<Visibility>& visibility);

// The window-event handler: the main window's close request saves the last address and may hide.
void on_window_event(const veld::Window& window, veld::WindowEvent& event, const LifecycleSettings& settings,
                     const std::shared_ptr<Visibility>& visibility);

// Started at the end of setup. In start-to-tray mode it shows the main window only when no panel
// shows the tray by then.
void start_first_show_timer(const veld::App& app, const LifecycleSettings& settings,
                            const std::shared_ptr<Visibility>& visibility);

// Another launch of the program while this instance runs.
void on_second_launch(const veld::App& app, const LifecycleSettings& settings, Visibility& visibility);

// The windows' size, place and flags, for the next run.
void save_window_state(const veld::App& app, const LifecycleSettings& settings);

// Saves the window state and exits with code 0.
void quit(const veld::App& app, const LifecycleSettings& settings);

// However the run ends (quit, last window closed, a termination signal): the last address and,
// while there are windows, their state.
void on_exit(const veld::App& app, const LifecycleSettings& settings);

}  // namespace tarn
