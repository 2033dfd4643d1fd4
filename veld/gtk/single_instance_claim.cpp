// Claiming the running instance and handing a later launch over to it. This runs before the
// display and the engine are set up, in the program's launcher, which links neither GTK nor GLib:
// so plain sockets and the C library only. Every step of the hand-over is bounded: the launch is
// either delivered once or given up within the time limit.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "detail/launch_message.hpp"
#include "detail/platform.hpp"
#include "single_instance.hpp"
#include "veld/log.hpp"

namespace veld {

HeldInstance::~HeldInstance() {
    if (listen_fd >= 0) close(listen_fd);
    if (lock_fd >= 0) {
        unlink(socket_path.c_str());
        close(lock_fd);
    }
}

namespace gtk {

bool peer_is_this_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return false;
    return peer.uid == geteuid();
}

}  // namespace gtk

namespace {

using Clock = std::chrono::steady_clock;

// The whole hand-over, from the first attempt to the running instance's answer.
constexpr auto kHandOverLimit = std::chrono::milliseconds(4000);
constexpr auto kRetryPause = std::chrono::milliseconds(10);
constexpr int kListenQueue = 16;

std::vector<std::string> own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(file, arg, '\0')) args.push_back(arg);
    return args;
}

std::string current_directory() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return "";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string environment_folder(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : "";
}

// Where the lock and the socket live: the user's runtime folder, or where there is none the cache
// folder, as the desktop's other programs fall back (so every version of the program agrees).
std::string runtime_folder() {
    if (auto runtime = environment_folder("XDG_RUNTIME_DIR"); !runtime.empty()) return runtime;
    if (auto cache = environment_folder("XDG_CACHE_HOME"); !cache.empty()) return cache;
    auto home = platform::home_folder();
    return home ? (*home / ".cache").string() : "/tmp";
}

// Each missing folder of `path` made for this user alone.
void make_folders(const std::string& path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        mkdir(path.substr(0, at).c_str(), 0700);
    }
    mkdir(path.c_str(), 0700);
}

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

sockaddr_un socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Starts listening at once: later launches queue up while the display and the engine are set up.
Result<void> listen_for_launches(HeldInstance& held) {
    unlink(held.socket_path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return error(std::string("cannot make a socket: ") + std::strerror(errno));
    sockaddr_un address = socket_address(held.socket_path);
    mode_t previous = umask(0077);
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    umask(previous);
    if (!bound || listen(fd, kListenQueue) != 0) {
        std::string reason = std::strerror(errno);
        close(fd);
        return error("cannot listen for later launches: " + reason);
    }
    held.listen_fd = fd;
    return {};
}

enum class Connected { Yes, NotYet, Never };

// Non-blocking: a full queue or an instance not yet listening is "not yet", never a wait.
Connected try_connect(int fd, const std::string& socket_path) {
    sockaddr_un address = socket_address(socket_path);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return Connected::Yes;
    if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN || errno == EINTR) return Connected::NotYet;
    return Connected::Never;
}

// Writes the whole launch and waits for the running instance to close its end, which it does once
// it has read it. Nothing here is repeated: a launch is sent at most once.
bool deliver(int fd, const std::string& message, Clock::time_point deadline) {
    std::size_t written = 0;
    while (written < message.size()) {
        ssize_t n = send(fd, message.data() + written, message.size() - written, MSG_NOSIGNAL);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd ready{fd, POLLOUT, 0};
            if (poll(&ready, 1, remaining_ms(deadline)) <= 0) return false;
            continue;
        }
        return false;
    }
    shutdown(fd, SHUT_WR);
    char byte;
    while (true) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, remaining_ms(deadline)) <= 0) return false;
        ssize_t n = read(fd, &byte, 1);
        if (n == 0) return true;
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    }
}

// The launcher's activation token lets the running instance's window come to the front.
std::string activation_token() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        if (const char* token = std::getenv(name); token && *token) return token;
    }
    return "";
}

std::string launch_message() {
    return detail::encode_launch_message({own_arguments(), current_directory(), activation_token()});
}

}  // namespace

Result<std::shared_ptr<HeldInstance>> claim_single_instance(const std::string& identifier) {
    std::string folder = runtime_folder();
    make_folders(folder);
    std::string base = folder + "/veld-" + identifier;
    auto held = std::make_shared<HeldInstance>();
    held->socket_path = base + ".sock";
    if (held->socket_path.size() >= sizeof(sockaddr_un::sun_path)) {
        return error("the runtime folder's path is too long");
    }
    std::string lock_path = base + ".lock";
    int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return error("cannot open " + lock_path + ": " + std::strerror(errno));

    const auto deadline = Clock::now() + kHandOverLimit;
    std::string message;
    bool delivered = false;
    while (true) {
        // Whoever holds the lock runs; the lock is asked again while waiting, so a launch racing
        // with the running instance's exit starts in its place.
        if (flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
            held->lock_fd = lock_fd;
            if (auto listening = listen_for_launches(*held); !listening) return error(listening.error());
            return held;
        }
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        Connected connected = try_connect(fd, held->socket_path);
        if (connected == Connected::Yes) {
            if (message.empty()) message = launch_message();
            delivered = deliver(fd, message, deadline);
            close(fd);
            break;
        }
        close(fd);
        if (connected == Connected::Never || Clock::now() + kRetryPause >= deadline) break;
        std::this_thread::sleep_for(kRetryPause);
    }
    close(lock_fd);
    if (!delivered) veld::log("The running instance of " + identifier + " did not answer; this launch ends.");
    return std::shared_ptr<HeldInstance>();
}

}  // namespace veld
