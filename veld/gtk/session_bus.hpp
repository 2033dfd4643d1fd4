#pragma once
// The session bus, shared by the services that talk to the desktop over it. Opening it may take a
// while (a bus that has to be started first), so it is opened once, in the background, and those who
// need it are called back when it is there.
#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>

#include "veld/result.hpp"

namespace veld::gtk {

// User-interface thread only. `use` runs on that thread with the open connection, or with the reason
// there is none; at once when the outcome is known already. A failed attempt is retried at the next
// request.
void with_session_bus(std::function<void(Result<GDBusConnection*>)> use);

// What is known right now, without waiting: the open connection, the failure of the last attempt, or
// nothing while an attempt is under way (one is started when none is). User-interface thread only.
std::optional<Result<GDBusConnection*>> session_bus_now();

// The text of a failed bus call without the remote error's name in front.
std::string dbus_error_text(GError* error);

}  // namespace veld::gtk
