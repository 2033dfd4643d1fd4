/*
 * Implements the shell's application, window and web view interfaces on GTK widgets and WebKitGTK.
 * The application creates windows through its registry, runs the main loop and shares web contexts
 * between windows; a window holds its web view strongly, and the view points back weakly. Widget
 * pointers are borrowed from GTK's widget tree, and `alive()` tells whether the main one is set.
 * The accessors that assert the user-interface thread read plain fields without a lock, so work
 * from another thread has to arrive through `post`. A destroyed window leaves through
 * `window_destroyed`, which may end the run.
 */
#pragma once
// The GTK 3 + WebKitGTK 4.1 backend of the shell.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <utility>

#include "detail/app_registry.hpp"
#include "detail/impl.hpp"
#include "detail/ui_thread.hpp"
#include "glib/handles.hpp"
#include "hidden_release.hpp"

namespace veld::gtk {

class GtkAppImpl;
class GtkWindowImpl;
// LinkStatus and TrayIcons are held by unique_ptr below while incomplete here, so the destructors
// of their owners must be defined in a source file that includes the full types.
class LinkStatus;
class TrayIcons;
class PermissionRequests;

// The hooks (`*_impl`) are called on the user-interface thread with the object alive: see
// veld/detail/impl.hpp.
class GtkWebViewImpl final : public detail::WebViewImpl, public std::enable_shared_from_this<GtkWebViewImpl> {
public:
    GtkWebViewImpl(std::weak_ptr<GtkWindowImpl> window, std::string label, std::shared_ptr<GtkAppImpl> app);
    const std::string& label() const override { return label_; }
    std::shared_ptr<detail::WindowImpl> window() const override;
    std::shared_ptr<detail::AppImpl> app() const override;
    bool alive() const override { return view_ != nullptr; }
    void eval_impl(const std::string& script) override;
    Result<std::string> url_impl() override;
    Result<void> navigate_impl(const std::string& url) override;
    Result<void> reload_impl() override;
    Result<void> set_zoom_impl(double factor) override;
    Result<void> go_back_impl() override;
    Result<void> go_forward_impl() override;
    void cookies_for_url_impl(const std::string& url, std::function<void(Result<std::string>)> done) override;
    Result<void> set_password_autosave_impl(bool enabled) override;
    Result<void> set_download_handler_impl(DownloadHandler handler) override;                   // downloads.cpp
    Result<void> show_page_for_impl(const std::string& html, const std::string& url) override;  // page_failures.cpp

    // User-interface thread only.
    WebKitWebView* view() const {
        VELD_ASSERT_UI(*app());
        return view_;
    }
    // Stores the pointer without taking a reference, so `detach` has to be called before the
    // widget is freed or `view()` would return a dangling pointer.
    void attach(WebKitWebView* view) {
        VELD_ASSERT_UI(*app());
        view_ = view;
    }
    void detach() {
        VELD_ASSERT_UI(*app());
        view_ = nullptr;
    }

private:
    // Weak because the window owns this object through its `webview_`: a strong pointer back would
    // form a cycle and neither would be freed.
    std::weak_ptr<GtkWindowImpl> window_;
    std::string label_;
    std::shared_ptr<GtkAppImpl> app_;
    WebKitWebView* view_ = nullptr;  // owned by the window's widget tree
};

class GtkWindowImpl final : public detail::WindowImpl, public std::enable_shared_from_this<GtkWindowImpl> {
public:
    // Runs inside make_shared, before shared_from_this can work; whatever needs a shared or weak
    // pointer to the window has to wait until construction is over, for instance in `build`.
    GtkWindowImpl(std::shared_ptr<GtkAppImpl> app, std::string label);
    ~GtkWindowImpl() override;
    const std::string& label() const override { return label_; }
    std::shared_ptr<detail::AppImpl> app() const override;
    std::shared_ptr<detail::WebViewImpl> webview() const override { return webview_; }
    bool alive() const override { return window_ != nullptr; }
    Result<void> show_impl() override;
    Result<void> hide_impl() override;
    Result<void> minimize_impl() override;
    Result<void> unminimize_impl() override;
    Result<void> set_focus_impl() override;
    Result<void> close_impl() override;
    Result<void> set_title_impl(const std::string& title) override;
    Result<void> set_icon_impl(const Image& icon) override;
    Result<void> set_theme_impl(std::optional<Theme> theme) override;
    Result<void> set_fullscreen_impl(bool fullscreen) override;
    Result<void> start_dragging_impl() override;
    Result<bool> is_visible_impl() override;
    Result<bool> is_minimized_impl() override;
    Result<bool> is_fullscreen_impl() override;
    Result<bool> is_maximized_impl() override;
    Result<bool> is_decorated_impl() override;
    Result<std::pair<int, int>> position_impl() override;
    Result<std::pair<int, int>> inner_size_impl() override;
    Result<void> set_position_impl(int x, int y) override;
    Result<void> set_inner_size_impl(int width, int height) override;
    Result<void> maximize_impl() override;
    Result<void> set_decorations_impl(bool decorations) override;
    Result<void> show_prompt_impl(const Prompt& prompt,
                                  std::function<void(PromptAnswer)> answered) override;           // prompt_bar.cpp
    Result<void> show_site_bar_impl(const SiteBar& bar, std::function<void()> pressed) override;  // site_bar.cpp
    Result<void> hide_site_bar_impl() override;                                                   // site_bar.cpp

