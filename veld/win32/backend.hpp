#pragma once
// The Win32 + WebView2 backend of the shell: the twin of the GTK one. The hooks (`*_impl`) are
// called on the user-interface thread with the object alive: see veld/detail/impl.hpp.
#include <windows.h>

#include <atomic>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <utility>
#include <vector>

#include "WebView2.h"
#include "com.hpp"
#include "detail/app_registry.hpp"
#include "detail/impl.hpp"
#include "detail/ui_thread.hpp"

namespace veld::win32 {

class Win32AppImpl;
class Win32WindowImpl;

// What the engine's objects of one web view are, once it has made them.
struct EngineView {
    Ref<ICoreWebView2Controller> controller;
    Ref<ICoreWebView2> core;
};

class Win32WebViewImpl final : public detail::WebViewImpl, public std::enable_shared_from_this<Win32WebViewImpl> {
public:
    Win32WebViewImpl(std::weak_ptr<Win32WindowImpl> window, std::string label, std::shared_ptr<Win32AppImpl> app);
    ~Win32WebViewImpl() override;

    const std::string& label() const override { return label_; }
    std::shared_ptr<detail::WindowImpl> window() const override;
    std::shared_ptr<detail::AppImpl> app() const override;
    bool alive() const override { return !closed_; }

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
    // The engine's view once made (empty before, and after the window has gone).
    ICoreWebView2* core() const { return engine_.core.get(); }
    ICoreWebView2Controller* controller() const { return engine_.controller.get(); }
    // Runs `work` with the engine's view: now when it is there, else once it is.
    void when_ready(std::function<void(ICoreWebView2*)> work);
    void attach(EngineView engine);
    void close();
    const std::shared_ptr<Win32WindowImpl> win32_window() const { return window_.lock(); }
    // The address to show until the engine says where it is.
    void set_pending_url(std::string url) { pending_url_ = std::move(url); }
    const DownloadHandler& download_handler() const { return download_handler_; }
    // The program's error page stands in for `url` until something else loads.
    std::optional<std::string>& error_page_for() { return error_page_for_; }
    std::optional<std::string>& error_page_html() { return error_page_html_; }
    // True when the navigation starting at `url` is the one `navigate_impl` asked for last; the
    // next navigation to start, whichever it is, ends the wait for it.
    bool take_own_navigation(const std::string& url);

private:
    std::weak_ptr<Win32WindowImpl> window_;
    std::string label_;
    std::shared_ptr<Win32AppImpl> app_;
    EngineView engine_;
    bool closed_ = false;
    std::string pending_url_;
    double zoom_ = 1.0;
    std::optional<bool> password_autosave_;
    DownloadHandler download_handler_;
    std::optional<std::string> error_page_for_;
    std::optional<std::string> error_page_html_;
    std::optional<std::string> own_navigation_;
    std::vector<std::function<void(ICoreWebView2*)>> waiting_;
    friend class Win32WindowImpl;
};

class Win32WindowImpl final : public detail::WindowImpl, public std::enable_shared_from_this<Win32WindowImpl> {
public:
    Win32WindowImpl(std::shared_ptr<Win32AppImpl> app, std::string label);
    ~Win32WindowImpl() override;

    const std::string& label() const override { return label_; }
    std::shared_ptr<detail::AppImpl> app() const override;
    std::shared_ptr<detail::WebViewImpl> webview() const override { return webview_; }
    bool alive() const override { return hwnd_ != nullptr; }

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
    void destroy();
    HWND hwnd() const { return hwnd_; }
    const WindowOptions& options() const { return options_; }
    const std::shared_ptr<Win32WebViewImpl>& win32_webview() const { return webview_; }
    const std::shared_ptr<Win32AppImpl>& win32_app() const { return app_; }
    // Where the page may draw: the client area less the bars above it.
    RECT page_bounds() const;
    void layout();
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

private:
    friend class Win32WebViewImpl;
    friend bool handle_prompt_command(Win32WindowImpl& window, WORD command);
    friend bool handle_site_bar_command(Win32WindowImpl& window, WORD command);
    void engine_ready(EngineView engine);             // webview.cpp
    void connect_engine_events(ICoreWebView2* core);  // webview.cpp
    void on_destroyed();
    double scale() const;
    // The window's frame, or for a minimised one the frame it comes back to.
    RECT restored_frame() const;

