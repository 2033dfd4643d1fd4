// The desktop services that this system's build does not offer yet: the tray icon, the global
// shortcut, notifications, the badge and the hand-over of a second launch. Each answers, where the
// program asks, that it is unavailable, and the program goes on as it does on a desktop without it.
#include "backend.hpp"
#include "veld/badge.hpp"
#include "veld/global_shortcut.hpp"
#include "veld/services.hpp"
#include "veld/single_instance.hpp"
#include "veld/tray.hpp"

namespace veld {
namespace {

constexpr const char* kUnavailable = "not available in this build for Windows yet";

}  // namespace

Result<std::string> add_tray(const App&, TrayOptions) { return error(std::string("the tray is ") + kUnavailable); }

bool remove_tray(const App&, std::string_view) { return false; }

Result<void> set_badge_count(const Window&, std::optional<std::int64_t>) {
    return error(std::string("the badge is ") + kUnavailable);
}

struct GlobalShortcutService::Platform {};

GlobalShortcutService::GlobalShortcutService(Handler handler) : handler_(std::move(handler)) {}
GlobalShortcutService::~GlobalShortcutService() = default;
Result<void> GlobalShortcutService::setup(const App&) { return {}; }
void GlobalShortcutService::register_shortcut(const Accelerator&, std::function<void(Result<void>)> done) {
    done(error(std::string("global shortcuts are ") + kUnavailable));
}

struct NotificationService::State {};

NotificationService::NotificationService() = default;
NotificationService::~NotificationService() = default;
Result<void> NotificationService::setup(const App&) { return {}; }
void NotificationService::exiting(const App&) {}
void NotificationService::show(std::string, std::string, NotificationContent, std::function<void()>, Shown done) {
    done(error(std::string("notifications are ") + kUnavailable));
}
void NotificationService::withdraw(const std::string&, const std::string&) {}

struct HeldInstance {};

// Every launch runs on its own until launches are handed over.
Result<std::shared_ptr<HeldInstance>> claim_single_instance(const std::string&) {
    return std::make_shared<HeldInstance>();
}

struct SingleInstanceService::Platform {};

SingleInstanceService::SingleInstanceService(SecondLaunch on_second_launch, std::shared_ptr<HeldInstance> held)
    : on_second_launch_(std::move(on_second_launch)), held_(std::move(held)) {}
SingleInstanceService::~SingleInstanceService() = default;
Result<void> SingleInstanceService::setup(const App&) { return {}; }

}  // namespace veld