    // User-interface thread only.
    Result<void> build(WindowOptions options);
    // Null whenever `alive()` is false. Callers have to check it, as the application does when it
    // lists pages for `hidden_release_` and skips windows without a widget.
    GtkWindow* gtk_window() const {
        VELD_ASSERT_UI(*app());
        return window_;
    }
    void destroy();
    const std::shared_ptr<GtkWebViewImpl>& gtk_webview() const { return webview_; }
    const std::shared_ptr<GtkAppImpl>& gtk_app() const { return app_; }
    const WindowOptions& options() const { return options_; }
    // The vertical column holding the page: bars go above or below it.
    GtkBox* content_box() const {
        VELD_ASSERT_UI(*app());
        return content_box_;
    }
    // The layer over the page: small labels that float on it.
    GtkOverlay* view_overlay() const {
        VELD_ASSERT_UI(*app());
        return view_overlay_;
    }

private:
    void connect_signals();
    void on_destroyed();
    // By GTK's convention TRUE keeps the window open and FALSE lets GTK go on to destroy it.
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_shown_or_hidden(GtkWidget*, gpointer self);
    void present();
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    // TRUE claims the decision, which must then be answered, with a reference held if the answer
    // comes later; FALSE leaves it to the engine's default.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    // The engine takes a null return as a refusal to open the new view.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void on_ready_to_show(WebKitWebView*, gpointer self);
    static void on_script_close(WebKitWebView*, gpointer self);

    std::shared_ptr<GtkAppImpl> app_;
    std::string label_;
    std::shared_ptr<GtkWebViewImpl> webview_;
    GtkWindow* window_ = nullptr;         // the window keeps itself alive until destroyed
    GtkBox* content_box_ = nullptr;       // owned by the window's widget tree
    GtkOverlay* view_overlay_ = nullptr;  // owned by the window's widget tree
    GtkWidget* site_bar_ = nullptr;       // owned by the window's widget tree; none while hidden
    WindowOptions options_;
    bool show_when_ready_ = false;
    bool focus_when_mapped_ = false;  // asked for the focus while not on screen
    // Window managers may place a window anew when it is shown again; it comes back where it was.
    std::optional<std::pair<int, int>> position_when_hidden_;
    std::atomic<bool> minimized_{false};
    std::shared_ptr<PermissionRequests> permission_requests_;
    // Dropping an entry disconnects its handler, unless the instance has died first, so a callback
    // given a raw `self` cannot fire after these are gone.
    std::vector<glib::SignalConnection> connections_;
    std::unique_ptr<LinkStatus> link_status_;
};

class GtkAppImpl final : public detail::AppImpl, public std::enable_shared_from_this<GtkAppImpl> {
public:
    // `web_sandbox`: whether the web processes run in the engine's sandbox.
    GtkAppImpl(Context context, detail::Hooks hooks, bool web_sandbox);
    ~GtkAppImpl() override;
    const Context& context() const override { return context_; }
    const detail::Hooks& hooks() const override { return hooks_; }
    std::optional<Window> get_window(std::string_view label) override;
    std::vector<Window> windows() override;
    Result<std::filesystem::path> config_dir() override;
    Result<std::filesystem::path> cache_dir() override;
    // Falls back to `platform::downloads_folder()` when GLib names no download folder, where
    // `config_dir` and `cache_dir` return an error.
    Result<std::filesystem::path> download_dir() override;
    Result<std::filesystem::path> home_dir() override;
    // Queues an idle source even when called on the user-interface thread, so the work never runs
    // inside this call.
    void post(std::function<void()> work) override;
    bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }
    TaskRuntime& tasks() override { return tasks_; }
    // Only the first call counts, through `exiting_`: exit(3) followed by exit(0) makes `run`
    // return 3.
    void exit(int code) override;
    // If `exit` took effect earlier, the loop is skipped but the clean-up still runs: remaining
    // windows are destroyed and pending events drained before trays, services and web contexts are
    // released.
    int run(std::function<void(const App&, RunEvent)> on_event) override;
    // The pointer's type is erased, so the type_index is the only record of what to cast it back
    // to; shared_ptr still keeps the right deleter.
    void manage_any(std::type_index type, std::shared_ptr<void> value) override;
    std::shared_ptr<void> state_any(std::type_index type) override;
    Result<Window> create_window_impl(WindowOptions options) override;
    // GDK reports whole numbers, so this gives 1.0 or 2.0 but not 1.5; without a display or a
    // primary monitor it is an error.
    Result<double> primary_monitor_scale_factor_impl() override;
    Result<void> add_capability_impl(Capability capability) override;
    void add_service_impl(std::shared_ptr<Service> service) override;

