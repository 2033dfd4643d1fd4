// The running instance's side of later launches: it reads each hand-over on the main loop and
// passes it to the program. Only this user's processes are heard, a message has a size limit,
// only a few are read at once, and what cannot be read as a launch is ignored.
#include "single_instance.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>

#include "backend.hpp"
#include "detail/guard.hpp"
#include "detail/launch_message.hpp"
#include "glib/handles.hpp"
#include "veld/log.hpp"
#include "veld/services.hpp"

namespace veld {
namespace {

constexpr int kMaxReadsAtOnce = 8;
// A sender that neither writes nor closes gives up its place after this long.
constexpr guint kReadTimeoutSeconds = 5;

}  // namespace

// The listening side. It belongs to the service, which belongs to the application: it holds the
// application only weakly. A read still under way when it goes finds it gone.
struct SingleInstanceService::Platform : std::enable_shared_from_this<Platform> {
    WeakApp app;
    SecondLaunch on_second_launch;
    std::shared_ptr<HeldInstance> held;
    glib::Ref<GSocketService> listener;
    glib::SignalConnection incoming;
    int reads_under_way = 0;

    Platform(WeakApp owner, SecondLaunch handler, std::shared_ptr<HeldInstance> hold)
        : app(std::move(owner)), on_second_launch(std::move(handler)), held(std::move(hold)) {}

    ~Platform() {
        incoming.disconnect();
        if (listener) g_socket_service_stop(listener.get());
    }

    struct Reading {
        std::weak_ptr<Platform> platform;
        glib::Ref<GSocketConnection> connection;
        // One byte more than a launch may have: a full buffer is a message too long.
        std::string buffer = std::string(detail::kMaxLaunchMessage + 1, '\0');
    };

    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
        auto* self = static_cast<Platform*>(data);
        GSocket* socket = g_socket_connection_get_socket(connection);
        if (!gtk::peer_is_this_user(g_socket_get_fd(socket)) || self->reads_under_way >= kMaxReadsAtOnce) {
            g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
            return TRUE;
        }
        ++self->reads_under_way;
        g_socket_set_timeout(socket, kReadTimeoutSeconds);
        auto* reading = new Reading{self->weak_from_this(), glib::Ref<GSocketConnection>::borrow(connection)};
        GInputStream* input = g_io_stream_get_input_stream(G_IO_STREAM(connection));
        g_input_stream_read_all_async(input, reading->buffer.data(), reading->buffer.size(), G_PRIORITY_DEFAULT,
                                      nullptr, on_read, reading);
        return TRUE;
    }

    static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
        gsize size = 0;
        bool ok = g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &size, nullptr);
        // Closing tells the sender its launch arrived.
        g_io_stream_close(G_IO_STREAM(reading->connection.get()), nullptr, nullptr);
        auto platform = reading->platform.lock();
        if (!platform) return;
        --platform->reads_under_way;
        if (!ok || size > detail::kMaxLaunchMessage) return;
        auto launch = detail::read_launch_message(std::string_view(reading->buffer).substr(0, size));
        if (!launch || !platform->on_second_launch) return;
        auto app = platform->app.lock();
        if (!app) return;
        // The window the handler brings forward presents itself with the launcher's token.
        std::static_pointer_cast<gtk::GtkAppImpl>(app->impl())->set_activation_token(launch->activation_token);
        (void)detail::guarded("The second-launch handler", [&] {
            platform->on_second_launch(*app, std::move(launch->args), std::move(launch->cwd));
        });
    }
};

SingleInstanceService::SingleInstanceService(SecondLaunch on_second_launch, std::shared_ptr<HeldInstance> held)
    : on_second_launch_(std::move(on_second_launch)), held_(std::move(held)) {}

SingleInstanceService::~SingleInstanceService() = default;

Result<void> SingleInstanceService::setup(const App& app) {
    std::shared_ptr<HeldInstance> held = std::move(held_);
    if (!held) {
        auto claimed = claim_single_instance(app.identity().identifier);
        if (!claimed) return error(claimed.error());
        if (!*claimed) std::exit(0);
        held = std::move(*claimed);
    }
    platform_ = std::make_shared<Platform>(app.weak(), on_second_launch_, held);
    glib::ErrorSlot failure;
    auto socket = glib::Ref<GSocket>::adopt(g_socket_new_from_fd(held->listen_fd, failure.out()));
    if (!socket) return error("cannot listen for later launches: " + failure.message());
    held->listen_fd = -1;  // the socket owns it now
    platform_->listener = glib::Ref<GSocketService>::adopt(g_socket_service_new());
    if (!g_socket_listener_add_socket(G_SOCKET_LISTENER(platform_->listener.get()), socket.get(), nullptr,
                                      failure.out())) {
        return error("cannot listen for later launches: " + failure.message());
    }
    platform_->incoming = glib::connect(platform_->listener.get(), "incoming", Platform::on_incoming, platform_.get());
    g_socket_service_start(platform_->listener.get());
    return {};
}

}  // namespace veld