    std::shared_ptr<Win32AppImpl> app_;
    std::string label_;
    std::shared_ptr<Win32WebViewImpl> webview_;
    HWND hwnd_ = nullptr;
    WindowOptions options_;
    bool fullscreen_ = false;
    WINDOWPLACEMENT placement_before_fullscreen_{sizeof(WINDOWPLACEMENT)};
    LONG_PTR style_before_fullscreen_ = 0;
    HICON small_icon_ = nullptr;
    HICON big_icon_ = nullptr;

public:
    // The question shown in the bar above the page (prompt_bar.cpp).
    struct PromptBar {
        HWND message = nullptr;
        HWND allow = nullptr;
        HWND deny = nullptr;
        std::function<void(PromptAnswer)> answered;
        ~PromptBar();
    };
    // The page's origin and a way back, while the page is not the site's (site_bar.cpp).
    struct SiteBarControls {
        HWND message = nullptr;
        HWND button = nullptr;
        std::function<void()> pressed;
        ~SiteBarControls();
    };

private:
    std::unique_ptr<PromptBar> prompt_;
    std::unique_ptr<SiteBarControls> site_bar_;
    // Both bars shown: the one shown last is on top, as on the other systems.
    bool site_bar_above_prompt_ = false;
    std::vector<EventRegistrationToken> tokens_;
};

class Win32AppImpl final : public detail::AppImpl, public std::enable_shared_from_this<Win32AppImpl> {
public:
    Win32AppImpl(Context context, detail::Hooks hooks);
    ~Win32AppImpl() override;

    const Context& context() const override { return context_; }
    const detail::Hooks& hooks() const override { return hooks_; }
    std::optional<Window> get_window(std::string_view label) override;
    std::vector<Window> windows() override;
    Result<std::filesystem::path> config_dir() override;
    Result<std::filesystem::path> download_dir() override;
    Result<std::filesystem::path> home_dir() override;
    void post(std::function<void()> work) override;
    bool on_ui_thread() const override { return std::this_thread::get_id() == ui_thread_; }
    TaskRuntime& tasks() override { return tasks_; }
    void exit(int code) override;
    void manage_any(std::type_index type, std::shared_ptr<void> value) override;
    std::shared_ptr<void> state_any(std::type_index type) override;
    int run(std::function<void(const App&, RunEvent)> on_event) override;

    Result<Window> create_window_impl(WindowOptions options) override;
    Result<double> primary_monitor_scale_factor_impl() override;
    Result<void> add_capability_impl(Capability capability) override;
    void add_service_impl(std::shared_ptr<Service> service) override;

    // User-interface thread only.
    const std::vector<Capability>& capabilities() const { return capabilities_; }
    void window_destroyed(const std::string& label);
    // The engine environment for a window's options: one per data folder and switches, shared by
    // the windows that use them (a pop-up must share its opener's). `ready` runs on the
    // user-interface thread with the environment or the reason there is none.
    void environment_for(const WindowOptions& options,
                         std::function<void(Result<Ref<ICoreWebView2Environment>>)> ready);
    // The application's message-only window: posted work, and later the tray's and hot keys' messages.
    HWND message_window() const { return message_window_; }
    // Runs the posted work that is waiting (the message loop calls this).
    void run_posted();
    // `work` runs once the message loop has ended, before the windows go: what the application put
    // on the desktop outside its windows (tray icons, hot keys) is taken off there.
    void at_run_end(std::function<void()> work) { run_end_.push_back(std::move(work)); }

private:
    struct Environment {
        std::optional<Result<Ref<ICoreWebView2Environment>>> made;
        std::vector<std::function<void(Result<Ref<ICoreWebView2Environment>>)>> waiting;
    };

    Context context_;
    detail::Hooks hooks_;
    std::thread::id ui_thread_;
    HWND message_window_ = nullptr;
    detail::WindowRegistry<Win32WindowImpl> windows_;
    detail::StateByType state_;
    std::vector<Capability> capabilities_;
    std::map<std::wstring, std::shared_ptr<Environment>> environments_;
    std::mutex posted_mutex_;
    std::deque<std::function<void()>> posted_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> exiting_{false};
    bool loop_running_ = false;
    int exit_code_ = 0;
    std::function<void(const App&, RunEvent)> on_run_event_;
    std::vector<std::function<void()>> run_end_;
    TaskRuntime tasks_;
};

// The rows above the page (bar_controls.cpp): a text, buttons with their access keys ("_Allow"
// marks its key with an underscore, as the shell's labels do), one bar's height, and a row laid
// out from `top` with the buttons from the right edge inward and the text in what is left.
std::wstring access_key_text(const std::string& label);
HWND make_bar_text(HWND parent, const std::string& text, DWORD style = 0);
HWND make_bar_button(HWND parent, const std::string& label, WORD command);
int bar_height(HWND window);
void layout_bar_row(HWND window, int top, HWND text, std::initializer_list<HWND> buttons);
// Alt and `key` pressed: the bar button of `window` whose access key it is gets the command a click
// sends. True when there was one.
bool press_access_key(HWND window, UINT key);
// A button of the prompt bar or of the site bar was pressed: true when `command` was theirs.
bool handle_prompt_command(Win32WindowImpl& window, WORD command);
bool handle_site_bar_command(Win32WindowImpl& window, WORD command);

// The class name of the application's windows and of its message-only window.
inline constexpr const wchar_t* kWindowClass = L"VeldWindow";
inline constexpr const wchar_t* kMessageWindowClass = L"VeldMessages";
// The message that tells the message-only window that posted work is waiting.
inline constexpr UINT kRunPostedMessage = WM_APP + 1;

}  // namespace veld::win32
