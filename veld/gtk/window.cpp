/*
 * Implements a window and its one web view on GTK 3 and WebKitGTK. build creates both, installs
 * scripts and settings before a page loads, and connects the signals to static handlers, which
 * receive the window object as their data and pass events on to the application's hooks. The
 * methods ending in _impl act on the live widgets afterwards. Destruction ends in on_destroyed,
 * which drops the connections, clears the widget pointers and then tells the application, so those
 * pointers hold only between build and that moment.
 */
#include <gdk/gdkx.h>
#include <libsoup/soup.h>

#include <cmath>
#include <utility>

#include "activation_token.hpp"
#include "backend.hpp"
#include "bridge.hpp"
#include "detail/guard.hpp"
#include "image_pixbuf.hpp"
#include "link_status.hpp"
#include "media_capture.hpp"
#include "page_failures.hpp"
#include "permission_requests.hpp"
#include "print_shortcut.hpp"
#include "veld/log.hpp"
#include "web_context.hpp"

namespace veld::gtk {
namespace {

// A theme left unset gives FALSE, just as Light does.
void apply_dark_preference(std::optional<Theme> theme) {
    // GTK 3 has one theme preference per process; the web views follow it for prefers-color-scheme.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", theme == Theme::Dark ? TRUE : FALSE,
                 nullptr);
}

// A page may switch the theme many times in a row; restyling every window for each switch would
// keep the loop busy, so a burst of switches is folded into its last, applied once the loop is idle.
struct PendingTheme {
    // The latest request; an earlier one that has not been applied yet is overwritten.
    std::optional<Theme> theme;
    // True while an idle callback is queued, so that at most one is waiting.
    bool scheduled = false;
};

PendingTheme& pending_theme() {
    static PendingTheme pending;  // as process-wide as the preference itself
    return pending;
}

// Dark, Light, Dark requested within one handler queue a single callback, which applies the last
// Dark.
void request_dark_preference(std::optional<Theme> theme) {
    PendingTheme& pending = pending_theme();
    pending.theme = theme;
    if (pending.scheduled) return;
    pending.scheduled = true;
    g_idle_add(
        [](gpointer) -> gboolean {
            PendingTheme& due = pending_theme();
            // Cleared before the theme is applied, so that a request made during the restyling
            // queues a callback of its own instead of being lost.
            due.scheduled = false;
            apply_dark_preference(due.theme);
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

// X11 lets a window place itself and keep itself above others; Wayland leaves both to the
// compositor, and a window there is not even told where it is.
bool windows_place_themselves() {
    // Without a default display the answer is false, as on Wayland.
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display);
}

// X11 window managers compare timestamps to decide whether a window may take the focus, and a
// stale one can be refused, so the server is asked for its present time. A window not yet realized
// has no GdkWindow and gets GDK_CURRENT_TIME.
guint32 server_time_of(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
    return GDK_CURRENT_TIME;
}

}  // namespace

// --- web view ------------------------------------------------------------------------------------

GtkWebViewImpl::GtkWebViewImpl(std::weak_ptr<GtkWindowImpl> window, std::string label, std::shared_ptr<GtkAppImpl> app)
    : window_(std::move(window)), label_(std::move(label)), app_(std::move(app)) {}

// The window owns this view, so the view holds a weak pointer back to avoid a cycle; the result is
// null once the window is gone.
std::shared_ptr<detail::WindowImpl> GtkWebViewImpl::window() const { return window_.lock(); }

std::shared_ptr<detail::AppImpl> GtkWebViewImpl::app() const { return app_; }

// No callback is passed, so the script's result and its errors are discarded. The length is given
// explicitly, so the text need not end at a null byte.
void GtkWebViewImpl::eval_impl(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

Result<std::string> GtkWebViewImpl::url_impl() {
    const char* uri = webkit_web_view_get_uri(view_);
    if (!uri) return error("the web view has no page");
    return std::string(uri);
}

// Success means that the load was requested: WebKit loads asynchronously and reports progress
// through "load-changed".
Result<void> GtkWebViewImpl::navigate_impl(const std::string& url) {
    webkit_web_view_load_uri(view_, url.c_str());
    return {};
}

Result<void> GtkWebViewImpl::reload_impl() {
    webkit_web_view_reload(view_);
    return {};
}

// The factor is relative to the normal size: 1.0 is unscaled, 1.5 is half as large again.
Result<void> GtkWebViewImpl::set_zoom_impl(double factor) {
    webkit_web_view_set_zoom_level(view_, factor);
    return {};
}

// Success is returned whether or not the history has an earlier page.
Result<void> GtkWebViewImpl::go_back_impl() {
    webkit_web_view_go_back(view_);
    return {};
}

Result<void> GtkWebViewImpl::go_forward_impl() {
    webkit_web_view_go_forward(view_);
    return {};
}

namespace {

// Carries the caller's callback through WebKit's asynchronous call. cookies_for_url_impl allocates
// it and on_cookies frees it.
struct CookieQuery {
    std::function<void(Result<std::string>)> done;
};

// The finish call hands over both the list and its cookies, so both are freed.
void free_cookies(GList* cookies) { g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free)); }

void on_cookies(GObject* source, GAsyncResult* result, gpointer data) {
    // Taking ownership first frees the query on either way out, failure or answer.
    std::unique_ptr<CookieQuery> query(static_cast<CookieQuery*>(data));
    glib::ErrorSlot failure;
    glib::Handle<GList, free_cookies> cookies(
        webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, failure.out()));
    if (failure) {
        (void)detail::guarded("The cookie answer", [&] { query->done(error(failure.message())); });
        return;
    }
    std::string header;
    // Builds the form of a Cookie header: a=1 and b=2 give "a=1; b=2". No cookies give an empty
    // string, which is a success and not an error.
    for (GList* item = cookies.get(); item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        if (!header.empty()) header += "; ";
        header += soup_cookie_get_name(cookie);
        header += "=";
        header += soup_cookie_get_value(cookie);
    }
    (void)detail::guarded("The cookie answer", [&] { query->done(std::move(header)); });
}

}  // namespace

