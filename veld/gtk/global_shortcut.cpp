// The global-shortcut service: X11 sessions grab the key; other sessions (Wayland) ask the desktop
// portal, which answers later. Either way the handler hears each press and release.
#include "veld/global_shortcut.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "backend.hpp"
#include "detail/guard.hpp"
#include "global_shortcut_parts.hpp"

namespace veld {

// The grabs or the portal's sessions. They belong to the service, which belongs to the application:
// the application is held only weakly.
struct GlobalShortcutService::Platform {
    WeakApp app;
    Handler handler;
    std::unique_ptr<gtk::X11ShortcutGrabs> grabs;
    std::shared_ptr<gtk::PortalShortcuts> portal;

    Platform(WeakApp owner, Handler on_shortcut) : app(std::move(owner)), handler(std::move(on_shortcut)) {}

    void fire(const Accelerator& accelerator, std::chrono::steady_clock::time_point when) const {
        if (auto running = app.lock(); running && handler) {
            (void)detail::guarded("The shortcut handler", [&] { handler(*running, accelerator, when); });
        }
    }

    // User-interface thread.
    void take(const Accelerator& accelerator, std::function<void(Result<void>)> done) {
        GdkDisplay* display = gdk_display_get_default();
        if (display && GDK_IS_X11_DISPLAY(display)) {
            if (!grabs)
                grabs = std::make_unique<gtk::X11ShortcutGrabs>(
                    [this](const Accelerator& a, std::chrono::steady_clock::time_point when) { fire(a, when); });
            done(grabs->grab(accelerator));
            return;
        }
        if (!portal)
            portal = std::make_shared<gtk::PortalShortcuts>(
                [this](const Accelerator& a, std::chrono::steady_clock::time_point when) { fire(a, when); });
        portal->bind(accelerator, std::move(done));
    }
};

GlobalShortcutService::GlobalShortcutService(Handler handler) : handler_(std::move(handler)) {}

GlobalShortcutService::~GlobalShortcutService() = default;

Result<void> GlobalShortcutService::setup(const App& app) {
    platform_ = std::make_shared<Platform>(app.weak(), handler_);
    return {};
}

void GlobalShortcutService::register_shortcut(const Accelerator& accelerator, std::function<void(Result<void>)> done) {
    auto report = [done = std::move(done)](Result<void> outcome) {
        if (done) (void)detail::guarded("The shortcut registration handler", [&] { done(std::move(outcome)); });
    };
    if (!platform_) return report(error("the service is not set up"));
    auto app = platform_->app.lock();
    if (!app) return report(error("the application has ended"));
    auto& ui = *app->impl();
    if (ui.on_ui_thread()) return platform_->take(accelerator, std::move(report));
    ui.post([platform = platform_, accelerator, report = std::move(report)]() mutable {
        platform->take(accelerator, std::move(report));
    });
}

}  // namespace veld
