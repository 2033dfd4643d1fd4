#pragma once
// Veld, the desktop shell: an event loop, windows whose whole content is one web view, the page
// bridge, services and a task runtime. This header knows no platform: each backend implements the
// `detail::*Impl` classes, and everything here forwards to them.
//
// Threads: `App`, `Window` and `WebView` are cheap handles that may be copied to and used from any
// thread. Requests made off the user-interface thread are posted to it and carried out there in
// the order posted; queries made off it wait for the answer (with a time limit).
//
// Lifetimes: a handle keeps what it names alive. Whatever the application owns (its services, its
// tray icons) and work that must not hold the application up when it ends keep a `WeakApp` or
// `WeakWindow` instead, and lock it when they need it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "veld/capability.hpp"
#include "veld/identity.hpp"
#include "veld/image.hpp"
#include "veld/permission.hpp"
#include "veld/result.hpp"
#include "veld/tasks.hpp"

namespace veld {

using Json = nlohmann::json;

class App;
class Window;
class WebView;
class WeakApp;
class WeakWindow;

namespace detail {
class AppImpl;
class WindowImpl;
class WebViewImpl;
}  // namespace detail

struct Size {
    double width = 0;
    double height = 0;
};

enum class Theme { Light, Dark };

// A script run in every new document before the document's own scripts.
struct InitScript {
    std::string source;
    bool all_frames = false;  // false: the top-level document only
};

enum class PageLoadKind { Started, Finished };

struct PageLoadEvent {
    PageLoadKind kind;
    std::string url;
};

class WindowEvent {
public:
    enum class Kind { CloseRequested, Destroyed };
    explicit WindowEvent(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    // Only meaningful for CloseRequested, inside the handler.
    void prevent_close() { close_prevented_ = true; }
    bool close_prevented() const { return close_prevented_; }

private:
    Kind kind_;
    bool close_prevented_ = false;
};

enum class RunEvent { Exit };

// Why a page's renderer ended without the program asking it to.
enum class RendererEnd { Crashed, MemoryLimit, Other };

// A top-level load that failed for a network reason: no route, the name not resolved, the connection
// refused or timed out. Certificate errors and cancelled loads are not network failures.
struct NetworkFailure {
    std::string url;      // the address that failed
    std::string message;  // the engine's description, for logs
};

// The page's answer channel for one bridge call. Thread-safe; the first answer wins and later ones
// are dropped, as is an answer to a page that has gone.
class Responder {
public:
    using Send = std::function<void(bool ok, Json value)>;
    explicit Responder(Send send);
    void resolve(Json value) const;
    void reject(std::string message) const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A download the web engine starts itself: a link with a download attribute, a blob: or data:
// address, a response marked as an attachment.
struct DownloadRequest {
    std::string url;
    std::string suggested_name;  // as the engine proposes it; may be empty
    // The engine first writes to the destination's name followed by this, then renames; a file
    // already there under that name would be overwritten.
    std::string working_suffix;
};

// Where the engine's own downloads of one web view go. Called on the user-interface thread; the
// destination is decided before the engine writes anything.
struct DownloadHandler {
    // The file to write, which the handler has created to hold the name: the engine writes over
    // it. An error cancels the download.
    std::function<Result<std::filesystem::path>(const DownloadRequest&)> destination;
    std::function<void(const std::filesystem::path&)> finished;
    // Failed or cancelled after a destination was given; what is left at the path is the handler's.
    std::function<void(const std::filesystem::path&, const std::string& error)> failed;
    // The destination is taken: `cancel` stops the download (`failed` follows) while it runs.
    std::function<void(const std::filesystem::path&, std::function<void()> cancel)> started;
    // Bytes written so far, and the size when the server gave it; as often as data comes.
    std::function<void(const std::filesystem::path&, std::uint64_t received, std::optional<std::uint64_t> size)>
        progress;
};

class WebView {
public:
    explicit WebView(std::shared_ptr<detail::WebViewImpl> impl) : impl_(std::move(impl)) {}
    const std::string& label() const;
    Window window() const;

