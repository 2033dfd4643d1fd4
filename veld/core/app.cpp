// The portable face of the shell: handles forward to the backend, and the build order lives here
// once for every platform.
#include "veld/detail/impl.hpp"
#include "veld/tray.hpp"

#include <atomic>
#include <mutex>

namespace veld {

struct Responder::State {
    Send send;
    std::atomic<bool> answered{false};
};

Responder::Responder(Send send) : state_(std::make_shared<State>()) { state_->send = std::move(send); }

void Responder::resolve(Json value) const {
    if (state_->answered.exchange(true)) return;
    state_->send(true, std::move(value));
}

void Responder::reject(std::string message) const {
    if (state_->answered.exchange(true)) return;
    state_->send(false, Json(std::move(message)));
}

bool Responder::answered() const { return state_->answered.load(); }

// --- WebView -------------------------------------------------------------------------------------
const std::string& WebView::label() const { return impl_->label(); }
Window WebView::window() const { return Window(impl_->window()); }
void WebView::eval(std::string script) const { impl_->eval(std::move(script)); }
Result<std::string> WebView::url() const { return impl_->url(); }
Result<void> WebView::navigate(std::string url) const { return impl_->navigate(std::move(url)); }
Result<void> WebView::reload() const { return impl_->reload(); }
Result<void> WebView::set_zoom(double factor) const { return impl_->set_zoom(factor); }
Result<void> WebView::go_back() const { return impl_->go_back(); }
Result<void> WebView::go_forward() const { return impl_->go_forward(); }
void WebView::cookies_for_url(std::string url, std::function<void(Result<std::string>)> done) const {
    impl_->cookies_for_url(std::move(url), std::move(done));
}
Result<void> WebView::set_password_autosave(bool enabled) const { return impl_->set_password_autosave(enabled); }
Result<void> WebView::set_download_handler(DownloadHandler handler) const {
    return impl_->set_download_handler(std::move(handler));
}

// --- Window --------------------------------------------------------------------------------------
const std::string& Window::label() const { return impl_->label(); }
App Window::app() const { return App(impl_->app()); }
WebView Window::webview() const { return WebView(impl_->webview()); }
Result<void> Window::show() const { return impl_->show(); }
Result<void> Window::hide() const { return impl_->hide(); }
Result<void> Window::minimize() const { return impl_->minimize(); }
Result<void> Window::unminimize() const { return impl_->unminimize(); }
Result<void> Window::set_focus() const { return impl_->set_focus(); }
Result<void> Window::close() const { return impl_->close(); }
Result<void> Window::set_title(std::string title) const { return impl_->set_title(std::move(title)); }
Result<void> Window::set_icon(Image icon) const { return impl_->set_icon(std::move(icon)); }
Result<void> Window::set_theme(std::optional<Theme> theme) const { return impl_->set_theme(theme); }
Result<void> Window::set_fullscreen(bool fullscreen) const { return impl_->set_fullscreen(fullscreen); }
Result<void> Window::start_dragging() const { return impl_->start_dragging(); }
Result<bool> Window::is_visible() const { return impl_->is_visible(); }
Result<bool> Window::is_minimized() const { return impl_->is_minimized(); }
Result<bool> Window::is_fullscreen() const { return impl_->is_fullscreen(); }
Result<bool> Window::is_maximized() const { return impl_->is_maximized(); }
Result<bool> Window::is_decorated() const { return impl_->is_decorated(); }
Result<std::pair<int, int>> Window::position() const { return impl_->position(); }
Result<std::pair<int, int>> Window::inner_size() const { return impl_->inner_size(); }
Result<void> Window::set_position(int x, int y) const { return impl_->set_position(x, y); }
Result<void> Window::set_inner_size(int width, int height) const { return impl_->set_inner_size(width, height); }
Result<void> Window::maximize() const { return impl_->maximize(); }
Result<void> Window::set_decorations(bool decorations) const { return impl_->set_decorations(decorations); }

// --- App -----------------------------------------------------------------------------------------
const Identity& App::identity() const { return impl_->context().identity; }
std::optional<Window> App::get_window(std::string_view label) const { return impl_->get_window(label); }
std::vector<Window> App::windows() const { return impl_->windows(); }
Result<Window> App::create_window(WindowOptions options) const { return impl_->create_window(std::move(options)); }
Result<std::filesystem::path> App::config_dir() const { return impl_->config_dir(); }
Result<std::filesystem::path> App::app_config_dir() const {
    auto base = impl_->config_dir();
    if (!base) return base;
    return *base / identity().identifier;
}
Result<std::filesystem::path> App::download_dir() const { return impl_->download_dir(); }
Result<std::filesystem::path> App::home_dir() const { return impl_->home_dir(); }
const std::optional<Image>& App::default_window_icon() const { return impl_->context().default_window_icon; }
Result<double> App::primary_monitor_scale_factor() const { return impl_->primary_monitor_scale_factor(); }
Result<void> App::add_capability(Capability capability) const { return impl_->add_capability(std::move(capability)); }
Result<void> App::add_service(std::shared_ptr<Service> service) const {
    if (auto ready = service->setup(*this); !ready) return ready;
    impl_->add_service(std::move(service));
    return {};
}
void App::run_on_ui(std::function<void()> work) const { impl_->run_on_ui(std::move(work)); }
void App::post(std::function<void()> work) const { impl_->post(std::move(work)); }
bool App::on_ui_thread() const { return impl_->on_ui_thread(); }
TaskRuntime& App::tasks() const { return impl_->tasks(); }
void App::exit(int code) const { impl_->exit(code); }
int App::run(std::function<void(const App&, RunEvent)> on_event) { return impl_->run(std::move(on_event)); }
void App::manage_any(std::type_index type, std::shared_ptr<void> value) const {
    impl_->manage_any(type, std::move(value));
}
std::shared_ptr<void> App::state_any(std::type_index type) const { return impl_->state_any(type); }
const std::vector<std::shared_ptr<Service>>& App::services() const { return impl_->hooks().services; }

// --- Builder -------------------------------------------------------------------------------------
Builder::Builder(Context context) : context_(std::move(context)) {}

Builder& Builder::service(std::shared_ptr<Service> service) {
    services_.push_back(std::move(service));
    return *this;
}
Builder& Builder::on_page_load(std::function<void(const WebView&, const PageLoadEvent&)> hook) {
    page_load_ = std::move(hook);
    return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
    invoke_handler_ = std::move(handler);
    return *this;
}
Builder& Builder::setup(std::function<Result<void>(const App&)> step) {
    setup_ = std::move(step);
    return *this;
}
Builder& Builder::on_window_event(std::function<void(const Window&, WindowEvent&)> hook) {
    window_event_ = std::move(hook);
    return *this;
}

Result<App> Builder::build() {
    detail::Hooks hooks{services_, page_load_, invoke_handler_, window_event_};
    auto platform = detail::create_platform_app(std::move(context_), std::move(hooks));
    if (!platform) return error(platform.error());
    App app(std::move(*platform));
    for (const auto& service : services_) {
        if (auto ready = service->setup(app); !ready) {
            return error("failed to set up service " + std::string(service->name()) + ": " + ready.error());
        }
    }
    // A tray icon the identity declares exists before the program's own setup runs.
    if (const auto& declared = app.identity().tray_icon_id) (void)add_tray(app, TrayOptions{*declared, {}, {}, {}, {}});
    if (setup_) {
        if (auto done = setup_(app); !done) return error(done.error());
    }
    return app;
}

}  // namespace veld
