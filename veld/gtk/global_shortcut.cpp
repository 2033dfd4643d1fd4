// Global shortcuts on X11: a key grab on the root window for the modifier set and its NumLock and
// CapsLock variants. A grab another program holds fails with BadAccess, which is caught here
// instead of ending the process.
#include "veld/global_shortcut.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <map>
#include <set>
#include <vector>

#include "backend.hpp"
#include "detail/guard.hpp"

namespace veld {

namespace {

const std::map<std::string, const char*>& keysym_names() {
    // clang-format off
    static const std::map<std::string, const char*> names = {
        {"Backquote", "grave"},       {"Backslash", "backslash"},   {"BracketLeft", "bracketleft"},
        {"BracketRight", "bracketright"}, {"Comma", "comma"},       {"Equal", "equal"},
        {"Minus", "minus"},           {"Period", "period"},         {"Quote", "apostrophe"},
        {"Semicolon", "semicolon"},   {"Slash", "slash"},           {"Pause", "Pause"},
        {"Backspace", "BackSpace"},   {"CapsLock", "Caps_Lock"},    {"Enter", "Return"},
        {"Space", "space"},           {"Tab", "Tab"},               {"Delete", "Delete"},
        {"End", "End"},               {"Home", "Home"},             {"Insert", "Insert"},
        {"PageDown", "Next"},         {"PageUp", "Prior"},          {"PrintScreen", "Print"},
        {"ScrollLock", "Scroll_Lock"}, {"NumLock", "Num_Lock"},     {"Escape", "Escape"},
        {"ArrowDown", "Down"},        {"ArrowLeft", "Left"},        {"ArrowRight", "Right"},
        {"ArrowUp", "Up"},            {"NumpadAdd", "KP_Add"},      {"NumpadDecimal", "KP_Decimal"},
        {"NumpadDivide", "KP_Divide"}, {"NumpadEnter", "KP_Enter"}, {"NumpadEqual", "KP_Equal"},
        {"NumpadMultiply", "KP_Multiply"}, {"NumpadSubtract", "KP_Subtract"},
        {"AudioVolumeDown", "XF86AudioLowerVolume"}, {"AudioVolumeUp", "XF86AudioRaiseVolume"},
        {"AudioVolumeMute", "XF86AudioMute"}, {"MediaPlay", "XF86AudioPlay"}, {"MediaPause", "XF86AudioPause"},
        {"MediaPlayPause", "XF86AudioPlay"}, {"MediaStop", "XF86AudioStop"}, {"MediaTrackNext", "XF86AudioNext"},
        {"MediaTrackPrevious", "XF86AudioPrev"},
    };
    // clang-format on
    return names;
}

std::string keysym_name_for(const std::string& code) {
    if (code.starts_with("Key")) return std::string(1, static_cast<char>(code[3] - 'A' + 'a'));
    if (code.starts_with("Digit")) return code.substr(5);
    if (code.starts_with("Numpad") && code.size() == 7) return "KP_" + code.substr(6);
    if (code.size() >= 2 && code[0] == 'F' && code[1] >= '1' && code[1] <= '9') return code;
    auto it = keysym_names().find(code);
    return it == keysym_names().end() ? std::string() : std::string(it->second);
}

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

// The key grabs. They belong to the service, which belongs to the application: the application is
// held only weakly.
struct GlobalShortcutService::Platform {
    struct Grab {
        Accelerator accelerator;
        KeyCode keycode;
        unsigned int modifiers;
    };
    WeakApp app;
    Handler handler;
    Display* display = nullptr;
    ::Window root = 0;
    unsigned int ignored = LockMask;  // CapsLock and NumLock do not change a shortcut
    std::vector<Grab> grabs;
    std::set<unsigned int> held_keys;  // keycodes pressed and not yet released
    bool filter_installed = false;

    Platform(WeakApp owner, Handler on_shortcut) : app(std::move(owner)), handler(std::move(on_shortcut)) {}

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<Platform*>(data);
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
            if (auto app = self->app.lock(); app && self->handler) {
                (void)detail::guarded("The shortcut handler", [&] { self->handler(*app, grab.accelerator); });
            }
            return GDK_FILTER_REMOVE;
        }
        return GDK_FILTER_CONTINUE;
    }

    // User-interface thread.
    Result<void> grab(const Accelerator& accelerator) {
        GdkDisplay* gdk_display = gdk_display_get_default();
        if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) {
            return error("system-wide shortcuts need an X11 display");
        }
        if (!display) {
            display = GDK_DISPLAY_XDISPLAY(gdk_display);
            root = DefaultRootWindow(display);
            ignored = LockMask | num_lock_mask(display);
        }
        std::string name = keysym_name_for(accelerator.key);
        KeySym keysym = name.empty() ? NoSymbol : XStringToKeysym(name.c_str());
        KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
        if (keycode == 0) return error("the key " + accelerator.key + " is not on this keyboard");
        unsigned int modifiers = x_modifiers(accelerator.modifiers);
        unsigned int num_lock = ignored & ~LockMask;
        gdk_x11_display_error_trap_push(gdk_display);
        for (unsigned int extra : {0u, static_cast<unsigned int>(LockMask), num_lock, num_lock | LockMask}) {
            XGrabKey(display, keycode, modifiers | extra, root, False, GrabModeAsync, GrabModeAsync);
        }
        XSync(display, False);
        if (gdk_x11_display_error_trap_pop(gdk_display) != 0) {
            gdk_x11_display_error_trap_push(gdk_display);
            for (unsigned int extra : {0u, static_cast<unsigned int>(LockMask), num_lock, num_lock | LockMask}) {
                XUngrabKey(display, keycode, modifiers | extra, root);
            }
            gdk_x11_display_error_trap_pop_ignored(gdk_display);
            return error("another program holds this key combination");
        }
        grabs.push_back({accelerator, keycode, modifiers});
        if (!filter_installed) {
            gdk_window_add_filter(nullptr, filter, this);
            filter_installed = true;
        }
        return {};
    }

    ~Platform() {
        if (filter_installed) gdk_window_remove_filter(nullptr, filter, this);
        if (!display) return;
        GdkDisplay* gdk_display = gdk_display_get_default();
        gdk_x11_display_error_trap_push(gdk_display);
        for (const auto& grab : grabs) {
            for (unsigned int extra :
                 {0u, static_cast<unsigned int>(LockMask), ignored & ~static_cast<unsigned int>(LockMask), ignored}) {
                XUngrabKey(display, grab.keycode, grab.modifiers | extra, root);
            }
        }
        gdk_x11_display_error_trap_pop_ignored(gdk_display);
    }
};

GlobalShortcutService::GlobalShortcutService(Handler handler) : handler_(std::move(handler)) {}

GlobalShortcutService::~GlobalShortcutService() = default;

Result<void> GlobalShortcutService::setup(const App& app) {
    platform_ = std::make_shared<Platform>(app.weak(), handler_);
    return {};
}

Result<void> GlobalShortcutService::register_shortcut(const Accelerator& accelerator) {
    if (!platform_) return error("the service is not set up");
    auto app = platform_->app.lock();
    if (!app) return error("the application has ended");
    return detail::call_on_ui<void>(*app->impl(),
                                    [platform = platform_, accelerator] { return platform->grab(accelerator); });
}

}  // namespace veld
