// The global-shortcut service: RegisterHotKey on a message-only window of its own. The system tells
// only of the press (WM_HOTKEY, without repeats while the keys are held); the release is found by
// watching the key until it is up, so the handler hears both, as on the other systems.
#include "veld/global_shortcut.hpp"

#include <map>

#include "backend.hpp"
#include "detail/platform.hpp"
#include "shell_integration.hpp"
#include "shortcut_keys.hpp"

namespace veld {
namespace {

constexpr const wchar_t* kWindowClass = L"VeldHotKeys";
// How often a held key is looked at until it is released.
constexpr UINT kReleasePollMs = 20;

std::chrono::steady_clock::time_point message_instant() {
    // The message's time is the tick count when it was posted; the steady clock is told how long ago.
    DWORD age = GetTickCount() - static_cast<DWORD>(GetMessageTime());
    return std::chrono::steady_clock::now() - std::chrono::milliseconds(age);
}

}  // namespace

struct GlobalShortcutService::Platform {
    struct Taken {
        Accelerator accelerator;
        UINT key = 0;
        bool held = false;
    };

    WeakApp app;
    Handler handler;
    HWND window = nullptr;
    std::map<int, Taken> taken;  // by hot-key id
    int next_id = 1;

    Platform(WeakApp owner, Handler on_shortcut) : app(std::move(owner)), handler(std::move(on_shortcut)) {}
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    ~Platform() { release_all(); }

    void release_all() {
        if (!window) return;
        for (const auto& [id, each] : taken) {
            UnregisterHotKey(window, id);
            KillTimer(window, static_cast<UINT_PTR>(id));
        }
        taken.clear();
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(std::exchange(window, nullptr));
    }

    Result<void> make_window() {
        window = win32::make_hidden_window(kWindowClass, procedure, HWND_MESSAGE, 0, this);
        if (!window) return error("the hot keys' window cannot be made");
        return {};
    }

    void fire(const Accelerator& accelerator, std::chrono::steady_clock::time_point when) const {
        if (auto running = app.lock(); running && handler) {
            (void)detail::guarded("The shortcut handler", [&] { handler(*running, accelerator, when); });
        }
    }

    // User-interface thread.
    Result<void> take(const Accelerator& accelerator) {
        if (!window) return error("the service is not set up");
        UINT key = win32::virtual_key_for(accelerator.key);
        if (!key) return error("the key " + accelerator.key + " has no key code on this system");
        UINT modifiers = MOD_NOREPEAT;
        if (accelerator.modifiers & kModifierAlt) modifiers |= MOD_ALT;
        if (accelerator.modifiers & kModifierControl) modifiers |= MOD_CONTROL;
        if (accelerator.modifiers & kModifierShift) modifiers |= MOD_SHIFT;
        if (accelerator.modifiers & kModifierSuper) modifiers |= MOD_WIN;
        int id = next_id;
        if (!RegisterHotKey(window, id, modifiers, key)) {
            DWORD code = GetLastError();
            return error("the key combination is taken by another program or by the system (" +
                         platform::system_error_text(code) + ")");
        }
        ++next_id;
        taken[id] = Taken{accelerator, key, false};
        return {};
    }

    void pressed(int id) {
        auto found = taken.find(id);
        if (found == taken.end()) return;
        Accelerator accelerator = found->second.accelerator;
        if (!found->second.held) {
            found->second.held = true;
            SetTimer(window, static_cast<UINT_PTR>(id), kReleasePollMs, nullptr);
        }
        fire(accelerator, message_instant());
    }

    void watch(int id) {
        auto found = taken.find(id);
        if (found == taken.end()) {
            KillTimer(window, static_cast<UINT_PTR>(id));
            return;
        }
        if (GetAsyncKeyState(static_cast<int>(found->second.key)) & 0x8000) return;
        KillTimer(window, static_cast<UINT_PTR>(id));
        found->second.held = false;
        Accelerator accelerator = found->second.accelerator;
        fire(accelerator, std::chrono::steady_clock::now());
    }

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<Platform*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && message == WM_HOTKEY) {
            (void)detail::guarded("A hot key", [&] { self->pressed(static_cast<int>(wparam)); });
            return 0;
        }
        if (self && message == WM_TIMER) {
            (void)detail::guarded("A hot key's release", [&] { self->watch(static_cast<int>(wparam)); });
            return 0;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
};

GlobalShortcutService::GlobalShortcutService(Handler handler) : handler_(std::move(handler)) {}

GlobalShortcutService::~GlobalShortcutService() = default;

Result<void> GlobalShortcutService::setup(const App& app) {
    auto& platform = static_cast<win32::Win32AppImpl&>(*app.impl());
    VELD_ASSERT_UI(platform);
    auto made = std::make_shared<Platform>(app.weak(), handler_);
    if (auto window = made->make_window(); !window) return window;
    platform_ = made;
    // The keys go back to the system when the run ends, not when the last reference does.
    platform.at_run_end([weak = std::weak_ptr<Platform>(platform_)] {
        if (auto taken = weak.lock()) taken->release_all();
    });
    return {};
}

void GlobalShortcutService::register_shortcut(const Accelerator& accelerator, std::function<void(Result<void>)> done) {
    auto answer = [done = std::move(done)](Result<void> outcome) {
        if (done) (void)detail::guarded("The shortcut registration handler", [&] { done(std::move(outcome)); });
    };
    auto app = platform_ ? platform_->app.lock() : std::nullopt;
    if (!app) return answer(error(platform_ ? "the application has ended" : "the service is not set up"));
    // The keys belong to the thread whose window takes them: the user-interface thread.
    app->impl()->run_on_ui(
        [platform = platform_, accelerator, answer = std::move(answer)] { answer(platform->take(accelerator)); });
}

}  // namespace veld