    void eval(std::string script) const;  // without waiting
    Result<std::string> url() const;
    Result<void> navigate(std::string url) const;
    Result<void> reload() const;
    Result<void> set_zoom(double factor) const;
    Result<void> go_back() const;
    Result<void> go_forward() const;
    // The Cookie header value the web view would send to `url`, asked afresh each time.
    void cookies_for_url(std::string url, std::function<void(Result<std::string>)> done) const;
    // Browsers that keep passwords offer to save them unless this is off.
    Result<void> set_password_autosave(bool enabled) const;
    // Replaces the handler of the engine's own downloads; in place when this returns.
    Result<void> set_download_handler(DownloadHandler handler) const;
    // Shows `html` as the page at `url`: the address stays `url`, and a reload (the page's
    // `location.reload()` included) loads `url` again. For the program's own error pages.
    Result<void> show_page_for(std::string html, std::string url) const;

    const std::shared_ptr<detail::WebViewImpl>& impl() const { return impl_; }

private:
    std::shared_ptr<detail::WebViewImpl> impl_;
};

// What a page asked for when it wanted a new browsing context.
struct NewWindowRequest {
    std::string url;
    // The web view that asked; a window created for the request with this as `related_to` shares
    // its browsing environment, and the page's `window.open` returns it.
    WebView opener;
};

// A navigation of a web view's page, as the engine describes it before it starts.
struct NavigationRequest {
    std::string url;
    // The address of the page it leaves; empty when the view shows none yet.
    std::string from;
    // The user followed a link: clicked it or pressed a key on it. Not a script, a form, a reload.
    bool user_link = false;
    // A server's answer to an earlier request sent the load here.
    bool redirect = false;
    // The link names a frame of the page (a target other than "_self", "_top" or "_parent").
    bool named_frame = false;
};

// A bar the window shows above its page: a line of text and one button.
struct SiteBar {
    std::string message;
    std::string button_label;  // with its keyboard access key marked as in `Prompt`
};

// A permission the engine asks for on behalf of a page.
struct PermissionRequest {
    PermissionKind kind;
    // Who asks, as far as the engine tells: the origin ("https://host:port") of the page, or for
    // `SiteData` the domain that wants its storage.
    std::string origin;
    WebView webview;  // whose page asked
    PermissionDecision decision;
    // For `SiteData`: the domain of the top-level page the asking site is embedded in; an answer
    // holds for that pair only. Empty for other kinds.
    std::string top_level;
};

struct WindowOptions {
    std::string label;
    std::string url = "about:blank";  // what the web view is created on
    std::string title;
    std::string user_agent;
    bool visible = true;
    bool resizable = true;
    bool maximized = false;
    bool fullscreen = false;
    bool always_on_top = false;
    bool decorations = true;
    bool incognito = false;
    bool file_drop = true;
    std::optional<Size> inner_size;      // logical units
    std::optional<Size> min_inner_size;  // logical units
    std::optional<Theme> theme;          // none: follow the system
    std::vector<InitScript> init_scripts;
    std::string browser_arguments;
    std::optional<std::string> proxy_url;
    std::filesystem::path data_directory;
    // Where the engine keeps what it can fetch or build again (HTTP cache, CacheStorage, compiled
    // shaders); empty: inside `data_directory`.
    std::filesystem::path cache_directory;
    std::optional<WebView> related_to;  // pop-ups: the opener