// The answer comes later, from the main loop. No cancellable is passed, so it may arrive after the
// view is gone; on_cookies therefore uses nothing of this object, and the callback must not count
// on the view either.
void GtkWebViewImpl::cookies_for_url_impl(const std::string& url, std::function<void(Result<std::string>)> done) {
    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view_);
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data);
    webkit_cookie_manager_get_cookies(cookies, url.c_str(), nullptr, on_cookies, new CookieQuery{std::move(done)});
}

Result<void> GtkWebViewImpl::set_password_autosave_impl(bool) {
    // This engine keeps no passwords, so there is nothing to switch.
    return {};
}

// --- window --------------------------------------------------------------------------------------

GtkWindowImpl::GtkWindowImpl(std::shared_ptr<GtkAppImpl> app, std::string label)
    : app_(std::move(app)), label_(std::move(label)) {}

GtkWindowImpl::~GtkWindowImpl() = default;  // here, where LinkStatus is complete

std::shared_ptr<detail::AppImpl> GtkWindowImpl::app() const { return app_; }

// Needs the UI thread and an object already held by a shared_ptr, since weak and shared pointers
// to it are handed out here. The order matters: scripts and settings, widgets, signals, services,
// and then the first load.
Result<void> GtkWindowImpl::build(WindowOptions options) {
    VELD_ASSERT_UI(*app_);
    options_ = std::move(options);
    webview_ = std::make_shared<GtkWebViewImpl>(weak_from_this(), label_, app_);

    WebKitWebContext* context = app_->web_context_for(options_);
    auto content = glib::Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto add_script = [&](const InitScript& script) {
        glib::Handle<WebKitUserScript, webkit_user_script_unref> user_script(webkit_user_script_new(
            script.source.c_str(),
            script.all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content.get(), user_script.get());
    };
    // The window's own scripts are added ahead of the services', and both before the view exists,
    // so the first page already gets them.
    for (const auto& script : options_.init_scripts) add_script(script);
    for (const auto& service : app_->hooks().services) {
        for (const auto& script : service->init_scripts()) add_script(script);
    }

    WebKitWebView* opener = nullptr;
    if (options_.related_to) {
        opener = std::static_pointer_cast<GtkWebViewImpl>(options_.related_to->impl())->view();
        // Leaves before a GTK window is created, so window_ is not yet set and there is no widget
        // to destroy.
        if (!opener) return error("the opener's web view is gone");
    }
    // WebKit requires the view returned from "create" to be related to its opener. A related view
    // takes over the opener's context, so the context is passed just for an independent view.
    GtkWidget* view_widget = opener ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener,
                                                              "user-content-manager", content.get(), nullptr))
                                    : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                              "user-content-manager", content.get(), nullptr));
    WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);

    auto settings = glib::Ref<WebKitSettings>::adopt(webkit_settings_new());
    if (!options_.user_agent.empty()) webkit_settings_set_user_agent(settings.get(), options_.user_agent.c_str());
    // window.open without a user gesture must reach the new-window hook instead of failing silently.
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    apply_browser_arguments(settings.get(), options_.browser_arguments);
    apply_gl_compositing(settings.get(), app_->gl_compositing());
    enable_media_capture(settings.get(), options_.mock_capture_devices);
    webkit_web_view_set_settings(view, settings.get());

    GtkWidget* window_widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window_ = GTK_WINDOW(window_widget);
    gtk_window_set_title(window_, options_.title.c_str());
    // Rounded rather than cut: a width of 799.6 becomes 800, where a bare cast would give 799.
    if (options_.inner_size) {
        gtk_window_set_default_size(window_, static_cast<int>(std::lround(options_.inner_size->width)),
                                    static_cast<int>(std::lround(options_.inner_size->height)));
    }
    if (options_.min_inner_size) {
        // The mask names the minimum size alone, so GTK ignores the zeros left in the other
        // fields.
        GdkGeometry geometry{};
        geometry.min_width = static_cast<int>(std::lround(options_.min_inner_size->width));
        geometry.min_height = static_cast<int>(std::lround(options_.min_inner_size->height));
        gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window_, options_.resizable);
    if (windows_place_themselves()) {
        gtk_window_set_keep_above(window_, options_.always_on_top);
    } else if (options_.always_on_top) {
        // Shared by all windows, so the message is logged once per process however many of them
        // ask.
        static bool told = false;
        if (!std::exchange(told, true)) {
            veld::log("This session does not let a window keep itself above others: always on top is skipped.");
        }
    }
    gtk_window_set_decorated(window_, options_.decorations);
    if (options_.maximized) gtk_window_maximize(window_);
    if (options_.fullscreen) gtk_window_fullscreen(window_);
    // Applied at once rather than queued, so that the window does not first appear in the old
    // theme. Without a theme in the options the process-wide preference stays as it is.
    if (options_.theme) apply_dark_preference(options_.theme);

    // The page fills the window; what the window itself shows (prompts, strips, the hovered link)
    // sits in the column around the page or over it, never in the page's DOM.
    content_box_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    view_overlay_ = GTK_OVERLAY(gtk_overlay_new());
    gtk_container_add(GTK_CONTAINER(view_overlay_), view_widget);
    gtk_box_pack_start(content_box_, GTK_WIDGET(view_overlay_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_widget), GTK_WIDGET(content_box_));
    // Shows the contents but not the window itself, so that showing the window later is a single
    // call.
    gtk_widget_show_all(GTK_WIDGET(content_box_));
    // The view must be attached before connect_signals, which fetches it back from webview_.
    webview_->attach(view);
    connect_signals();

    Window handle(shared_from_this());
    // Services see the window before the load below is requested, so they can still connect to the
    // view in time for its first page.
    for (const auto& service : app_->hooks().services) service->window_created(handle);

    if (opener) {
        // The engine loads the requested address into a related view itself; it is shown once the
        // engine says the page asked for it to be shown.
        show_when_ready_ = options_.visible;
    } else {
        webkit_web_view_load_uri(view, options_.url.c_str());
        if (options_.visible) gtk_widget_show(window_widget);
    }
    return {};
}

