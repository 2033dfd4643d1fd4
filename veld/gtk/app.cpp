#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "backend.hpp"
#include "desktop_entry.hpp"
#include "detail/asset_lookup.hpp"
#include "detail/guard.hpp"
#include "detail/platform.hpp"
#include "gl_probe.hpp"
#include "tray_icons.hpp"
#include "ui_thread.hpp"
#include "veld/log.hpp"
#include "web_context.hpp"
#include "web_sandbox.hpp"

namespace veld::gtk {
namespace {

std::atomic<std::thread::id> gtk_thread;

gboolean run_posted(gpointer data) {
    auto* work = static_cast<std::function<void()>*>(data);
    (void)detail::guarded("A call on the user-interface thread", *work);
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

gboolean GtkAppImpl::on_termination_signal(gpointer data) {
    static_cast<GtkAppImpl*>(data)->exit(0);
    return G_SOURCE_CONTINUE;
}

void record_ui_thread() { gtk_thread = std::this_thread::get_id(); }

bool UiThread::on_ui_thread() const { return std::this_thread::get_id() == gtk_thread.load(); }

GtkAppImpl::GtkAppImpl(Context context, detail::Hooks hooks, bool web_sandbox, GlCompositing gl_compositing)
    : context_(std::move(context)),
      hooks_(std::move(hooks)),
      ui_thread_(std::this_thread::get_id()),
      capabilities_(context_.capabilities),
      web_sandbox_(web_sandbox),
      gl_compositing_(std::move(gl_compositing)),
      trays_(std::make_unique<TrayIcons>()),
      hidden_release_([this] {
          std::vector<HiddenRelease::Page> pages;
          for (const auto& window : windows_.snapshot()) {
              GtkWindow* widget = window->gtk_window();
              if (!widget) continue;
              pages.push_back({window->gtk_webview()->view(), gtk_widget_get_mapped(GTK_WIDGET(widget)) != FALSE});
          }
          return pages;
      }) {}

GtkAppImpl::~GtkAppImpl() = default;

std::optional<Window> GtkAppImpl::get_window(std::string_view label) { return windows_.find(label); }

std::vector<Window> GtkAppImpl::windows() { return windows_.all(); }

Result<Window> GtkAppImpl::create_window_impl(WindowOptions options) {
    return detail::create_registered_window(
        windows_, std::move(options),
        [this](const std::string& label) { return std::make_shared<GtkWindowImpl>(shared_from_this(), label); },
        [this](const std::shared_ptr<GtkWindowImpl>& window) { window_destroyed(window->label()); });
}

void GtkAppImpl::window_destroyed(const std::string& label) {
    VELD_ASSERT_UI(*this);
    bool none_left = windows_.remove(label);
    hidden_release_.visibility_changed();
    // The last window closed ends the run, as on every desktop.
    if (none_left && loop_running_) exit(0);
}

Result<std::filesystem::path> GtkAppImpl::config_dir() {
    const char* dir = g_get_user_config_dir();
    if (!dir || !*dir) return error("the user's configuration folder is unknown");
    return std::filesystem::path(dir);
}

Result<std::filesystem::path> GtkAppImpl::cache_dir() {
    const char* dir = g_get_user_cache_dir();
    if (!dir || !*dir) return error("the user's cache folder is unknown");
    return std::filesystem::path(dir);
}

Result<std::filesystem::path> GtkAppImpl::download_dir() {
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir) {
        return std::filesystem::path(dir);
    }
    return platform::downloads_folder();
}

Result<std::filesystem::path> GtkAppImpl::home_dir() { return platform::home_folder(); }

Result<double> GtkAppImpl::primary_monitor_scale_factor_impl() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return error("no display");
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) return error("no primary monitor");
    return static_cast<double>(gdk_monitor_get_scale_factor(monitor));
}

Result<void> GtkAppImpl::add_capability_impl(Capability capability) {
    return detail::add_permission_set(capabilities_, std::move(capability));
}

void GtkAppImpl::add_service_impl(std::shared_ptr<Service> service) { hooks_.services.push_back(std::move(service)); }

void GtkAppImpl::post(std::function<void()> work) {
    // Nothing runs posted work once the run is over: dropping it at once answers a waiting caller
    // now instead of at its time limit.
    if (finished_) return;
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)), free_posted);
}

void GtkAppImpl::exit(int code) {
    run_on_ui([self = shared_from_this(), code] {
        if (self->exiting_.exchange(true)) return;
        self->exit_code_ = code;
        detail::announce_exit(App(self), self->on_run_event_, self->hooks_.services);
        if (self->loop_running_) gtk_main_quit();
    });
}