    // A navigation of the page: true lets it go on. Backends that cannot tell how a navigation
    // started report every one without `user_link` or `redirect`.
    std::function<bool(const NavigationRequest&)> on_navigation;
    // A page asked for a new window: answer with a window built for it, or nothing to refuse.
    std::function<std::optional<Window>(const NewWindowRequest&)> on_new_window;
    // The page's renderer ended: the view shows nothing until something is loaded again.
    std::function<void(const WebView&, RendererEnd)> on_renderer_ended;
    // A top-level load failed for a network reason: true when the handler shows a page of its own
    // (see `WebView::show_page_for`) instead of the engine's.
    std::function<bool(const WebView&, const NetworkFailure&)> on_network_failure;
    // Spell-checking of editable fields, in these languages ("de_DE", "fr") by preference; those
    // without an installed dictionary are left out, and English is used when none is left. Empty:
    // no spell-checking.
    std::vector<std::string> spelling_languages;
    // A page asks for a permission: decide at once or later through the request's decision.
    // Without a hook every request is denied.
    std::function<void(const PermissionRequest&)> on_permission_request;
    // For tests: the engine's fake camera, microphone and screen stand in for real devices.
    bool mock_capture_devices = false;
};

class Window {
public:
    explicit Window(std::shared_ptr<detail::WindowImpl> impl) : impl_(std::move(impl)) {}
    const std::string& label() const;
    App app() const;
    WebView webview() const;

    Result<void> show() const;
    Result<void> hide() const;
    Result<void> minimize() const;
    Result<void> unminimize() const;
    Result<void> set_focus() const;
    Result<void> close() const;
    Result<void> set_title(std::string title) const;
    Result<void> set_icon(Image icon) const;
    Result<void> set_theme(std::optional<Theme> theme) const;
    Result<void> set_fullscreen(bool fullscreen) const;
    Result<void> start_dragging() const;
    Result<bool> is_visible() const;
    Result<bool> is_minimized() const;
    Result<bool> is_fullscreen() const;
    Result<bool> is_maximized() const;
    Result<bool> is_decorated() const;
    // Outer position and inner size in logical units.
    Result<std::pair<int, int>> position() const;
    Result<std::pair<int, int>> inner_size() const;
    Result<void> set_position(int x, int y) const;
    Result<void> set_inner_size(int width, int height) const;
    Result<void> maximize() const;
    Result<void> set_decorations(bool decorations) const;
    // Asks the user in the window's own bar above the page; `answered` runs once, on the
    // user-interface thread, unless the prompt could not be shown.
    Result<void> show_prompt(Prompt prompt, std::function<void(PromptAnswer)> answered) const;
    // The window's one site bar, shown or changed in place; `pressed` runs on the user-interface
    // thread each time its button is pressed. Hidden with `hide_site_bar`, or when the window goes.
    Result<void> show_site_bar(SiteBar bar, std::function<void()> pressed) const;
    Result<void> hide_site_bar() const;

    WeakWindow weak() const;
    const std::shared_ptr<detail::WindowImpl>& impl() const { return impl_; }

private:
    std::shared_ptr<detail::WindowImpl> impl_;
};

// A window handle that does not keep the window alive.
class WeakWindow {
public:
    WeakWindow() = default;
    // The window while anything else still holds it; a window closed since answers its calls with
    // "the window is closed". Any thread.
    std::optional<Window> lock() const;

private:
    friend class Window;
    explicit WeakWindow(std::weak_ptr<detail::WindowImpl> impl) : impl_(std::move(impl)) {}
    std::weak_ptr<detail::WindowImpl> impl_;
};

// One page-to-host call that reached the program.
struct Invoke {
    std::string command;
    Json args;
    Window window;
    std::string page_url;  // the URL of the frame that sent it, as the engine knows it
    Responder responder;
};

class Service;

class App {
public:
    explicit App(std::shared_ptr<detail::AppImpl> impl) : impl_(std::move(impl)) {}

    const Identity& identity() const;
    std::optional<Window> get_window(std::string_view label) const;
    std::vector<Window> windows() const;
    Result<Window> create_window(WindowOptions options) const;

    // Folders: the roaming configuration base, the per-application one (base + identifier), the
    // user's downloads and home.
    Result<std::filesystem::path> config_dir() const;
    // The user's folder for caches, which can be cleared without losing anything (XDG_CACHE_HOME).
    Result<std::filesystem::path> cache_dir() const;
    Result<std::filesystem::path> app_config_dir() const;
    Result<std::filesystem::path> download_dir() const;
    Result<std::filesystem::path> home_dir() const;

