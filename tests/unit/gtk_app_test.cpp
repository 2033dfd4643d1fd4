// Real applications on the GTK backend, without windows, on a desktop of the test program's own: an
// X server and a session bus. What an application owns must not keep it alive, and its tray icon
// follows the tray host on the bus.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// The shell's private headers are not on the test's include path.
#include "../../veld/glib/handles.hpp"
#include "veld/app.hpp"
#include "veld/global_shortcut.hpp"
#include "veld/services.hpp"
#include "veld/tray.hpp"

namespace veld {
namespace {

using namespace std::chrono_literals;

// Only this test program's own bus: no service files, so nothing is started on demand.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/></policy>
</busconfig>
)";

// Starts a server that writes one line to a descriptor when it is ready (its number goes where
// `fd_placeholder` is in the arguments) and answers that line. The server ends with this process.
std::string start_and_read(std::vector<std::string> args, const std::string& fd_placeholder) {
    int ready[2];
    if (pipe(ready) != 0) return "";
    pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(ready[0]);
        if (!std::freopen("/dev/null", "w", stderr)) _exit(127);
        std::vector<char*> argv;
        for (auto& arg : args) {
            if (auto at = arg.find(fd_placeholder); at != std::string::npos) {
                arg.replace(at, fd_placeholder.size(), std::to_string(ready[1]));
            }
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(ready[1]);
    FILE* stream = fdopen(ready[0], "r");
    char line[512] = {};
    std::string answer = std::fgets(line, sizeof line, stream) ? line : "";
    std::fclose(stream);
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
}

// One desktop for the whole test program, started when a test first needs it: GTK opens its
// display once per process, and GLib its session bus.
class Desktop {
public:
    static Desktop& get() {
        static Desktop desktop;
        return desktop;
    }
    bool ready() const { return !display_.empty() && !bus_address_.empty(); }
    const std::string& bus_address() const { return bus_address_; }

private:
    Desktop() {
        runtime_ = std::filesystem::temp_directory_path() / ("veld-gtk-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        std::ofstream(runtime_ / "bus.conf") << kBusConfig;
        std::string display =
            start_and_read({"Xvfb", "-displayfd", "FD", "-nolisten", "tcp", "-screen", "0", "640x480x24"}, "FD");
        if (!display.empty()) display_ = ":" + display;
        bus_address_ = start_and_read({"dbus-daemon", "--config-file", (runtime_ / "bus.conf").string(), "--nofork",
                                       "--nopidfile", "--print-address=FD"},
                                      "FD");
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GTK_A11Y", "none", 1);
    }
    ~Desktop() {
        std::error_code ignored;
        std::filesystem::remove_all(runtime_, ignored);
    }

    std::filesystem::path runtime_;
    std::string display_;
    std::string bus_address_;
};

// This thread is the applications' user-interface thread: it runs their event loop until `done`.
bool run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
    }
    return true;
}

void run_loop_for(std::chrono::milliseconds span) {
    run_loop_until([] { return false; }, span);
}

TEST(AppLifetime, ServicesAndTrayIconsDoNotKeepTheApplicationAlive) {
    ASSERT_TRUE(Desktop::get().ready()) << "the test desktop did not start";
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
            auto shortcuts = std::make_shared<GlobalShortcutService>(
                [](const App&, const Accelerator&, std::chrono::steady_clock::time_point) {});
            std::weak_ptr<Service> added_at_run_time = shortcuts;
            ASSERT_TRUE(app->add_service(std::move(shortcuts)));
            ASSERT_TRUE(add_tray(*app, TrayOptions{"extra", std::nullopt, {{"quit", "Quit", true}}, {}, {}, {}}));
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

// --- the tray host ---------------------------------------------------------------------------------

using glib::Handle;
using glib::Ref;
using glib::VariantPtr;

constexpr const char* kWatcherXml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
</interface></node>)";

// Plays a panel's tray host on a connection of its own: owns the watcher's name while it exists and
// records the items that register. Its handlers run on this thread's loop, like the application's.
class TrayHost {
public:
    // Without `as_watcher` it only looks at the bus.
    explicit TrayHost(const std::string& address, bool as_watcher = true) {
        connection_ = Ref<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr));
        if (!connection_ || !as_watcher) return;
        static const Handle<GDBusNodeInfo, g_dbus_node_info_unref> node(
            g_dbus_node_info_new_for_xml(kWatcherXml, nullptr));
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection_.get(), "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        VariantPtr owned = ask_bus("RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), "(u)");
        guint32 reply = 0;
        if (owned) g_variant_get(owned.get(), "(u)", &reply);
        owns_name_ = reply == 1;  // the primary owner
    }
    // Closing the connection gives the name back, as a panel that quits does.
    ~TrayHost() {
        if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }
    bool ready() const { return owns_name_; }
    const std::vector<std::string>& items() const { return items_; }

    // Calls an item and runs the loop until it answers; empty when it answered with an error.
    VariantPtr call(const std::string& item, const char* path, const char* interface, const char* method,
                    GVariant* args) {
        struct Answer {
            bool done = false;
            VariantPtr value;
        } answer;
        g_dbus_connection_call(
            connection_.get(), item.c_str(), path, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* answer = static_cast<Answer*>(data);
                answer->value.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
                answer->done = true;
            },
            &answer);
        run_loop_until([&] { return answer.done; });
        return std::move(answer.value);
    }

    // The bus's own answers come from the bus daemon, not from this thread's loop: they may be waited for.
    VariantPtr ask_bus(const char* method, GVariant* args, const char* reply_type) {
        return VariantPtr(g_dbus_connection_call_sync(
            connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
            G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    }

    bool has_owner(const std::string& name) {
        VariantPtr reply = ask_bus("NameHasOwner", g_variant_new("(s)", name.c_str()), "(b)");
        gboolean owned = FALSE;
        if (reply) g_variant_get(reply.get(), "(b)", &owned);
        return owned;
    }

    // Names on the bus that an item would take.
    std::vector<std::string> item_names() {
        std::vector<std::string> names;
        VariantPtr reply = ask_bus("ListNames", nullptr, "(as)");
        if (!reply) return names;
        VariantPtr all(g_variant_get_child_value(reply.get(), 0));
        for (gsize i = 0; i < g_variant_n_children(all.get()); ++i) {
            VariantPtr name(g_variant_get_child_value(all.get(), i));
            std::string text = g_variant_get_string(name.get(), nullptr);
            if (text.starts_with("org.kde.StatusNotifierItem-")) names.push_back(text);
        }
        return names;
    }

private:
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
        const char* item = nullptr;
        g_variant_get(parameters, "(&s)", &item);
        static_cast<TrayHost*>(data)->items_.emplace_back(item);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    Ref<GDBusConnection> connection_;
    bool owns_name_ = false;
    std::vector<std::string> items_;
};

// The menu labels of an item, as a panel reads them.
std::vector<std::string> menu_labels(TrayHost& host, const std::string& item) {
    std::vector<std::string> labels;
    VariantPtr reply = host.call(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                 g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply) return labels;
    VariantPtr layout(g_variant_get_child_value(reply.get(), 1));
    VariantPtr children(g_variant_get_child_value(layout.get(), 2));
    for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
        VariantPtr boxed(g_variant_get_child_value(children.get(), i));
        VariantPtr child(g_variant_get_variant(boxed.get()));
        VariantPtr properties(g_variant_get_child_value(child.get(), 1));
        const char* label = nullptr;
        if (g_variant_lookup(properties.get(), "label", "&s", &label)) labels.emplace_back(label);
    }
    return labels;
}