// The handlers get a bare pointer to this object, so each connection is kept in connections_ for
// on_destroyed to drop. The view must be attached and view_overlay_ must exist by now.
void GtkWindowImpl::connect_signals() {
    WebKitWebView* view = webview_->view();
    connections_.push_back(glib::connect(window_, "delete-event", on_delete_event, this));
    connections_.push_back(glib::connect(window_, "destroy", on_destroy, this));
    connections_.push_back(glib::connect(window_, "window-state-event", on_window_state, this));
    connections_.push_back(glib::connect(window_, "map-event", on_map_event, this));
    connections_.push_back(glib::connect(window_, "map", on_shown_or_hidden, this));
    connections_.push_back(glib::connect(window_, "unmap", on_shown_or_hidden, this));
    connections_.push_back(glib::connect(view, "load-changed", on_load_changed, this));
    connections_.push_back(glib::connect(view, "decide-policy", on_decide_policy, this));
    connections_.push_back(glib::connect(view, "create", on_create, this));
    connections_.push_back(glib::connect(view, "ready-to-show", on_ready_to_show, this));
    connections_.push_back(glib::connect(view, "close", on_script_close, this));
    connections_.push_back(connect_page_bridge(view, this));
    for (auto& connection : connect_page_failures(view, this)) connections_.push_back(std::move(connection));
    connections_.push_back(connect_print_shortcut(view));
    link_status_ = std::make_unique<LinkStatus>(view_overlay_, view);
    permission_requests_ = std::make_shared<PermissionRequests>(this);
    connections_.push_back(permission_requests_->connect(view));
}