int GtkAppImpl::run(std::function<void(const App&, RunEvent)> on_event) {
    on_run_event_ = std::move(on_event);
    if (!exiting_) {
        // A termination request (the session ending, kill, Ctrl+C in a terminal, a closed
        // terminal) ends the run as a quit does, on the loop, so the program saves what it keeps.
        std::vector<guint> signal_sources;
        for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
            signal_sources.push_back(g_unix_signal_add(signal_number, on_termination_signal, this));
        }
        loop_running_ = true;
        gtk_main();
        loop_running_ = false;
        for (guint source : signal_sources) g_source_remove(source);
    }
    // Close what is left while the loop can no longer call back into the program.
    for (const auto& window : windows_.snapshot()) window->destroy();
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    // What the application owns for its run goes with the run, here on the user-interface thread:
    // its tray icons, its services (their exit hooks have run) and its web contexts. None of them
    // holds the application, so from now on only the program's own handles keep it alive.
    trays_->clear();
    std::vector<std::shared_ptr<Service>> services;
    std::swap(services, hooks_.services);
    services.clear();
    web_contexts_.clear();
    finished_ = true;
    return exit_code_;
}

TrayIcons& GtkAppImpl::trays() {
    VELD_ASSERT_UI(*this);
    return *trays_;
}

void GtkAppImpl::manage_any(std::type_index type, std::shared_ptr<void> value) { state_.put(type, std::move(value)); }

std::shared_ptr<void> GtkAppImpl::state_any(std::type_index type) { return state_.get(type); }

WebKitWebContext* GtkAppImpl::web_context_for(const WindowOptions& options) {
    VELD_ASSERT_UI(*this);
    std::string key = options.incognito ? std::string("\x01incognito") : options.data_directory.string();
    auto it = web_contexts_.find(key);
    if (it != web_contexts_.end()) return it->second.get();
    auto context = make_web_context(options, web_sandbox_, [self = weak_from_this()](WebKitURISchemeRequest* request) {
        if (auto app = self.lock()) serve_asset(request, app.get());
    });
    WebKitWebContext* raw = context.get();
    web_contexts_.emplace(key, std::move(context));
    return raw;
}

void GtkAppImpl::serve_asset(WebKitURISchemeRequest* request, gpointer self) {
    auto* app = static_cast<GtkAppImpl*>(self);
    const char* requested = webkit_uri_scheme_request_get_path(request);
    std::string path = requested && *requested ? requested : "/";
    const auto* asset = detail::find_asset(app->context_.assets, path);
    if (!asset) {
        glib::GErrorPtr failure(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset %s not found", path.c_str()));
        webkit_uri_scheme_request_finish_error(request, failure.get());
        return;
    }
    const std::string& content = asset->second;
    glib::Handle<GBytes, g_bytes_unref> bytes(g_bytes_new(content.data(), content.size()));
    auto stream = glib::Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(content.size()),
                                     detail::mime_type_for(asset->first).c_str());
}

}  // namespace veld::gtk

namespace veld::detail {

Result<std::shared_ptr<AppImpl>> create_platform_app(Context context, Hooks hooks) {
    // Every window's class (and Wayland application id) is the desktop entry's name, so docks group
    // the windows under the entry whose StartupWMClass names it. GTK's start-up sets a capitalised
    // class of its own, hence the class after it.
    const std::string window_class = gtk::desktop_entry_name(context.identity.identifier);
    g_set_prgname(window_class.c_str());
    // Fixed per web view as it is made, so learnt before the first one; from here it overlaps the
    // display's and the sandbox's start.
    gtk::GlCompositing gl_compositing(context.gl_compositing_in_software);
    static const bool initialised = [&gl_compositing] {
        std::optional<gtk::GlDriversKeptOut> gl_drivers_kept_out;
        if (gl_compositing.paints_without_gl()) gl_drivers_kept_out.emplace();
        if (!gtk_init_check(nullptr, nullptr)) return false;
        gtk::record_ui_thread();
        return true;
    }();
    if (!initialised) return error("cannot open the display");
    gdk_set_program_class(window_class.c_str());
    // Decided before any web process starts: the engine cannot change it afterwards.
    bool web_sandbox = true;
    if (auto why = gtk::web_sandbox_unavailable()) {
        if (context.require_web_sandbox) return error("The site's code cannot run without a sandbox: " + *why);
        veld::log("The site's code runs without a sandbox: " + *why);
        web_sandbox = false;
    }
    return std::make_shared<gtk::GtkAppImpl>(std::move(context), std::move(hooks), web_sandbox,
                                             std::move(gl_compositing));
}

}  // namespace veld::detail
