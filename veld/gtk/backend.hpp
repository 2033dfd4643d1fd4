#pragma once
// The GTK 3 + WebKitGTK 4.1 backend of the shell.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <typeindex>

#include "glib/handles.hpp"
#include "veld/detail/impl.hpp"

namespace veld::gtk {

class GtkAppImpl;
class GtkWindowImpl;

// How long a thread other than the user-interface thread waits for a query to be answered.
inline constexpr auto kUiQueryTimeout = std::chrono::seconds(10);

// Runs `work` on the user-interface thread and hands back its result; from that thread itself it
// runs at once. A closed loop or a stuck thread gives an error instead of a hang.
template <class T>
Result<T> call_on_ui(GtkAppImpl& app, std::function<Result<T>()> work);

class GtkWebViewImpl final : public detail::WebViewImpl, public std::enable_shared_from_this<GtkWebViewImpl> {
public:
    GtkWebViewImpl(std::weak_ptr<GtkWindowImpl> window, std::string label, std::shared_ptr<GtkAppImpl> app);
    const std::string& label() const override { return label_; }
    std::shared_ptr<detail::WindowImpl> window() const override;
    void eval(std::string script) override;
    Result<std::string> url() override;
    Result<void> navigate(std::string url) override;
    Result<void> reload() override;
    Result<void> set_zoom(double factor) override;
    Result<void> go_back() override;
    Result<void> go_forward() override;
    void cookies_for_url(std::string url, std::function<void(Result<std::string>)> done) override;
    Result<void> set_password_autosave(bool enabled) override;
    Result<void> set_download_handler(DownloadHandler handler) override;  // downloads.cpp

    // User-interface thread only.
    WebKitWebView* view() const { return view_; }
    void attach(WebKitWebView* view) { view_ = view; }
    void detach() { view_ = nullptr; }

private:
    std::weak_ptr<GtkWindowImpl> window_;
    std::string label_;
    std::shared_ptr<GtkAppImpl> app_;
    WebKitWebView* view_ = nullptr;  // owned by the window's widget tree
};

class GtkWindowImpl final : public detail::WindowImpl, public std::enable_shared_from_this<GtkWindowImpl> {
public:
    GtkWindowImpl(std::shared_ptr<GtkAppImpl> app, std::string label);
    ~GtkWindowImpl() override;
    const std::string& label() const override { return label_; }
    std::shared_ptr<detail::AppImpl> app() const override;
    std::shared_ptr<detail::WebViewImpl> webview() const override { return webview_; }
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> minimize() override;
    Result<void> unminimize() override;
    Result<void> set_focus() override;
    Result<void> close() override;
    Result<void> set_title(std::string title) override;
    Result<void> set_icon(Image icon) override;
    Result<void> set_theme(std::optional<Theme> theme) override;
    Result<void> set_fullscreen(bool fullscreen) override;
    Result<void> start_dragging() override;
    Result<bool> is_visible() override;
    Result<bool> is_minimized() override;
    Result<bool> is_fullscreen() override;
    Result<bool> is_maximized() override;
    Result<bool> is_decorated() override;
    Result<std::pair<int, int>> position() override;
    Result<std::pair<int, int>> inner_size() override;
    Result<void> set_position(int x, int y) override;
    Result<void> set_inner_size(int width, int height) override;
    Result<void> maximize() override;
    Result<void> set_decorations(bool decorations) override;

    // User-interface thread only.
    Result<void> build(WindowOptions options);
    GtkWindow* gtk_window() const { return window_; }
    void destroy();
    const std::shared_ptr<GtkWebViewImpl>& gtk_webview() const { return webview_; }

private:
    // Runs a request on the user-interface thread: at once there, posted from anywhere else.
    Result<void> request(std::function<Result<void>(GtkWindowImpl&)> work);
    template <class T>
    Result<T> query(std::function<Result<T>(GtkWindowImpl&)> work);
    void connect_signals();
    void on_destroyed();
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void on_ready_to_show(WebKitWebView*, gpointer self);

    std::shared_ptr<GtkAppImpl> app_;
    std::string label_;
    std::shared_ptr<GtkWebViewImpl> webview_;
    GtkWindow* window_ = nullptr;  // the window keeps itself alive until destroyed
    WindowOptions options_;
    bool show_when_ready_ = false;
    // Window managers may place a window anew when it is shown again; it comes back where it was.
    std::optional<std::pair<int, int>> position_when_hidden_;
    std::atomic<bool> minimized_{false};
    std::vector<glib::SignalConnection> connections_;
};

class GtkAppImpl final : public detail::AppImpl, public std::enable_shared_from_this<GtkAppImpl> {
public:
    GtkAppImpl(Context context, detail::Hooks hooks);
    ~GtkAppImpl() override;
    const Context& context() const override { return context_; }
    const detail::Hooks& hooks() const override { return hooks_; }
    std::optional<Window> get_window(std::string_view label) override;
    std::vector<Window> windows() override;
    Result<Window> create_window(WindowOptions options) override;
    Result<std::filesystem::path> config_dir() override;
    Result<std::filesystem::path> download_dir() override;
    Result<std::filesystem::path> home_dir() override;
    Result<double> primary_monitor_scale_factor() override;
    Result<void> add_capability(Capability capability) override;
    void add_service(std::shared_ptr<Service> service) override;
    void run_on_ui(std::function<void()> work) override;
    void post(std::function<void()> work) override;
    bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }
    TaskRuntime& tasks() override { return tasks_; }
    void exit(int code) override;
    int run(std::function<void(const App&, RunEvent)> on_event) override;
    void manage_any(std::type_index type, std::shared_ptr<void> value) override;
    std::shared_ptr<void> state_any(std::type_index type) override;

    // User-interface thread only.
    void window_destroyed(const std::string& label);
    WebKitWebContext* web_context_for(const WindowOptions& options);
    const std::vector<Capability>& capabilities() const { return capabilities_; }
    bool loop_running() const { return loop_running_.load(); }

private:
    Result<Window> create_window_on_ui(WindowOptions options);
    static void serve_asset(WebKitURISchemeRequest* request, gpointer self);

    Context context_;
    detail::Hooks hooks_;
    std::thread::id ui_thread_;
    TaskRuntime tasks_;
    std::mutex registry_mutex_;
    std::vector<std::pair<std::string, std::shared_ptr<GtkWindowImpl>>> windows_;
    std::map<std::type_index, std::shared_ptr<void>> state_;
    std::vector<Capability> capabilities_;
    std::map<std::string, glib::Ref<WebKitWebContext>> web_contexts_;
    std::function<void(const App&, RunEvent)> on_run_event_;
    std::atomic<bool> loop_running_{false};
    std::atomic<bool> exiting_{false};
    int exit_code_ = 0;
};

template <class T>
Result<T> call_on_ui(GtkAppImpl& app, std::function<Result<T>()> work) {
    if (app.on_ui_thread()) return work();
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto answer = promise->get_future();
    app.post([promise, work = std::move(work)] { promise->set_value(work()); });
    if (answer.wait_for(kUiQueryTimeout) != std::future_status::ready) {
        return error("the user-interface thread did not answer in time");
    }
    return answer.get();
}

}  // namespace veld::gtk