    // User-interface thread only.
    void window_destroyed(const std::string& label);
    // Returns a borrowed pointer that is valid until `run` clears `web_contexts_`. The context is
    // built from the options of the first window that needs it, and later windows with the same
    // key get it as it stands.
    WebKitWebContext* web_context_for(const WindowOptions& options);
    const std::vector<Capability>& capabilities() const {
        VELD_ASSERT_UI(*this);
        return capabilities_;
    }
    bool loop_running() const { return loop_running_.load(); }
    TrayIcons& trays();
    HiddenRelease& hidden_release() {
        VELD_ASSERT_UI(*this);
        return hidden_release_;
    }
    // A launcher's token for the next window brought to the front; taking it empties it.
    void set_activation_token(std::string token) {
        VELD_ASSERT_UI(*this);
        activation_token_ = std::move(token);
    }
    std::string take_activation_token() {
        VELD_ASSERT_UI(*this);
        return std::exchange(activation_token_, {});
    }

private:
    // Answers from `context_.assets`, treating an empty path as "/" and failing with a not-found
    // error when nothing matches. The bytes are copied, so the stream does not depend on the asset
    // table.
    static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
    // Called from the main loop, not in signal context, so it may call `exit`. It keeps its source
    // installed because `run` removes the sources itself afterwards.
    static gboolean on_termination_signal(gpointer self);

    Context context_;
    // At the end of `run` the services are swapped into a local list before they are destroyed, so
    // a service's destructor that looks here finds an empty list.
    detail::Hooks hooks_;
    std::thread::id ui_thread_;
    TaskRuntime tasks_;
    detail::WindowRegistry<GtkWindowImpl> windows_;
    detail::StateByType state_;
    // Starts as a copy of `context_.capabilities`, so it must stay declared after `context_`.
    // Later additions go here only, and `context()` still shows the initial set.
    std::vector<Capability> capabilities_;
    // Keyed by data directory, so two windows with the same directory share one context. Incognito
    // windows all use a single fixed key, whatever directory they name.
    std::map<std::string, glib::Ref<WebKitWebContext>> web_contexts_;
    bool web_sandbox_;
    std::unique_ptr<TrayIcons> trays_;
    // Its callback captures the application and walks `windows_`; being declared later, it is
    // destroyed first.
    HiddenRelease hidden_release_;
    std::function<void(const App&, RunEvent)> on_run_event_;
    // True only around gtk_main. `window_destroyed` checks it, so closing the last window before
    // the loop starts, or during the clean-up in `run`, does not call `exit`.
    std::atomic<bool> loop_running_{false};
    std::atomic<bool> exiting_{false};
    std::atomic<bool> finished_{false};  // the run is over: posted work is dropped
    int exit_code_ = 0;
    std::string activation_token_;
};

}  // namespace veld::gtk
