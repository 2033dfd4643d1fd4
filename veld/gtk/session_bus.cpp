/*
 * Opens the session bus asynchronously, once for the whole process, and keeps the connection for
 * later requests. A request that finds no connection is queued and starts an attempt unless one is
 * under way; when GIO reports the result, the whole queue is answered with the connection or the
 * failure text. The shared state has no lock, so both entry points assert the user-interface
 * thread.
 */
#include "session_bus.hpp"

#include <string>
#include <vector>

#include "detail/guard.hpp"
#include "glib/handles.hpp"
#include "ui_thread.hpp"

namespace veld::gtk {
namespace {

struct SessionBus {
    glib::Ref<GDBusConnection> connection;
    std::optional<std::string> failure;
    bool opening = false;
    // Callbacks in order of arrival, held only until the attempt under way ends.
    std::vector<std::function<void(Result<GDBusConnection*>)>> waiting;
};

SessionBus& session_bus() {
    static SessionBus bus;
    return bus;
}

void on_bus_opened(GObject*, GAsyncResult* result, gpointer) {
    SessionBus& bus = session_bus();
    glib::ErrorSlot failure;
    auto connection = glib::Ref<GDBusConnection>::adopt(g_bus_get_finish(result, failure.out()));
    bus.opening = false;
    if (connection) {
        bus.connection = std::move(connection);
        bus.failure.reset();
    } else {
        bus.failure = "the session bus is unavailable: " + failure.message();
    }
    // The queue is moved out first because a callback may ask for the bus again, which would
    // append to the vector being walked. After a failure such a request starts a new attempt and
    // waits for that one.
    auto waiting = std::move(bus.waiting);
    bus.waiting.clear();
    for (auto& use : waiting) {
        (void)detail::guarded("A session bus user", [&] {
            if (bus.connection) {
                use(bus.connection.get());
            } else {
                use(error(*bus.failure));
            }
        });
    }
}

void start_opening(SessionBus& bus) {
    if (bus.opening) return;
    bus.opening = true;
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus_opened, nullptr);
}

}  // namespace

void with_session_bus(std::function<void(Result<GDBusConnection*>)> use) {
    VELD_ASSERT_UI(ui_thread());
    SessionBus& bus = session_bus();
    if (bus.connection) {
        use(bus.connection.get());
        return;
    }
    // An earlier failure isn't reported here: the callback waits for the new attempt.
    bus.waiting.push_back(std::move(use));
    start_opening(bus);
}

std::optional<Result<GDBusConnection*>> session_bus_now() {
    VELD_ASSERT_UI(ui_thread());
    SessionBus& bus = session_bus();
    if (bus.connection) return Result<GDBusConnection*>(bus.connection.get());
    std::optional<Result<GDBusConnection*>> known;
    // Read before the next line, which sets `opening` and would hide the failure.
    if (bus.failure && !bus.opening) known = Result<GDBusConnection*>(error(*bus.failure));
    start_opening(bus);
    return known;
}

std::string dbus_error_text(GError* failure) {
    if (!failure) return "unknown error";
    // Strips the prefix inside the caller's error itself.
    if (g_dbus_error_is_remote_error(failure)) g_dbus_error_strip_remote_error(failure);
    return failure->message ? failure->message : "unknown error";
}

}  // namespace veld::gtk