gboolean GtkWindowImpl::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    WindowEvent event(WindowEvent::Kind::CloseRequested);
    if (const auto& hook = self->app_->hooks().window_event) {
        (void)detail::guarded("The close request handler", [&] { hook(Window(self->shared_from_this()), event); });
    }
    // TRUE keeps the window open; FALSE lets GTK destroy it, which leads to on_destroy. Without a
    // hook nothing prevents the close.
    return event.close_prevented() ? TRUE : FALSE;
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer data) { static_cast<GtkWindowImpl*>(data)->on_destroyed(); }

void GtkWindowImpl::on_destroyed() {
    // The application may give up its last reference in window_destroyed below; this one keeps the
    // object alive until the method returns.
    auto keep_alive = shared_from_this();
    WindowEvent event(WindowEvent::Kind::Destroyed);
    // The hook runs before anything is cleared, so window_ and the view pointer are still set
    // while it looks at the window.
    if (const auto& hook = app_->hooks().window_event) {
        (void)detail::guarded("The window-destroyed handler", [&] { hook(Window(keep_alive), event); });
    }
    // Dropped ahead of the rest, so that no signal reaches a handler while the members are being
    // cleared.
    connections_.clear();
    link_status_.reset();
    permission_requests_.reset();  // what nobody answered is denied
    site_bar_ = nullptr;           // went with the window's widgets
    webview_->detach();
    window_ = nullptr;
    content_box_ = nullptr;
    view_overlay_ = nullptr;
    // Comes last, when this object no longer points to any of its widgets.
    app_->window_destroyed(label_);
}

gboolean GtkWindowImpl::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    // Follows the state the window system reports, not what minimize_impl asked for, since such a
    // request may be refused or the user may minimize the window.
    self->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

void GtkWindowImpl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    // The redirected and committed stages in between are not reported.
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
    // Stands before the hook test so that it also happens when the application has no page-load
    // hook.
    if (event == WEBKIT_LOAD_FINISHED) release_startup_memory_soon();
    const auto& hook = self->app_->hooks().page_load;
    if (!hook) return;
    const char* uri = webkit_web_view_get_uri(view);
    PageLoadEvent load{event == WEBKIT_LOAD_STARTED ? PageLoadKind::Started : PageLoadKind::Finished, uri ? uri : ""};
    (void)detail::guarded("The page-load handler", [&] { hook(WebView(self->webview_), load); });
}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    // Returning FALSE leaves the decision to WebKit: for responses and new-window actions, and for
    // a window without a navigation handler.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !self->options_.on_navigation) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The view's present address goes along with the requested one, so the handler can compare the
    // two; it is empty when there is no page yet.
    const char* current = webkit_web_view_get_uri(view);
    NavigationRequest request{uri ? uri : "", current ? current : ""};
    // A script's click() on a link is a link navigation too, but without the user's gesture.
    request.user_link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                        webkit_navigation_action_is_user_gesture(action);
    request.redirect = webkit_navigation_action_is_redirect(action);
    if (const char* target = webkit_navigation_action_get_frame_name(action)) {
        std::string_view name(target);
        // An empty name and the three reserved ones do not count as a named frame; a name such as
        // "help" does.
        request.named_frame = !name.empty() && name != "_self" && name != "_top" && name != "_parent";
    }
    bool allowed = true;  // a failing handler leaves the decision to the engine
    (void)detail::guarded("The navigation handler", [&] { allowed = self->options_.on_navigation(request); });
    if (allowed) return FALSE;
    // The decision is answered here, and TRUE then tells WebKit not to apply its own default.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// WebKit loads the requested address into the view returned here, so the handler must build its
