// A real application on the GTK backend, without a window, on an X server of its own: what the
// application owns (its services, its tray icons) must not keep it alive once the program lets go.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "veld/app.hpp"
#include "veld/global_shortcut.hpp"
#include "veld/services.hpp"
#include "veld/tray.hpp"

namespace veld {
namespace {

// An X server for this test process, with a session bus address that fails at once (so that nothing
// starts a bus of its own) and a private runtime folder.
class PrivateDesktop {
public:
    PrivateDesktop() {
        runtime_ = std::filesystem::temp_directory_path() / ("veld-lifetime-" + std::to_string(getpid()));
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        int ready[2];
        if (pipe(ready) != 0) return;
        server_ = fork();
        if (server_ == 0) {
            close(ready[0]);
            // It says which display numbers it tried and found taken.
            freopen("/dev/null", "w", stderr);
            std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        FILE* stream = fdopen(ready[0], "r");
        int display = -1;
        if (std::fscanf(stream, "%d", &display) == 1) display_ = ":" + std::to_string(display);
        std::fclose(stream);
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (runtime_ / "no-bus").string()).c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GTK_A11Y", "none", 1);
    }
    ~PrivateDesktop() {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(runtime_, ignored);
    }
    bool ready() const { return !display_.empty(); }

private:
    std::filesystem::path runtime_;
    pid_t server_ = -1;
    std::string display_;
};

TEST(AppLifetime, ServicesAndTrayIconsDoNotKeepTheApplicationAlive) {
    PrivateDesktop desktop;
    ASSERT_TRUE(desktop.ready()) << "Xvfb did not start";
    // Whether the application ran or not (a setup step failed, say), it goes with the program's last
    // handle. Each application has an identifier of its own: one that stayed would hold the
    // single-instance lock, and the next would hand itself over to it and end the process.
    for (bool run : {false, true}) {
        std::string identifier = run ? "com.veld.lifetime-run" : "com.veld.lifetime-unrun";
        auto identity =
            read_identity(R"({"identifier": ")" + identifier + R"(", "app": {"trayIcon": {"id": "declared"}}})");
        ASSERT_TRUE(identity) << identity.error();
        WeakApp weak;
        {
            Builder builder(Context{*identity, {}, {}, std::nullopt});
            builder.service(std::make_shared<SingleInstanceService>([](const App&, auto, auto) {}));
            builder.service(std::make_shared<NotificationService>());
            auto app = builder.build();
            ASSERT_TRUE(app) << app.error();
            auto shortcuts = std::make_shared<GlobalShortcutService>([](const App&, const Accelerator&) {});
            std::weak_ptr<Service> added_at_run_time = shortcuts;
            ASSERT_TRUE(app->add_service(std::move(shortcuts)));
            ASSERT_TRUE(add_tray(*app, TrayOptions{"extra", std::nullopt, {{"quit", "Quit", true}}, {}, {}}));
            weak = app->weak();
            if (run) {
                app->exit(0);
                EXPECT_EQ(app->run({}), 0);
                // The run takes what the application owned with it, while the program still holds it.
                EXPECT_TRUE(added_at_run_time.expired()) << "a service outlived the run";
                EXPECT_FALSE(remove_tray(*app, "extra")) << "a tray icon outlived the run";
            }
        }
        EXPECT_FALSE(weak.lock()) << (run ? "after its run, " : "without a run, ")
                                  << "something the application owns still holds it";
    }
}

}  // namespace
}  // namespace veld
