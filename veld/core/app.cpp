// The portable face of the shell. Every window and web view call passes here, so the rules that
// hold on every platform are kept once: onto the user-interface thread, a time limit for answers,
// and "closed" once the native object has gone. The backend's hooks see only live objects, on that
// thread. The build order lives here too.
#include <atomic>
#include <cmath>
#include <mutex>
#include <type_traits>

#include "detail/guard.hpp"
#include "detail/impl.hpp"
#include "detail/ui_thread.hpp"
#include "veld/tray.hpp"

namespace veld {

// Held through a shared pointer, so copies of a Responder share one flag and one send function,
// and a request gets one answer however many copies exist.
struct Responder::State {
    Send send;
    // Atomic because the copies may be used from different threads.
    std::atomic<bool> answered{false};
};

Responder::Responder(Send send) : state_(std::make_shared<State>()) { state_->send = std::move(send); }

void Responder::resolve(Json value) const {
    // exchange sets the flag and returns its old value in one step. The first caller sees false
    // and sends; a later or simultaneous resolve or reject sees true and is dropped without
    // notice.
    if (state_->answered.exchange(true)) return;
    state_->send(true, std::move(value));
}

void Responder::reject(std::string message) const {
    if (state_->answered.exchange(true)) return;
    // The message travels as a JSON string, with false marking it as a failure.
    state_->send(false, Json(std::move(message)));
}

// True from the moment an answer is claimed, which may be shortly before `send` has run.
bool Responder::answered() const { return state_->answered.load(); }

namespace {

// Queued work keeps these as bare pointers, so whatever is passed as `gone` must outlive the
// queue, as string literals do.
constexpr const char* kWindowClosed = "the window is closed";
constexpr const char* kWebViewGone = "the web view is gone";

// type_identity_t keeps the compiler from deducing types through this parameter. A lambda can then
// be passed directly and converts to the std::function, while the object type comes from the
// pointer beside it.
template <class Object, class T>
using Work = std::type_identity_t<std::function<Result<T>(Object&)>>;

// User-interface thread: `work` on `object`, if the native object is still there.
template <class Object, class T>
Result<T> on_live(Object& object, const char* gone, const Work<Object, T>& work) {
    VELD_ASSERT_UI(*object.app());
    // Tested when the work runs, not when it was asked for, since the native object may go while
    // the work waits in the queue.
    if (!object.alive()) return error(gone);
    return work(object);
}

// A change. On the user-interface thread it is made at once; from another thread it is queued, in
// order, and the caller goes on without waiting. The queued work holds the object itself, since it
// may run after the caller has gone.
template <class Object>
Result<void> change(const std::shared_ptr<Object>& object, const char* gone, Work<Object, void> work) {
    auto app = object->app();
    // Only on this path does the caller learn how the change went.
    if (app->on_ui_thread()) return on_live<Object, void>(*object, gone, work);
    // The work's result is discarded, so success from another thread means "queued", not "done".
    // Code that needs the outcome has to go through ask.
    app->post([object, gone, work = std::move(work)] { (void)on_live<Object, void>(*object, gone, work); });
    return {};
}

// A question, answered on the user-interface thread; another thread waits within the time limit.
template <class T, class Object>
Result<T> ask(const std::shared_ptr<Object>& object, const char* gone, Work<Object, T> work) {
    // The work owns copies of all it needs, because a caller on another thread may give up at the
    // time limit while the work is still waiting.
    auto app = object->app();
    return detail::call_on_ui<T>(
        *app, [object, gone, work = std::move(work)] { return on_live<Object, T>(*object, gone, work); });
}

}  // namespace

// --- WebView -------------------------------------------------------------------------------------
const std::string& WebView::label() const { return impl_->label(); }
Window WebView::window() const { return Window(impl_->window()); }

// Nothing is reported back: a script for a view that has gone is dropped silently, even on the
// user-interface thread.
void WebView::eval(std::string script) const {
    (void)change(impl_, kWebViewGone, [script = std::move(script)](detail::WebViewImpl& view) -> Result<void> {
        view.eval_impl(script);
        return {};
    });
}

Result<std::string> WebView::url() const {
    return ask<std::string>(impl_, kWebViewGone, [](detail::WebViewImpl& view) { return view.url_impl(); });
}

// Goes through ask rather than change, as do the other calls here that return a Result, so that
// another thread gets the backend's own error instead of a mere "queued".
Result<void> WebView::navigate(std::string url) const {
    return ask<void>(impl_, kWebViewGone,
                     [url = std::move(url)](detail::WebViewImpl& view) { return view.navigate_impl(url); });
}

Result<void> WebView::reload() const {
    return ask<void>(impl_, kWebViewGone, [](detail::WebViewImpl& view) { return view.reload_impl(); });
}

Result<void> WebView::set_zoom(double factor) const {
    return ask<void>(impl_, kWebViewGone, [factor](detail::WebViewImpl& view) -> Result<void> {
        // Refuses NaN, infinities, zero and negative factors before the backend sees them. The
        // view is tested first, so one that has gone answers with that error even for a bad
        // factor.
        if (!std::isfinite(factor) || factor <= 0) return error("invalid zoom factor");
        return view.set_zoom_impl(factor);
    });
}

Result<void> WebView::go_back() const {
    return ask<void>(impl_, kWebViewGone, [](detail::WebViewImpl& view) { return view.go_back_impl(); });
}

Result<void> WebView::go_forward() const {
    return ask<void>(impl_, kWebViewGone, [](detail::WebViewImpl& view) { return view.go_forward_impl(); });
}

// Answers through `done` instead of waiting, so no thread is blocked and the time limit of ask
// does not apply. `view` keeps the object alive until the work has run.
void WebView::cookies_for_url(std::string url, std::function<void(Result<std::string>)> done) const {
    auto view = impl_;
    // mutable lets `done` be moved out of the capture and handed to the backend, which then owns
    // it.
    view->app()->run_on_ui([view, url = std::move(url), done = std::move(done)]() mutable {
        VELD_ASSERT_UI(*view->app());
        // on_live is not used here, so its checks are repeated by hand. The caller still hears of
        // a view that has gone, through `done` on the user-interface thread.
        if (!view->alive()) {
            done(error(kWebViewGone));
            return;
        }
        view->cookies_for_url_impl(url, std::move(done));
    });
}

Result<void> WebView::set_password_autosave(bool enabled) const {
    return ask<void>(impl_, kWebViewGone,
                     [enabled](detail::WebViewImpl& view) { return view.set_password_autosave_impl(enabled); });
}

Result<void> WebView::set_download_handler(DownloadHandler handler) const {
    return ask<void>(impl_, kWebViewGone, [handler = std::move(handler)](detail::WebViewImpl& view) {
        return view.set_download_handler_impl(handler);
    });
}

Result<void> WebView::show_page_for(std::string html, std::string url) const {
    return ask<void>(impl_, kWebViewGone, [html = std::move(html), url = std::move(url)](detail::WebViewImpl& view) {
        return view.show_page_for_impl(html, url);
    });
}

// --- Window --------------------------------------------------------------------------------------
namespace {

using WindowImpl = detail::WindowImpl;

// The window methods below that alter something go through here. Called from another thread they
// return at once and in effect report success, so a window that closes in the meantime goes
// unnoticed by the caller.
Result<void> window_change(const std::shared_ptr<WindowImpl>& window, Work<WindowImpl, void> work) {
    return change(window, kWindowClosed, std::move(work));
}

// The window methods that read something go through here and wait for the value. T cannot be
// deduced from the lambda, so each call names it.
template <class T>
Result<T> window_question(const std::shared_ptr<WindowImpl>& window, Work<WindowImpl, T> work) {
    return ask<T>(window, kWindowClosed, std::move(work));
}

}  // namespace

// Read directly from the object, without the trip to the user-interface thread or the test for a
// live window, so it also answers after the window has closed.
const std::string& Window::label() const { return impl_->label(); }
App Window::app() const { return App(impl_->app()); }
WebView Window::webview() const { return WebView(impl_->webview()); }

Result<void> Window::show() const {
    return window_change(impl_, [](WindowImpl& window) { return window.show_impl(); });
}
Result<void> Window::hide() const {
    return window_change(impl_, [](WindowImpl& window) { return window.hide_impl(); });
}
Result<void> Window::minimize() const {
    return window_change(impl_, [](WindowImpl& window) { return window.minimize_impl(); });
}
Result<void> Window::unminimize() const {
    return window_change(impl_, [](WindowImpl& window) { return window.unminimize_impl(); });
}
Result<void> Window::set_focus() const {
    return window_change(impl_, [](WindowImpl& window) { return window.set_focus_impl(); });
}
Result<void> Window::close() const {
    return window_change(impl_, [](WindowImpl& window) { return window.close_impl(); });
}
// The Result speaks only of putting the prompt up; the user's choice arrives through `answered`.
// If the window has closed by the time the work runs, the backend is never reached and `answered`
// is dropped without a call.
Result<void> Window::show_prompt(Prompt prompt, std::function<void(PromptAnswer)> answered) const {
    return window_change(impl_, [prompt = std::move(prompt), answered = std::move(answered)](WindowImpl& window) {
        return window.show_prompt_impl(prompt, answered);
    });
}
// As with show_prompt, `pressed` is not called if the window has gone before the bar could be
// shown.
Result<void> Window::show_site_bar(SiteBar bar, std::function<void()> pressed) const {
    return window_change(impl_, [bar = std::move(bar), pressed = std::move(pressed)](WindowImpl& window) {
        return window.show_site_bar_impl(bar, pressed);
    });
}
Result<void> Window::hide_site_bar() const {
    return window_change(impl_, [](WindowImpl& window) { return window.hide_site_bar_impl(); });
}
Result<void> Window::set_title(std::string title) const {
    return window_change(impl_,
                         [title = std::move(title)](WindowImpl& window) { return window.set_title_impl(title); });
}
Result<void> Window::set_icon(Image icon) const {
    return window_change(impl_, [icon = std::move(icon)](WindowImpl& window) { return window.set_icon_impl(icon); });
}
// An empty theme is handed to the backend as it is, not replaced by a default here.
Result<void> Window::set_theme(std::optional<Theme> theme) const {
    return window_change(impl_, [theme](WindowImpl& window) { return window.set_theme_impl(theme); });
}
Result<void> Window::set_fullscreen(bool fullscreen) const {
    return window_change(impl_, [fullscreen](WindowImpl& window) { return window.set_fullscreen_impl(fullscreen); });
}
Result<void> Window::start_dragging() const {
    return window_change(impl_, [](WindowImpl& window) { return window.start_dragging_impl(); });
}
// A closed window gives an error, not false, so callers must look at the Result before the value.
// The same holds for the questions below.
Result<bool> Window::is_visible() const {
    return window_question<bool>(impl_, [](WindowImpl& window) { return window.is_visible_impl(); });
}
Result<bool> Window::is_minimized() const {
    return window_question<bool>(impl_, [](WindowImpl& window) { return window.is_minimized_impl(); });
}
Result<bool> Window::is_fullscreen() const {
    return window_question<bool>(impl_, [](WindowImpl& window) { return window.is_fullscreen_impl(); });
}
Result<bool> Window::is_maximized() const {
    return window_question<bool>(impl_, [](WindowImpl& window) { return window.is_maximized_impl(); });
}
Result<bool> Window::is_decorated() const {
    return window_question<bool>(impl_, [](WindowImpl& window) { return window.is_decorated_impl(); });
}
// Both coordinates come from one visit to the user-interface thread, so they belong to the same
// moment.
Result<std::pair<int, int>> Window::position() const {
    return window_question<std::pair<int, int>>(impl_, [](WindowImpl& window) { return window.position_impl(); });
}
Result<std::pair<int, int>> Window::inner_size() const {
    return window_question<std::pair<int, int>>(impl_, [](WindowImpl& window) { return window.inner_size_impl(); });
}
// x and y travel in one piece of work, so no other queued work can run between setting the two.
Result<void> Window::set_position(int x, int y) const {
    return window_change(impl_, [x, y](WindowImpl& window) { return window.set_position_impl(x, y); });
}
Result<void> Window::set_inner_size(int width, int height) const {
    return window_change(impl_,
                         [width, height](WindowImpl& window) { return window.set_inner_size_impl(width, height); });
}
Result<void> Window::maximize() const {
    return window_change(impl_, [](WindowImpl& window) { return window.maximize_impl(); });
}
Result<void> Window::set_decorations(bool decorations) const {
    return window_change(impl_, [decorations](WindowImpl& window) { return window.set_decorations_impl(decorations); });
}

// For callbacks that the window itself may end up holding: a strong Window captured there would
// keep its own object alive in a cycle.
WeakWindow Window::weak() const { return WeakWindow(impl_); }

std::optional<Window> WeakWindow::lock() const {
    // Success means only that the shared object still exists. The native window may be closed
    // already, and calls on the result then answer with the "closed" error.
    if (auto impl = impl_.lock()) return Window(std::move(impl));
    return std::nullopt;
}

// --- App -----------------------------------------------------------------------------------------
const Identity& App::identity() const { return impl_->context().identity; }
std::optional<Window> App::get_window(std::string_view label) const { return impl_->get_window(label); }
std::vector<Window> App::windows() const { return impl_->windows(); }

// Another thread waits here for the finished window or the error, within the same time limit as a
// question. The lambda is mutable so that the options can be moved, not copied, into the backend;
// it can therefore run only once.
Result<Window> App::create_window(WindowOptions options) const {
    return detail::call_on_ui<Window>(*impl_, [impl = impl_, options = std::move(options)]() mutable {
        VELD_ASSERT_UI(*impl);
        return impl->create_window_impl(std::move(options));
    });
}

Result<std::filesystem::path> App::config_dir() const { return impl_->config_dir(); }
Result<std::filesystem::path> App::cache_dir() const { return impl_->cache_dir(); }
Result<std::filesystem::path> App::app_config_dir() const {
    auto base = impl_->config_dir();
    // A failure to find the base folder is passed on unchanged. Otherwise the identifier is added
    // as one more level, so "/base" and "demo" give "/base/demo"; nothing is created on disk here.
    if (!base) return base;
    return *base / identity().identifier;
}
Result<std::filesystem::path> App::download_dir() const { return impl_->download_dir(); }
Result<std::filesystem::path> App::home_dir() const { return impl_->home_dir(); }
const std::optional<Image>& App::default_window_icon() const { return impl_->context().default_window_icon; }

Result<double> App::primary_monitor_scale_factor() const {
    return detail::call_on_ui<double>(*impl_, [impl = impl_] {
        VELD_ASSERT_UI(*impl);
        return impl->primary_monitor_scale_factor_impl();
    });
}

// Waits for the user-interface thread, so after a success from any thread the capability has been
// handed to the backend, and a failure is reported instead of lost.
Result<void> App::add_capability(Capability capability) const {
    return detail::call_on_ui<void>(*impl_, [impl = impl_, capability = std::move(capability)]() mutable {
        VELD_ASSERT_UI(*impl);
        return impl->add_capability_impl(std::move(capability));
    });
}

Result<void> App::add_service(std::shared_ptr<Service> service) const {
    // Runs on the caller's thread and before the service is registered, so a service whose setup
    // fails is never added. Setup code must not assume the user-interface thread.
    if (auto ready = service->setup(*this); !ready) return ready;
    // Registration moves to the thread on which services() reads the list, so the two cannot
    // collide.
    impl_->run_on_ui([impl = impl_, service = std::move(service)] {
        VELD_ASSERT_UI(*impl);
        impl->add_service_impl(service);
    });
    return {};
}

void App::run_on_ui(std::function<void()> work) const { impl_->run_on_ui(std::move(work)); }
void App::post(std::function<void()> work) const { impl_->post(std::move(work)); }
bool App::on_ui_thread() const { return impl_->on_ui_thread(); }
TaskRuntime& App::tasks() const { return impl_->tasks(); }
void App::exit(int code) const { impl_->exit(code); }
int App::run(std::function<void(const App&, RunEvent)> on_event) { return impl_->run(std::move(on_event)); }
// The value is stored without its type, under the type's index. Whoever reads it back with
// state_any must ask with the same index and cast to that same type.
void App::manage_any(std::type_index type, std::shared_ptr<void> value) const {
    impl_->manage_any(type, std::move(value));
}
std::shared_ptr<void> App::state_any(std::type_index type) const { return impl_->state_any(type); }

// Returns a reference to the list in use, not a copy. Use it on the user-interface thread and do
// not keep it, since a service added later may change the list underneath.
const std::vector<std::shared_ptr<Service>>& App::services() const {
    VELD_ASSERT_UI(*impl_);
    return impl_->hooks().services;
}

WeakApp App::weak() const { return WeakApp(impl_); }

// Services and callbacks that the app owns can hold a WeakApp without keeping the app alive. Empty
// once the last strong handle has gone.
std::optional<App> WeakApp::lock() const {
    if (auto impl = impl_.lock()) return App(std::move(impl));
    return std::nullopt;
}

// --- Builder -------------------------------------------------------------------------------------
Builder::Builder(Context context) : context_(std::move(context)) {}

// The order of these calls is kept: build sets the services up in it.
Builder& Builder::service(std::shared_ptr<Service> service) {
    services_.push_back(std::move(service));
    return *this;
}
// Only one hook is held, so a second call replaces the first; the handler, setup step and window
// hook below behave alike. All must be set before build, which hands them over.
Builder& Builder::on_page_load(std::function<void(const WebView&, const PageLoadEvent&)> hook) {
    page_load_ = std::move(hook);
    return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
    invoke_handler_ = std::move(handler);
    return *this;
}
// Runs as the last step of build, and its error makes the whole build fail.
Builder& Builder::setup(std::function<Result<void>(const App&)> step) {
    setup_ = std::move(step);
    return *this;
}
Builder& Builder::on_window_event(std::function<void(const Window&, WindowEvent&)> hook) {
    window_event_ = std::move(hook);
    return *this;
}

// Meant to be called once, as the context is moved into the platform app and is not there for a
// second call.
Result<App> Builder::build() {
    // The hooks are copied, not moved, because services_ is still needed for the setup loop below.
    detail::Hooks hooks{services_, page_load_, invoke_handler_, window_event_};
    auto platform = detail::create_platform_app(std::move(context_), std::move(hooks));
    if (!platform) return error(platform.error());
    App app(std::move(*platform));
    // The platform app exists by now, so a service can use it during setup. The first failure ends
    // the build with the service's name in the message, and services later in the list are not set
    // up.
    for (const auto& service : services_) {
        if (auto ready = service->setup(app); !ready) {
            return error("failed to set up service " + std::string(service->name()) + ": " + ready.error());
        }
    }
    // A tray icon the identity declares exists before the program's own setup runs.
    if (const auto& declared = app.identity().tray_icon_id)
        (void)add_tray(app, TrayOptions{*declared, {}, {}, {}, {}, {}});
    // The services are ready at this point, so the program's step can rely on them. A tray icon
    // that could not be made does not stop the build, so the step should not take one for granted.
    if (setup_) {
        if (auto done = setup_(app); !done) return error(done.error());
    }
    return app;
}

// The program's own handler hears of the exit before any service does, so the services have not
// yet had their exit hook when it runs. Each call is guarded separately, so that a failure in one
// does not keep the rest from being told.
void detail::announce_exit(const App& app, const std::function<void(const App&, RunEvent)>& on_event,
                           const std::vector<std::shared_ptr<Service>>& services) {
    if (on_event) (void)guarded("The exit handler", [&] { on_event(app, RunEvent::Exit); });
    for (const auto& service : services) {
        (void)guarded("The exit hook of a service", [&] { service->exiting(app); });
    }
}

}  // namespace veld