// window with related_to set to the opener. Null means that no window opens: without a handler,
// when the handler fails or declines, or when the new window has no view.
GtkWidget* GtkWindowImpl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    if (!self->options_.on_new_window) return nullptr;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    NewWindowRequest request{uri ? uri : "", WebView(self->webview_)};
    std::optional<Window> window;
    (void)detail::guarded("The new-window handler", [&] { window = self->options_.on_new_window(request); });
    if (!window) return nullptr;
    auto impl = std::static_pointer_cast<GtkWindowImpl>(window->impl());
    WebKitWebView* created = impl->webview_->view();
    return created ? GTK_WIDGET(created) : nullptr;
}

void GtkWindowImpl::on_ready_to_show(WebKitWebView* view, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view);
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(properties, &geometry);
    // A script's "width=400,height=300" resizes the window to 400 by 300. If either value is
    // missing or zero, the size from the options stays.
    if (geometry.width > 0 && geometry.height > 0) gtk_window_resize(self->window_, geometry.width, geometry.height);
    // A position of 0, 0 counts as none requested; x = 0 with y = 50 still moves the window.
    if ((geometry.x != 0 || geometry.y != 0) && windows_place_themselves()) {
        gtk_window_move(self->window_, geometry.x, geometry.y);
    }
    // Set by build for a related window that should be visible. Clearing it keeps a later signal
    // from showing a window that was hidden meanwhile.
    if (self->show_when_ready_) {
        self->show_when_ready_ = false;
        gtk_widget_show(GTK_WIDGET(self->window_));
    }
}

void GtkWindowImpl::on_script_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    // As in a browser, a page may close only a window a script opened, never one the user opened.
    if (!self->options_.related_to) return;
    // Goes through "delete-event", so the application's close handler can still refuse.
    gtk_window_close(self->window_);
}

Result<void> GtkWindowImpl::show_impl() {
    // An explicit show replaces the pending one, so "ready-to-show" does not show the window a
    // second time.
    show_when_ready_ = false;
    // Read before the window is shown, since afterwards it would be visible in either case.
    bool was_hidden = !gtk_widget_get_visible(GTK_WIDGET(window_));
    gtk_widget_show(GTK_WIDGET(window_));
    // A window manager may place a window anew when it reappears, so it is moved back to where it
    // was hidden. No session check is needed: hide_impl stores a position just where windows can
    // place themselves.
    if (was_hidden && position_when_hidden_) {
        gtk_window_move(window_, position_when_hidden_->first, position_when_hidden_->second);
    }
    return {};
}

Result<void> GtkWindowImpl::hide_impl() {
    // The position is taken while the window is still visible; hiding an already hidden window
    // keeps the one stored earlier.
    if (gtk_widget_get_visible(GTK_WIDGET(window_)) && windows_place_themselves()) {
        int x = 0, y = 0;
        gtk_window_get_position(window_, &x, &y);
        position_when_hidden_ = std::pair{x, y};
    }
    gtk_widget_hide(GTK_WIDGET(window_));
    return {};
}

Result<void> GtkWindowImpl::minimize_impl() {
    gtk_window_iconify(window_);
    return {};
}

Result<void> GtkWindowImpl::unminimize_impl() {
    gtk_window_deiconify(window_);
    return {};
}

Result<void> GtkWindowImpl::set_focus_impl() {
    // A window not yet on screen (a pop-up waiting for its page) cannot take the focus now: it
    // takes it when it appears, or it would open behind its opener.
    if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) {
        // on_map_event picks this up once the window is on screen.
        focus_when_mapped_ = true;
        return {};
    }
    present();
    return {};
}

gboolean GtkWindowImpl::on_map_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindowImpl*>(data);
    // The flag is cleared as it is read, so hiding and showing the window later does not take the
    // focus again.
    if (std::exchange(self->focus_when_mapped_, false)) self->present();
    return FALSE;
}

// Serves both "map" and "unmap", and passes on that the visibility changed but not which way.
void GtkWindowImpl::on_shown_or_hidden(GtkWidget*, gpointer data) {
    static_cast<GtkWindowImpl*>(data)->app_->hidden_release().visibility_changed();
}

void GtkWindowImpl::present() {
    // The compositor raises a window presented with a token: the one of the click being handled
    // (tray, notification), else the one a launcher handed to a second launch.
    std::string token = current_activation_token();
    // The launcher's token is taken when there is no token from a click, so a click does not use
    // it up.
    if (token.empty()) token = app_->take_activation_token();
    // Must come before the present call, which is where GTK makes use of the token.
    if (!token.empty()) gtk_window_set_startup_id(window_, token.c_str());
    gtk_window_present_with_time(window_, server_time_of(window_));
}

