// The badge as desktops on this platform show it: docks and panels listen on the session bus for the
// launcher entry's Update signal (and ask with Query when they start later), and match it to a
// launcher by the application's desktop file id. The window's urgency hint is the second signal,
// shown by every taskbar, while a count is up and the user is elsewhere.
#include <memory>

#include "backend.hpp"
#include "desktop_entry.hpp"
#include "session_bus.hpp"
#include "veld/badge.hpp"
#include "veld/download_ui.hpp"

namespace veld::gtk {
namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
// publish() and on_method_call() build these arguments by hand, so a change here has to be made
// there too.
constexpr const char* kIntrospection =
    "<node><interface name='com.canonical.Unity.LauncherEntry'>"
    "<method name='Query'><arg type='s' name='app_uri' direction='out'/>"
    "<arg type='a{sv}' name='properties' direction='out'/></method>"
    "<signal name='Update'><arg type='s' name='app_uri'/><arg type='a{sv}' name='properties'/></signal>"
    "</interface></node>";

// "/com/example/app/LauncherEntry" for the identifier "com.example.app".
std::string object_path_for(std::string_view identifier) {
    std::string path;
    bool segment_open = false;
    for (char c : desktop_entry_name(identifier)) {
        if (c == '.') {
            segment_open = false;
            continue;
        }
        // The slash waits for a character to follow it, so leading, doubled or trailing dots leave
        // no empty segment, which a D-Bus path may not have: "com..my-app" gives
        // "/com/my_app/LauncherEntry".
        if (!segment_open) {
            path += '/';
            segment_open = true;
        }
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        path += allowed ? c : '_';
    }
    return path + "/LauncherEntry";
}

// Parsed once and kept, since the returned pointer belongs to the node; null if parsing fails.
GDBusInterfaceInfo* interface_info() {
    static const glib::Handle<GDBusNodeInfo, g_dbus_node_info_unref> node(
        g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
    return node ? node->interfaces[0] : nullptr;
}

// Keeps the latest count and progress and sends them together. It has to be owned by a shared_ptr:
// bus callbacks hold weak pointers to it, which are empty once it is gone.
class LauncherEntry : public std::enable_shared_from_this<LauncherEntry> {
public:
    explicit LauncherEntry(std::string_view identifier)
        : app_uri_("application://" + desktop_file_id(identifier)), object_path_(object_path_for(identifier)) {}

    ~LauncherEntry() {
        if (bus_ && registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
        // Without this, GObject would later write null into the freed member when the window goes.
        watch_window(nullptr);
    }

    // No count hides the badge; a count of 0 is still sent as visible. `window` must not be null.
    Result<void> set(GtkWindow* window, std::optional<std::int64_t> count) {
        count_ = count;
        update_urgency(window);
        // While the bus is still opening (or opening again after a failure), the latest count goes
        // out as soon as it is there.
        return send();
    }

    // The combined progress of running downloads, sent with the count.
    Result<void> set_progress(std::optional<double> progress) {
        progress_ = progress;
        // Stays set, so that a later empty progress is sent as not visible and takes the bar down.
        progress_used_ = true;
        return send();
    }

private:
    // An open bus gets the state at once. With no bus yet, sending is queued and this succeeds;
    // after a failure it is queued too, but the caller gets the error.
    Result<void> send() {
        auto bus = session_bus_now();
        if (bus && *bus) {
            if (auto attached = attach(**bus); !attached) return attached;
            return publish();
        }
        publish_when_open();
        if (bus) return error(bus->error());
        return {};
    }

    Result<void> attach(GDBusConnection* bus) {
        if (bus_.get() == bus && registration_) return {};
        GDBusInterfaceInfo* info = interface_info();
        if (!info) return error("the launcher entry interface cannot be described");
        static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
        glib::ErrorSlot failure;
        // The bus owns this heap-allocated weak pointer and frees it through the lambda when the
        // object is unregistered.
        guint registration = g_dbus_connection_register_object(
            bus, object_path_.c_str(), info, &vtable, new std::weak_ptr<LauncherEntry>(weak_from_this()),
            [](gpointer data) { delete static_cast<std::weak_ptr<LauncherEntry>*>(data); }, failure.out());
        if (!registration) return error(failure.message("the launcher entry cannot be published"));
        // The old registration is dropped only once the new one holds, so a failure above leaves
        // the previous state intact. Its id belongs to the old connection, so this comes before
        // bus_ is replaced.
        if (bus_ && registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
        bus_ = glib::Ref<GDBusConnection>::borrow(bus);
        registration_ = registration;
        return {};
    }

    // Returns a floating variant, which the g_variant_new() around it takes over. A count of 3
    // with progress never used gives count 3 and count-visible true, with no progress keys.
    GVariant* properties() const {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", "count", g_variant_new_int64(count_.value_or(0)));
        g_variant_builder_add(&builder, "{sv}", "count-visible", g_variant_new_boolean(count_.has_value()));
        if (progress_used_) {
            g_variant_builder_add(&builder, "{sv}", "progress", g_variant_new_double(progress_.value_or(0.0)));
            g_variant_builder_add(&builder, "{sv}", "progress-visible", g_variant_new_boolean(progress_.has_value()));
        }
        return g_variant_builder_end(&builder);
    }

    Result<void> publish() {
        glib::ErrorSlot failure;
        if (!g_dbus_connection_emit_signal(bus_.get(), nullptr, object_path_.c_str(), kInterface, "Update",
                                           g_variant_new("(s@a{sv})", app_uri_.c_str(), properties()), failure.out())) {
            return error(failure.message("the badge could not be sent"));
        }
        return {};
    }

    // One queued callback is enough, as it sends whatever is stored when it runs: counts 1, 2 and
    // 3 set while the bus opens go out as a single 3.
    void publish_when_open() {
        if (publish_queued_) return;
        publish_queued_ = true;
        with_session_bus([weak = weak_from_this()](Result<GDBusConnection*> bus) {
            auto self = weak.lock();
            if (!self) return;
            // Lowered before the bus is checked, so that after a failed opening the next change
            // can queue again.
            self->publish_queued_ = false;
            if (!bus) return;
            if (self->attach(*bus)) (void)self->publish();
        });
    }

    void update_urgency(GtkWindow* window) {
        if (watched_window_ != window) {
            watch_window(window);
            became_active_ = glib::connect(window, "notify::is-active", on_active_changed, nullptr);
        }
        gtk_window_set_urgency_hint(window, count_.has_value() && !gtk_window_is_active(window));
    }

    // GObject clears the member through this slot when the window goes. The old window has to be
    // let go before the member changes, as both use the same slot; null just stops watching.
    void watch_window(GtkWindow* window) {
        auto** slot = reinterpret_cast<gpointer*>(&watched_window_);
        if (watched_window_) g_object_remove_weak_pointer(G_OBJECT(watched_window_), slot);
        watched_window_ = window;
        if (watched_window_) g_object_add_weak_pointer(G_OBJECT(watched_window_), slot);
    }

    static void on_active_changed(GtkWindow* window, GParamSpec*, gpointer) {
        // The user is looking at the window: nothing left to draw attention to.
        if (gtk_window_is_active(window)) gtk_window_set_urgency_hint(window, FALSE);
    }

    // Answers each call once; Query gets the same pair as the Update signal, so a dock that starts
    // late has the current state.
    static void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                               GDBusMethodInvocation* invocation, gpointer data) {
        auto self = static_cast<std::weak_ptr<LauncherEntry>*>(data)->lock();
        if (!self || std::string_view(method) != "Query") {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                                  "no such method %s", method);
            return;
        }
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(s@a{sv})", self->app_uri_.c_str(), self->properties()));
    }

    std::string app_uri_;
    std::string object_path_;
    std::optional<std::int64_t> count_;
    std::optional<double> progress_;
    bool progress_used_ = false;  // a badge alone says nothing of progress
    glib::Ref<GDBusConnection> bus_;
    guint registration_ = 0;
    bool publish_queued_ = false;
    GtkWindow* watched_window_ = nullptr;  // weak: cleared when the window goes
    glib::SignalConnection became_active_;
};

// One entry per app, made on first use, so the badge and the progress share one object path and
// one state.
std::shared_ptr<LauncherEntry> launcher_entry(GtkAppImpl& app) {
    if (auto existing = app.state_any(typeid(LauncherEntry))) return std::static_pointer_cast<LauncherEntry>(existing);
    auto entry = std::make_shared<LauncherEntry>(app.context().identity.identifier);
    app.manage_any(typeid(LauncherEntry), entry);
    return entry;
}

}  // namespace
}  // namespace veld::gtk

namespace veld {

Result<void> set_badge_count(const Window& window, std::optional<std::int64_t> count) {
    auto impl = std::static_pointer_cast<gtk::GtkWindowImpl>(window.impl());
    auto app = std::static_pointer_cast<gtk::GtkAppImpl>(impl->app());
    return detail::call_on_ui<void>(*app, [impl, app, count]() -> Result<void> {
        // Looked up here, on the interface thread, because the window may have closed before the
        // call got its turn.
        GtkWindow* gtk_window = impl->gtk_window();
        if (!gtk_window) return error("the window is closed");
        return gtk::launcher_entry(*app)->set(gtk_window, count);
    });
}

}  // namespace veld

namespace veld {

Result<void> set_launcher_progress(const App& app, std::optional<double> progress) {
    auto impl = std::static_pointer_cast<gtk::GtkAppImpl>(app.impl());
    // Unlike set_badge_count(), this does not pass the work on to the interface thread: the caller
    // has to be on it.
    VELD_ASSERT_UI(*impl);
    return gtk::launcher_entry(*impl)->set_progress(progress);
}

}  // namespace veld
