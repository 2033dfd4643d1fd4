// One running instance per application: a lock file decides who runs, a Unix socket beside it
// carries later launches to the running one. Both live in the user's private runtime folder. A lock
// dies with its process, so a killed instance never blocks the next start.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "detail/guard.hpp"
#include "glib/handles.hpp"
#include "veld/log.hpp"
#include "veld/services.hpp"

namespace veld {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

std::vector<std::string> own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(file, arg, '\0')) args.push_back(arg);
    return args;
}

std::string current_directory() {
    glib::GCharPtr dir(g_get_current_dir());
    return dir ? dir.get() : "";
}

bool send_launch(const std::string& socket_path, const std::string& message) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    bool sent = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    std::size_t written = 0;
    while (sent && written < message.size()) {
        ssize_t n = write(fd, message.data() + written, message.size() - written);
        if (n <= 0)
            sent = false;
        else
            written += static_cast<std::size_t>(n);
    }
    if (sent) {
        shutdown(fd, SHUT_WR);
        // The running instance closes its end once it has the whole message.
        pollfd wait{fd, POLLIN, 0};
        char byte;
        sent = poll(&wait, 1, 5000) == 1 && read(fd, &byte, 1) >= 0;
    }
    close(fd);
    return sent;
}

}  // namespace

// The listening side. It belongs to the service, which belongs to the application: it holds the
// application only weakly. A read still under way when it goes finds it gone.
struct SingleInstanceService::Platform : std::enable_shared_from_this<Platform> {
    WeakApp app;
    SecondLaunch on_second_launch;
    int lock_fd = -1;
    std::string socket_path;
    glib::Ref<GSocketService> listener;
    glib::SignalConnection incoming;

    Platform(WeakApp owner, SecondLaunch handler) : app(std::move(owner)), on_second_launch(std::move(handler)) {}

    ~Platform() {
        incoming.disconnect();
        if (listener) g_socket_service_stop(listener.get());
        if (lock_fd >= 0) {
            unlink(socket_path.c_str());
            close(lock_fd);
        }
    }

    struct Reading {
        std::weak_ptr<Platform> platform;
        glib::Ref<GSocketConnection> connection;
        std::string buffer = std::string(kMaxMessage, '\0');
    };

    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
        auto* self = static_cast<Platform*>(data);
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
        g_io_stream_close(G_IO_STREAM(reading->connection.get()), nullptr, nullptr);
        if (!ok) return;
        Json message = Json::parse(reading->buffer.substr(0, size), nullptr, false);
        std::vector<std::string> args;
        std::string cwd;
        if (message.is_object()) {
            if (auto it = message.find("args"); it != message.end() && it->is_array()) {
                for (const auto& arg : *it) {
                    if (arg.is_string()) args.push_back(arg.get<std::string>());
                }
            }
            if (auto it = message.find("cwd"); it != message.end() && it->is_string()) cwd = it->get<std::string>();
        }
        auto platform = reading->platform.lock();
        if (!platform || !platform->on_second_launch) return;
        auto app = platform->app.lock();
        if (!app) return;
        (void)detail::guarded("The second-launch handler",
                              [&] { platform->on_second_launch(*app, std::move(args), std::move(cwd)); });
    }
};

SingleInstanceService::SingleInstanceService(SecondLaunch on_second_launch)
    : on_second_launch_(std::move(on_second_launch)) {}

SingleInstanceService::~SingleInstanceService() = default;

Result<void> SingleInstanceService::setup(const App& app) {
    std::string folder = g_get_user_runtime_dir();
    g_mkdir_with_parents(folder.c_str(), 0700);
    std::string base = folder + "/veld-" + app.identity().identifier;
    std::string lock_path = base + ".lock";
    std::string socket_path = base + ".sock";
    if (socket_path.size() >= sizeof(sockaddr_un::sun_path)) return error("the runtime folder's path is too long");

    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return error("cannot open " + lock_path + ": " + std::strerror(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        Json message{{"args", own_arguments()}, {"cwd", current_directory()}};
        // The running instance may still be starting: give it a moment to listen.
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (send_launch(socket_path, message.dump())) std::exit(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        veld::log("The running instance of " + app.identity().identifier + " did not answer; this launch ends.");
        std::exit(0);
    }

    platform_ = std::make_shared<Platform>(app.weak(), on_second_launch_);
    platform_->lock_fd = fd;
    platform_->socket_path = socket_path;
    unlink(socket_path.c_str());
    platform_->listener = glib::Ref<GSocketService>::adopt(g_socket_service_new());
    auto address = glib::Ref<GSocketAddress>::adopt(g_unix_socket_address_new(socket_path.c_str()));
    glib::ErrorSlot failure;
    mode_t previous = umask(0077);
    bool listening =
        g_socket_listener_add_address(G_SOCKET_LISTENER(platform_->listener.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, failure.out());
    umask(previous);
    if (!listening) return error("cannot listen for later launches: " + failure.message());
    platform_->incoming = glib::connect(platform_->listener.get(), "incoming", Platform::on_incoming, platform_.get());
    g_socket_service_start(platform_->listener.get());
    return {};
}

}  // namespace veld