// Unlike close_impl this sends no "delete-event", so no handler can refuse it. The "destroy"
// signal runs on_destroyed, which clears window_, and a second call then does nothing.
void GtkWindowImpl::destroy() {
    VELD_ASSERT_UI(*app_);
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

// Asks for the close as the title bar button does: the close handler may prevent it, so success
// does not mean that the window is gone.
Result<void> GtkWindowImpl::close_impl() {
    gtk_window_close(window_);
    return {};
}

Result<void> GtkWindowImpl::set_title_impl(const std::string& title) {
    gtk_window_set_title(window_, title.c_str());
    return {};
}

Result<void> GtkWindowImpl::set_icon_impl(const Image& icon) {
    auto pixbuf = pixbuf_from_image(icon);
    // On failure the window keeps the icon it had.
    if (!pixbuf) return error(pixbuf.error());
    gtk_window_set_icon(window_, pixbuf->get());
    return {};
}

// The change applies to the whole process, not to this window alone, and takes effect when the
// loop is next idle.
Result<void> GtkWindowImpl::set_theme_impl(std::optional<Theme> theme) {
    request_dark_preference(theme);
    return {};
}

Result<void> GtkWindowImpl::set_fullscreen_impl(bool fullscreen) {
    if (fullscreen) {
        gtk_window_fullscreen(window_);
    } else {
        gtk_window_unfullscreen(window_);
    }
    return {};
}

Result<void> GtkWindowImpl::start_dragging_impl() {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (!pointer) return error("no pointer device");
    int x = 0, y = 0;
    // These are screen coordinates, as the move below expects.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The move is begun as a drag with button 1, so this is meant to be called while the left
    // button is held. Outside an event the time is GDK_CURRENT_TIME.
    gtk_window_begin_move_drag(window_, 1, x, y, gtk_get_current_event_time());
    return {};
}

namespace {

Result<GdkWindowState> window_state(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    // A window that was never realized has no state yet; zero makes it count as neither minimized
    // nor fullscreen.
    if (!gdk_window) return static_cast<GdkWindowState>(0);
    return gdk_window_get_state(gdk_window);
}

}  // namespace
Result<bool> GtkWindowImpl::is_visible_impl() { return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_))); }

Result<bool> GtkWindowImpl::is_minimized_impl() {
    auto state = window_state(window_);
    if (!state) return error(state.error());
    return (*state & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkWindowImpl::is_fullscreen_impl() {
    auto state = window_state(window_);
    if (!state) return error(state.error());
    return (*state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<bool> GtkWindowImpl::is_maximized_impl() { return static_cast<bool>(gtk_window_is_maximized(window_)); }

Result<bool> GtkWindowImpl::is_decorated_impl() { return static_cast<bool>(gtk_window_get_decorated(window_)); }

Result<std::pair<int, int>> GtkWindowImpl::position_impl() {
    // An error rather than a pair of numbers, since what GTK would return on such a session is not
    // the window's real place.
    if (!windows_place_themselves()) return error("this session does not tell a window where it is");
    int x = 0, y = 0;
    gtk_window_get_position(window_, &x, &y);
    return std::pair{x, y};
}

// The size is in the terms gtk_window_resize uses, without the window manager's frame, so it can
// be given back to set_inner_size_impl.
Result<std::pair<int, int>> GtkWindowImpl::inner_size_impl() {
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    return std::pair{width, height};
}

Result<void> GtkWindowImpl::set_position_impl(int x, int y) {
    if (!windows_place_themselves()) return error("this session does not let a window place itself");
    gtk_window_move(window_, x, y);
    return {};
}

// GTK needs both values above zero, and it keeps the result within the minimum size that build may
// have set.
Result<void> GtkWindowImpl::set_inner_size_impl(int width, int height) {
    gtk_window_resize(window_, width, height);
    return {};
}

// A request to the window system: is_maximized_impl may still give the old answer right after it.
Result<void> GtkWindowImpl::maximize_impl() {
    gtk_window_maximize(window_);
    return {};
}

Result<void> GtkWindowImpl::set_decorations_impl(bool decorations) {
    gtk_window_set_decorated(window_, decorations);
    return {};
}

}  // namespace veld::gtk
