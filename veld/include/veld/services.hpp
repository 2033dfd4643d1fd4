#pragma once
// The shell's own services. Each is installed by the program in the order it chooses.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "veld/app.hpp"
#include "veld/image.hpp"
#include "veld/single_instance.hpp"

namespace veld {

// Which aspects of a window the window-state service keeps.
enum StateFlags : std::uint32_t {
    kStateSize = 1,
    kStatePosition = 2,
    kStateMaximized = 4,
    kStateVisible = 8,
    kStateDecorations = 16,
    kStateFullscreen = 32,
};

// Remembers window geometry in ".window-state.json" in the per-application configuration folder:
// restored when a window with the same label is created, saved on request.
class WindowStateService : public Service {
public:
    explicit WindowStateService(std::uint32_t flags) : flags_(flags) {}
    std::string_view name() const override { return "window-state"; }
    void window_created(const Window& window) override;
    // Records every window's state with these aspects.
    Result<void> save(const App& app, std::uint32_t flags);

private:
    std::uint32_t flags_;
};

// Services the program installs without calling them itself.
class OAuthService : public Service {
public:
    std::string_view name() const override { return "oauth"; }
};

class HttpService : public Service {
public:
    std::string_view name() const override { return "http"; }
};

// Opens addresses with the system's default handler ("plugin:shell|open").
class ShellService : public Service {
public:
    std::string_view name() const override { return "shell"; }
    std::vector<InitScript> init_scripts() const override;
    bool handle_command(std::string_view command, Invoke& call) override;
    // The same for the program's own use: the address goes to the system's handler off the
    // user-interface thread, under the command's checks; a refusal or a failure is logged. Any thread.
    static void open(const App& app, const std::string& address);
};

// A button of a notification, where the desktop shows them: `run` on the user-interface thread when
// the user chooses it.
struct NotificationAction {
    std::string id;
    std::string label;
    std::function<void()> run;
};

// What one desktop notification shows.
struct NotificationContent {
    std::string title;
    std::string body;
    std::string icon;            // an address or a path, passed on as it is
    std::optional<Image> image;  // the icon's picture, when the program fetched it
    // None: silent. "Default": the desktop's usual notification sound.
    std::optional<std::string> sound_name;
    std::vector<NotificationAction> actions;
};

// Desktop notifications. Each is raised for an owner (a window label) under an id of the owner's;
// a later one with the same owner and id takes the place of the earlier one.
class NotificationService : public Service {
public:
    NotificationService();
    ~NotificationService() override;
    std::string_view name() const override { return "notification"; }
    Result<void> setup(const App& app) override;
    void exiting(const App& app) override;

    // Answers whether the desktop reports clicks on the notification (true: `on_click` runs on the
    // user-interface thread each time the user activates it), or the desktop's error text.
    using Shown = std::function<void(Result<bool> clicks_reported)>;
    // User-interface thread only; `done` is called there, possibly later.
    void show(std::string owner, std::string id, NotificationContent content, std::function<void()> on_click,
              Shown done);
    // Takes the notification off the desktop if it is (or is about to be) shown. User-interface
    // thread only.
    void withdraw(const std::string& owner, const std::string& id);

    struct State;

private:
    std::shared_ptr<State> state_;
};

class OpenerService : public Service {
public:
    explicit OpenerService(bool handle_link_clicks) : handle_link_clicks_(handle_link_clicks) {}
    std::string_view name() const override { return "opener"; }
    std::vector<InitScript> init_scripts() const override;

private:
    bool handle_link_clicks_;
};

// One running instance: later launches hand their arguments to it and end.
class SingleInstanceService : public Service {
public:
    using SecondLaunch = std::function<void(const App&, std::vector<std::string> args, std::string cwd)>;
    // `held`: the instance claimed early (claim_single_instance); without it the service claims
    // it in its setup, and a later launch is handed over there and ends the process.
    explicit SingleInstanceService(SecondLaunch on_second_launch, std::shared_ptr<HeldInstance> held = nullptr);
    ~SingleInstanceService() override;
    std::string_view name() const override { return "single-instance"; }
    Result<void> setup(const App& app) override;

    struct Platform;

private:
    SecondLaunch on_second_launch_;
    std::shared_ptr<HeldInstance> held_;
    std::shared_ptr<Platform> platform_;
};

}  // namespace veld