TEST(Tray, TheIconAppearsWhenATrayHostComesLaterAndRegistersAgainWhenItRestarts) {
    ASSERT_TRUE(Desktop::get().ready()) << "the test desktop did not start";
    auto identity = read_identity(R"({"identifier": "com.veld.tray-test"})");
    ASSERT_TRUE(identity) << identity.error();
    Builder builder(Context{*identity, {}, {}, std::nullopt});
    auto app = builder.build();
    ASSERT_TRUE(app) << app.error();
    std::vector<std::string> clicked;
    TrayOptions options{"tray",
                        std::nullopt,
                        {{"hide", "Hide", true}, {"quit", "Quit", true}},
                        [&](const App&, const std::string& id) { clicked.push_back(id); },
                        {}};
    ASSERT_EQ(add_tray(*app, std::move(options)), Result<std::string>("tray"));
    // No tray host yet: the icon takes its stand-in form, and nothing of it is on the bus.
    TrayHost bus(Desktop::get().bus_address(), false);
    run_loop_for(300ms);
    EXPECT_TRUE(bus.item_names().empty());

    std::string item;
    {
        TrayHost host(Desktop::get().bus_address());
        ASSERT_TRUE(host.ready());
        ASSERT_TRUE(run_loop_until([&] { return !host.items().empty(); })) << "no item registered with the host";
        item = host.items().front();
        EXPECT_TRUE(host.has_owner(item));
        EXPECT_EQ(menu_labels(host, item), (std::vector<std::string>{"Hide", "Quit"}));
        EXPECT_TRUE(host.call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", 2, "clicked", g_variant_new_string(""), 0u)));
        EXPECT_EQ(clicked, std::vector<std::string>{"quit"});
    }
    {
        TrayHost restarted(Desktop::get().bus_address());
        ASSERT_TRUE(restarted.ready());
        ASSERT_TRUE(run_loop_until([&] { return !restarted.items().empty(); })) << "not registered again";
        EXPECT_EQ(restarted.items().front(), item);

        EXPECT_TRUE(remove_tray(*app, "tray"));
        EXPECT_TRUE(run_loop_until([&] { return !restarted.has_owner(item); })) << "the item kept its bus name";
    }
}

}  // namespace
}  // namespace veld