    const std::optional<Image>& default_window_icon() const;
    Result<double> primary_monitor_scale_factor() const;
    Result<void> add_capability(Capability capability) const;
    // Sets up a service and adds it to the running application.
    Result<void> add_service(std::shared_ptr<Service> service) const;

    // Runs `work` on the user-interface thread (at once when already there).
    void run_on_ui(std::function<void()> work) const;
    // Always queues `work` for a later turn of the event loop.
    void post(std::function<void()> work) const;
    bool on_ui_thread() const;
    TaskRuntime& tasks() const;
    void exit(int code) const;

    // Typed shared state, registered once.
    template <class T>
    void manage(std::shared_ptr<T> value) const {
        manage_any(typeid(T), std::move(value));
    }
    template <class T>
    std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(state_any(typeid(T)));
    }
    // User-interface thread: the service list changes there.
    template <class S>
    std::shared_ptr<S> service() const {
        for (const auto& candidate : services()) {
            if (auto typed = std::dynamic_pointer_cast<S>(candidate)) return typed;
        }
        return nullptr;
    }

    // Runs the event loop until the application exits; returns the exit code.
    int run(std::function<void(const App&, RunEvent)> on_event);

    WeakApp weak() const;
    const std::shared_ptr<detail::AppImpl>& impl() const { return impl_; }

private:
    void manage_any(std::type_index type, std::shared_ptr<void> value) const;
    std::shared_ptr<void> state_any(std::type_index type) const;
    const std::vector<std::shared_ptr<Service>>& services() const;

    std::shared_ptr<detail::AppImpl> impl_;
};

// An application handle that does not keep the application alive.
class WeakApp {
public:
    WeakApp() = default;
    // The application while it still exists. Any thread.
    std::optional<App> lock() const;

private:
    friend class App;
    explicit WeakApp(std::weak_ptr<detail::AppImpl> impl) : impl_(std::move(impl)) {}
    std::weak_ptr<detail::AppImpl> impl_;
};

// A plug-in of the shell. Services are set up in the order installed, before the setup step.
class Service {
public:
    virtual ~Service() = default;
    virtual std::string_view name() const = 0;
    virtual Result<void> setup(const App&) { return {}; }
    // Scripts the service adds to every web view, after the program's own.
    virtual std::vector<InitScript> init_scripts() const { return {}; }
    // Called on the user-interface thread when a window exists, before it is first shown.
    virtual void window_created(const Window&) {}
    // "plugin:<name>|<command>" calls; false when the command is not the service's.
    virtual bool handle_command(std::string_view command, Invoke& call) {
        (void)command;
        (void)call;
        return false;
    }
    virtual void exiting(const App&) {}
};

// What the shell is built from: the identity, embedded page assets and permission sets.
struct Context {
    Identity identity;
    std::map<std::string, std::string> assets;  // path ("/cli.js") to content
    std::vector<Capability> capabilities;
    std::optional<Image> default_window_icon;
    // The web engine keeps the pages' code in its sandbox wherever the system lets it start one,
    // and says in one line where it cannot. With this set the application refuses to start there.
    bool require_web_sandbox = false;
};

using CommandHandler = std::function<bool(Invoke&)>;  // false: not the program's command

class Builder {
public:
    // Must be called on the thread that will run the event loop.
    explicit Builder(Context context);
    Builder& service(std::shared_ptr<Service> service);
    Builder& on_page_load(std::function<void(const WebView&, const PageLoadEvent&)> hook);
    Builder& invoke_handler(CommandHandler handler);
    Builder& setup(std::function<Result<void>(const App&)> step);
    Builder& on_window_event(std::function<void(const Window&, WindowEvent&)> hook);
    // Sets up the services, then runs the setup step.
    Result<App> build();

private:
    Context context_;
    std::vector<std::shared_ptr<Service>> services_;
    std::function<void(const WebView&, const PageLoadEvent&)> page_load_;
    CommandHandler invoke_handler_;
    std::function<Result<void>(const App&)> setup_;
    std::function<void(const Window&, WindowEvent&)> window_event_;
};

}  // namespace veld
