/*
 * Sets the contract between the public handles and a platform backend. An App, Window or WebView
 * holds a shared pointer to one of the abstract classes below, and calls on the handle end in a
 * backend's override. The three classes link to each other, so a caller can get from a page to its
 * window and on to the application.
 */
#pragma once
// What a platform backend implements. Only the shell's own sources include this.
#include "veld/app.hpp"

namespace veld::detail {

struct Hooks {
    std::vector<std::shared_ptr<Service>> services;
    // Every std::function here starts empty, and calling an empty one throws
    // std::bad_function_call, so test it first.
    std::function<void(const WebView&, const PageLoadEvent&)> page_load;
    CommandHandler invoke_handler;
    // The event is passed by mutable reference: a handler's prevent_close() shows in
    // close_prevented() once the hook returns.
    std::function<void(const Window&, WindowEvent&)> window_event;
};

class WebViewImpl {
public:
    virtual ~WebViewImpl() = default;
    virtual const std::string& label() const = 0;
    // Hands out an owning pointer. If a window and its web view each stored an owning pointer to
    // the other, neither would ever be freed.
    virtual std::shared_ptr<WindowImpl> window() const = 0;
    virtual void eval(std::string script) = 0;
    virtual Result<std::string> url() = 0;
    virtual Result<void> navigate(std::string url) = 0;
    virtual Result<void> reload() = 0;
    virtual Result<void> set_zoom(double factor) = 0;
    virtual Result<void> go_back() = 0;
    virtual Result<void> go_forward() = 0;
    virtual void cookies_for_url(std::string url, std::function<void(Result<std::string>)> done) = 0;
    virtual Result<void> set_password_autosave(bool enabled) = 0;
    virtual Result<void> set_download_handler(DownloadHandler handler) = 0;
};

class WindowImpl {
public:
    virtual ~WindowImpl() = default;
    virtual const std::string& label() const = 0;
    virtual std::shared_ptr<AppImpl> app() const = 0;
    virtual std::shared_ptr<WebViewImpl> webview() const = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> minimize() = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> set_focus() = 0;
    virtual Result<void> close() = 0;
    virtual Result<void> set_title(std::string title) = 0;
    virtual Result<void> set_icon(Image icon) = 0;
    virtual Result<void> set_theme(std::optional<Theme> theme) = 0;
    virtual Result<void> set_fullscreen(bool fullscreen) = 0;
    virtual Result<void> start_dragging() = 0;
    virtual Result<bool> is_visible() = 0;
    virtual Result<bool> is_minimized() = 0;
    virtual Result<bool> is_fullscreen() = 0;
    virtual Result<bool> is_maximized() = 0;
    virtual Result<bool> is_decorated() = 0;
    virtual Result<std::pair<int, int>> position() = 0;
    virtual Result<std::pair<int, int>> inner_size() = 0;
    virtual Result<void> set_position(int x, int y) = 0;
    virtual Result<void> set_inner_size(int width, int height) = 0;
    virtual Result<void> maximize() = 0;
    virtual Result<void> set_decorations(bool decorations) = 0;
};

class AppImpl {
public:
    virtual ~AppImpl() = default;
    virtual const Context& context() const = 0;
    virtual const Hooks& hooks() const = 0;
    virtual std::optional<Window> get_window(std::string_view label) = 0;
    virtual std::vector<Window> windows() = 0;
    virtual Result<Window> create_window(WindowOptions options) = 0;
    virtual Result<std::filesystem::path> config_dir() = 0;
    virtual Result<std::filesystem::path> download_dir() = 0;
    virtual Result<std::filesystem::path> home_dir() = 0;
    virtual Result<double> primary_monitor_scale_factor() = 0;
    virtual Result<void> add_capability(Capability capability) = 0;
    // Returns nothing, unlike App::add_service, so a failed service setup cannot be reported
    // through this call.
    virtual void add_service(std::shared_ptr<Service> service) = 0;
    // On the user-interface thread this overtakes queued work: after post(A), run_on_ui(B) runs B
    // before it returns, and A in a later turn.
    virtual void run_on_ui(std::function<void()> work) = 0;
    virtual void post(std::function<void()> work) = 0;
    virtual bool on_ui_thread() const = 0;
    virtual TaskRuntime& tasks() = 0;
    virtual void exit(int code) = 0;
    virtual int run(std::function<void(const App&, RunEvent)> on_event) = 0;
    virtual void manage_any(std::type_index type, std::shared_ptr<void> value) = 0;
    // App::state casts the result to T unchecked, so it must be the pointer registered under that
    // same type. The key is the type named to manage: a Derived object registered with
    // manage<Base> is found by state<Base>, not state<Derived>. A null result stays null through
    // the cast.
    virtual std::shared_ptr<void> state_any(std::type_index type) = 0;
};

// Implemented by the platform backend; called on the thread that will run the event loop.
Result<std::shared_ptr<AppImpl>> create_platform_app(Context context, Hooks hooks);

}  // namespace veld::detail
