#pragma once
// What a platform backend implements. Only the shell's own sources include this.
//
// The rules that hold for every platform live once, in the portable layer (core/app.cpp): it carries
// each call onto the user-interface thread, gives up waiting after the time limit, and answers that a
// window or web view is closed once it has gone. The `*_impl` hooks are therefore called on the
// user-interface thread only, and for a window or web view only while `alive()` holds: a backend
// implements the platform call and nothing else.
#include "veld/app.hpp"

namespace veld::detail {

struct Hooks {
    std::vector<std::shared_ptr<Service>> services;
    std::function<void(const WebView&, const PageLoadEvent&)> page_load;
    CommandHandler invoke_handler;
    std::function<void(const Window&, WindowEvent&)> window_event;
};

class WebViewImpl {
public:
    virtual ~WebViewImpl() = default;
    // Any thread.
    virtual const std::string& label() const = 0;
    virtual std::shared_ptr<WindowImpl> window() const = 0;
    virtual std::shared_ptr<AppImpl> app() const = 0;
    // User-interface thread: whether the engine's view still exists.
    virtual bool alive() const = 0;

    // User-interface thread, web view alive.
    virtual void eval_impl(const std::string& script) = 0;
    virtual Result<std::string> url_impl() = 0;
    virtual Result<void> navigate_impl(const std::string& url) = 0;
    virtual Result<void> reload_impl() = 0;
    virtual Result<void> set_zoom_impl(double factor) = 0;  // a finite factor above zero
    virtual Result<void> go_back_impl() = 0;
    virtual Result<void> go_forward_impl() = 0;
    // `done` may be called later, on the user-interface thread.
    virtual void cookies_for_url_impl(const std::string& url, std::function<void(Result<std::string>)> done) = 0;
    virtual Result<void> set_password_autosave_impl(bool enabled) = 0;
    virtual Result<void> set_download_handler_impl(DownloadHandler handler) = 0;
    virtual Result<void> show_page_for_impl(const std::string& html, const std::string& url) = 0;
};

class WindowImpl {
public:
    virtual ~WindowImpl() = default;
    // Any thread.
    virtual const std::string& label() const = 0;
    virtual std::shared_ptr<AppImpl> app() const = 0;
    virtual std::shared_ptr<WebViewImpl> webview() const = 0;
    // User-interface thread: whether the native window still exists.
    virtual bool alive() const = 0;

    // User-interface thread, window alive.
    virtual Result<void> show_impl() = 0;
    virtual Result<void> hide_impl() = 0;
    virtual Result<void> minimize_impl() = 0;
    virtual Result<void> unminimize_impl() = 0;
    virtual Result<void> set_focus_impl() = 0;
    virtual Result<void> close_impl() = 0;
    virtual Result<void> set_title_impl(const std::string& title) = 0;
    virtual Result<void> set_icon_impl(const Image& icon) = 0;
    virtual Result<void> set_theme_impl(std::optional<Theme> theme) = 0;
    virtual Result<void> set_fullscreen_impl(bool fullscreen) = 0;
    virtual Result<void> start_dragging_impl() = 0;
    virtual Result<bool> is_visible_impl() = 0;
    virtual Result<bool> is_minimized_impl() = 0;
    virtual Result<bool> is_fullscreen_impl() = 0;
    virtual Result<bool> is_maximized_impl() = 0;
    virtual Result<bool> is_decorated_impl() = 0;
    virtual Result<std::pair<int, int>> position_impl() = 0;
    virtual Result<std::pair<int, int>> inner_size_impl() = 0;
    virtual Result<void> set_position_impl(int x, int y) = 0;
    virtual Result<void> set_inner_size_impl(int width, int height) = 0;
    virtual Result<void> maximize_impl() = 0;
    virtual Result<void> set_decorations_impl(bool decorations) = 0;
    virtual Result<void> show_prompt_impl(const Prompt& prompt, std::function<void(PromptAnswer)> answered) = 0;
    // Backends without a site bar say so; hiding one that was never shown does nothing.
    virtual Result<void> show_site_bar_impl(const SiteBar&, std::function<void()>) {
        return error("this window has no site bar");
    }
    virtual Result<void> hide_site_bar_impl() { return {}; }
};

class AppImpl {
public:
    virtual ~AppImpl() = default;
    // Any thread.
    virtual const Context& context() const = 0;
    virtual const Hooks& hooks() const = 0;
    virtual std::optional<Window> get_window(std::string_view label) = 0;
    virtual std::vector<Window> windows() = 0;
    virtual Result<std::filesystem::path> config_dir() = 0;
    // Systems that keep no separate folder for caches leave this as it is.
    virtual Result<std::filesystem::path> cache_dir() { return error("this system has no folder for caches"); }
    virtual Result<std::filesystem::path> download_dir() = 0;
    virtual Result<std::filesystem::path> home_dir() = 0;
    // The one way onto the user-interface thread: `post` queues for a later turn of the event loop,
    // in order; `run_on_ui` runs at once when already there.
    void run_on_ui(std::function<void()> work) {
        if (on_ui_thread()) {
            work();
        } else {
            post(std::move(work));
        }
    }
    virtual void post(std::function<void()> work) = 0;
    virtual bool on_ui_thread() const = 0;
    virtual TaskRuntime& tasks() = 0;
    virtual void exit(int code) = 0;
    virtual void manage_any(std::type_index type, std::shared_ptr<void> value) = 0;
    virtual std::shared_ptr<void> state_any(std::type_index type) = 0;
    // The thread that built the application.
    virtual int run(std::function<void(const App&, RunEvent)> on_event) = 0;

    // User-interface thread.
    virtual Result<Window> create_window_impl(WindowOptions options) = 0;
    virtual Result<double> primary_monitor_scale_factor_impl() = 0;
    virtual Result<void> add_capability_impl(Capability capability) = 0;
    virtual void add_service_impl(std::shared_ptr<Service> service) = 0;
};

// Tells the program's exit handler and then each service that the run is ending; user-interface
// thread, once per run.
void announce_exit(const App& app, const std::function<void(const App&, RunEvent)>& on_event,
                   const std::vector<std::shared_ptr<Service>>& services);

// Implemented by the platform backend; called on the thread that will run the event loop.
Result<std::shared_ptr<AppImpl>> create_platform_app(Context context, Hooks hooks);

}  // namespace veld::detail
