// Desktop notifications as the notification area's balloons: Windows shows them as its own
// notifications (toasts) where it has them, and a click on one comes back to the icon's window.
// One balloon is up at a time; a newer one takes the place of the one before.
#include "backend.hpp"
#include "notify_area.hpp"
#include "veld/services.hpp"

namespace veld {

struct NotificationService::State {
    WeakApp app;
};

NotificationService::NotificationService() = default;
NotificationService::~NotificationService() = default;

Result<void> NotificationService::setup(const App& app) {
    state_ = std::make_shared<State>(State{app.weak()});
    return {};
}

// The notification area goes with the run's end (its icons are taken off there).
void NotificationService::exiting(const App&) {}

void NotificationService::show(std::string owner, std::string id, NotificationContent content,
                               std::function<void()> on_click, Shown done) {
    auto app = state_ ? state_->app.lock() : std::nullopt;
    if (!app) {
        done(error("the notification service is not set up"));
        return;
    }
    auto& platform = static_cast<win32::Win32AppImpl&>(*app->impl());
    VELD_ASSERT_UI(platform);
    win32::Balloon balloon{
        std::move(owner),         std::move(id),       std::move(content.title), std::move(content.body),
        std::move(content.image), !content.sound_name, std::move(on_click)};
    auto shown = win32::NotifyArea::of(platform)->show_balloon(std::move(balloon));
    if (!shown) {
        done(error(shown.error()));
        return;
    }
    // The balloon's click comes back (NIN_BALLOONUSERCLICK): the page need not guess it.
    done(true);
}

void NotificationService::withdraw(const std::string& owner, const std::string& id) {
    auto app = state_ ? state_->app.lock() : std::nullopt;
    if (!app) return;
    auto& platform = static_cast<win32::Win32AppImpl&>(*app->impl());
    VELD_ASSERT_UI(platform);
    win32::NotifyArea::of(platform)->withdraw_balloon(owner, id);
}

}  // namespace veld
