#pragma once
// The ways a shortcut is taken system-wide: a key grab on X11, the desktop portal's GlobalShortcuts
// interface elsewhere (Wayland). Both live on the user-interface thread and call `on_event` for each
// press and each release of a shortcut they took.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "glib/handles.hpp"
#include "veld/accelerator.hpp"

namespace veld::gtk {

// A press or a release of a shortcut, and when it happened.
using ShortcutEvent = std::function<void(const Accelerator&, std::chrono::steady_clock::time_point)>;

// Key grabs on the X11 root window, for the modifier set and its NumLock and CapsLock variants.
class X11ShortcutGrabs {
public:
    explicit X11ShortcutGrabs(ShortcutEvent on_event);
    ~X11ShortcutGrabs();
    X11ShortcutGrabs(const X11ShortcutGrabs&) = delete;
    X11ShortcutGrabs& operator=(const X11ShortcutGrabs&) = delete;

    Result<void> grab(const Accelerator& accelerator);

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Shortcuts the desktop portal binds: each in a session of its own, asked for and answered through
// the portal's Request objects, never waited for.
class PortalShortcuts : public std::enable_shared_from_this<PortalShortcuts> {
public:
    explicit PortalShortcuts(ShortcutEvent on_event);
    // Unsubscribes and closes the sessions, without waiting for the answers.
    ~PortalShortcuts();
    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;

    // `done` hears once whether the portal bound the shortcut.
    void bind(const Accelerator& accelerator, std::function<void(Result<void>)> done);

    struct Binding;

private:
    void start(GDBusConnection* bus, std::shared_ptr<Binding> binding);

    ShortcutEvent on_event_;
    glib::Ref<GDBusConnection> bus_;
    std::vector<std::shared_ptr<Binding>> bindings_;
};

}  // namespace veld::gtk
