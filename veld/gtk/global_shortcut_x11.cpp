// Global shortcuts on X11: a key grab on the root window for the modifier set and its NumLock and
// CapsLock variants. A grab another program holds fails with BadAccess, which is caught here
// instead of ending the process.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "global_shortcut_parts.hpp"
#include "shortcut_keys.hpp"

namespace veld::gtk {

namespace {

unsigned int x_modifiers(std::uint32_t modifiers) {
    unsigned int mask = 0;
    if (modifiers & kModifierAlt) mask |= Mod1Mask;
    if (modifiers & kModifierControl) mask |= ControlMask;
    if (modifiers & kModifierSuper) mask |= Mod4Mask;
    if (modifiers & kModifierShift) mask |= ShiftMask;
    return mask;
}

unsigned int num_lock_mask(Display* display) {
    unsigned int mask = 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    for (int modifier = 0; modifier < 8 && num_lock; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == num_lock) mask = 1u << modifier;
        }
    }
    XFreeModifiermap(map);
    return mask;
}

}  // namespace

struct X11ShortcutGrabs::State {
    struct Grab {
        Accelerator accelerator;
        KeyCode keycode;
        unsigned int modifiers;
    };
    ShortcutEvent on_event;
    Display* display = nullptr;
    ::Window root = 0;
    unsigned int ignored = LockMask;  // CapsLock and NumLock do not change a shortcut
    std::vector<Grab> grabs;
    std::set<unsigned int> held_keys;  // keycodes pressed and not yet released
    // The last event's instant on the steady clock and on the server's millisecond clock.
    std::optional<std::pair<std::chrono::steady_clock::time_point, ::Time>> last_event;

    // The instant of an event stamped `time` by the server: the last event's instant plus the
    // server's time between them, never later than now. A press and its release read late, after the
    // thread was busy, keep their true distance.
    std::chrono::steady_clock::time_point instant(::Time time) {
        auto now = std::chrono::steady_clock::now();
        auto when = now;
        if (last_event) {
            // The server's clock is 32 bits of milliseconds and wraps: the difference is taken in 32 bits.
            auto since = static_cast<std::uint32_t>(time - last_event->second);
            if (since < (1u << 31)) when = std::min(now, last_event->first + std::chrono::milliseconds(since));
        }
        last_event = {when, time};
        return when;
    }
    bool filter_installed = false;

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<State*>(data);
        auto* event = static_cast<XEvent*>(native);
        if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
        for (const auto& grab : self->grabs) {
            if (event->xkey.keycode != grab.keycode) continue;
            // A release arrives after its modifiers were let go: it is matched by key alone.
            bool same_modifiers = (event->xkey.state & ~self->ignored & 0xff) == grab.modifiers;
            if (event->type == KeyPress && !same_modifiers) continue;
            // A key held down repeats as further presses (GDK asks the server for detectable
            // auto-repeat, so no releases come between them): only the first press is one.
            if (event->type == KeyPress) {
                if (!self->held_keys.insert(grab.keycode).second) return GDK_FILTER_REMOVE;
            } else {
                self->held_keys.erase(grab.keycode);
            }
            self->on_event(grab.accelerator, self->instant(event->xkey.time));
            return GDK_FILTER_REMOVE;
        }
        return GDK_FILTER_CONTINUE;
    }
};

X11ShortcutGrabs::X11ShortcutGrabs(ShortcutEvent on_event) : state_(std::make_unique<State>()) {
    state_->on_event = std::move(on_event);
}

Result<void> X11ShortcutGrabs::grab(const Accelerator& accelerator) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) return error("system-wide shortcuts need an X11 display");
    State& state = *state_;
    if (!state.display) {
        state.display = GDK_DISPLAY_XDISPLAY(gdk_display);
        state.root = DefaultRootWindow(state.display);
        state.ignored = LockMask | num_lock_mask(state.display);
    }
    std::string name = keysym_name_for(accelerator.key);
    KeySym keysym = name.empty() ? NoSymbol : XStringToKeysym(name.c_str());
    KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(state.display, keysym);
    if (keycode == 0) return error("the key " + accelerator.key + " is not on this keyboard");
    unsigned int modifiers = x_modifiers(accelerator.modifiers);
    unsigned int num_lock = state.ignored & ~LockMask;
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned int extra : {0u, static_cast<unsigned int>(LockMask), num_lock, num_lock | LockMask}) {
        XGrabKey(state.display, keycode, modifiers | extra, state.root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(state.display, False);
    if (gdk_x11_display_error_trap_pop(gdk_display) != 0) {
        gdk_x11_display_error_trap_push(gdk_display);
        for (unsigned int extra : {0u, static_cast<unsigned int>(LockMask), num_lock, num_lock | LockMask}) {
            XUngrabKey(state.display, keycode, modifiers | extra, state.root);
        }
        gdk_x11_display_error_trap_pop_ignored(gdk_display);
        return error("another program holds this key combination");
    }
    state.grabs.push_back({accelerator, keycode, modifiers});
    if (!state.filter_installed) {
        gdk_window_add_filter(nullptr, State::filter, &state);
        state.filter_installed = true;
    }
    return {};
}

X11ShortcutGrabs::~X11ShortcutGrabs() {
    State& state = *state_;
    if (state.filter_installed) gdk_window_remove_filter(nullptr, State::filter, &state);
    if (!state.display) return;
    GdkDisplay* gdk_display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_display);
    for (const auto& grab : state.grabs) {
        for (unsigned int extra : {0u, static_cast<unsigned int>(LockMask),
                                   state.ignored & ~static_cast<unsigned int>(LockMask), state.ignored}) {
            XUngrabKey(state.display, grab.keycode, grab.modifiers | extra, state.root);
        }
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

}  // namespace veld::gtk
