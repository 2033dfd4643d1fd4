// The running instance's side of later launches: a thread waits at the pipe, each launch is read
// on a short-lived thread of its own (at most a few at once, each with a time limit) and handed to
// the program on the user-interface thread. Only this user's processes are heard, a message has a
// size limit, and what cannot be read as a launch is ignored.
// clang-format off
#include "single_instance.hpp"  // first: windows.h before the headers that need its types
// clang-format on

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "backend.hpp"
#include "detail/guard.hpp"
#include "detail/launch_message.hpp"
#include "veld/log.hpp"
#include "veld/services.hpp"

namespace veld {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for `pending` or the stop; false on the stop, a failure or the time limit (the I/O is
// then cancelled).
bool wait_for(HANDLE pipe, OVERLAPPED& pending, BOOL started, HANDLE stop, DWORD limit_ms, DWORD& moved,
              bool* too_long = nullptr) {
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        if (too_long) *too_long = GetLastError() == ERROR_MORE_DATA;
        return false;
    }
    HANDLE events[] = {pending.hEvent, stop};
    if (WaitForMultipleObjects(2, events, FALSE, limit_ms) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &pending);
        GetOverlappedResult(pipe, &pending, &moved, TRUE);
        return false;
    }
    if (GetOverlappedResult(pipe, &pending, &moved, FALSE)) return true;
    if (too_long) *too_long = GetLastError() == ERROR_MORE_DATA;
    return false;
}

}  // namespace

// The listening side. It belongs to the service, which belongs to the application: it holds the
// application only weakly. A read still under way when it goes finds it gone.
struct SingleInstanceService::Platform : std::enable_shared_from_this<Platform> {
    WeakApp app;
    SecondLaunch on_second_launch;
    std::shared_ptr<HeldInstance> held;
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> reads_under_way{0};
    std::thread listener;

    Platform(WeakApp owner, SecondLaunch handler, std::shared_ptr<HeldInstance> hold)
        : app(std::move(owner)), on_second_launch(std::move(handler)), held(std::move(hold)) {}
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    ~Platform() {
        if (listener.joinable()) listener.join();
        if (stop) CloseHandle(stop);
    }

    void end() {
        if (stop) SetEvent(stop);
        if (listener.joinable()) listener.join();
    }

    // The listener thread.
    void listen() {
        HANDLE end_of_pipe = std::exchange(held->pipe, INVALID_HANDLE_VALUE);
        HANDLE connected_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        while (connected_event && end_of_pipe != INVALID_HANDLE_VALUE) {
            ResetEvent(connected_event);
            OVERLAPPED pending{};
            pending.hEvent = connected_event;
            bool connected = ConnectNamedPipe(end_of_pipe, &pending) != FALSE;
            if (!connected) {
                DWORD failed = GetLastError();
                if (failed == ERROR_PIPE_CONNECTED) {
                    connected = true;
                } else if (failed == ERROR_IO_PENDING) {
                    DWORD unused = 0;
                    connected = wait_for(end_of_pipe, pending, FALSE, stop, INFINITE, unused);
                }
            }
            if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) {
                CloseHandle(end_of_pipe);
                break;
            }
            HANDLE next = win32::make_pipe_end(held->pipe_name, held->user, false);
            if (connected)
                accept(end_of_pipe);
            else
                CloseHandle(end_of_pipe);
            end_of_pipe = next;
        }
        if (end_of_pipe != INVALID_HANDLE_VALUE) CloseHandle(end_of_pipe);
        if (connected_event) CloseHandle(connected_event);
    }

    void accept(HANDLE pipe) {
        ULONG client = 0;
        if (reads_under_way >= win32::kMaxReadsAtOnce || !GetNamedPipeClientProcessId(pipe, &client) ||
            !win32::process_is_user(client, held->user)) {
            DisconnectNamedPipe(pipe);
            CloseHandle(pipe);
            return;
        }
        ++reads_under_way;
        std::thread([self = shared_from_this(), pipe] {
            self->read_launch(pipe);
            --self->reads_under_way;
        }).detach();
    }

    // A reader thread.
    void read_launch(HANDLE pipe) {
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!event) {
            CloseHandle(pipe);
            return;
        }
        const DWORD limit =
            static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(win32::kLaunchReadLimit).count());
        // One byte more than a launch may have: a full buffer is a message too long.
        std::string buffer(detail::kMaxLaunchMessage + 1, '\0');
        OVERLAPPED pending{};
        pending.hEvent = event;
        DWORD size = 0;
        bool too_long = false;
        BOOL started = ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &pending);
        bool read = wait_for(pipe, pending, started, stop, limit, size, &too_long);
        if (read && size <= detail::kMaxLaunchMessage) {
            if (auto launch = detail::read_launch_message(std::string_view(buffer).substr(0, size))) {
                hand_over(std::move(*launch));
                // The answer tells the sender its launch arrived; then its end is waited for, so
                // that the answer is read before this end goes.
                char answer = 1;
                ResetEvent(event);
                pending = OVERLAPPED{};
                pending.hEvent = event;
                DWORD moved = 0;
                BOOL wrote = WriteFile(pipe, &answer, 1, nullptr, &pending);
                if (wait_for(pipe, pending, wrote, stop, limit, moved)) {
                    char rest = 0;
                    ResetEvent(event);
                    pending = OVERLAPPED{};
                    pending.hEvent = event;
                    BOOL waited = ReadFile(pipe, &rest, 1, nullptr, &pending);
                    (void)wait_for(pipe, pending, waited, stop, limit, moved);
                }
            }
        }
        (void)too_long;
        CloseHandle(pipe);
        CloseHandle(event);
    }

    void hand_over(detail::LaunchMessage launch) {
        auto running = app.lock();
        if (!running) return;
        running->impl()->post([weak = weak_from_this(), launch = std::move(launch)]() mutable {
            auto self = weak.lock();
            if (!self || !self->on_second_launch) return;
            auto app = self->app.lock();
            if (!app) return;
            (void)detail::guarded("The second-launch handler",
                                  [&] { self->on_second_launch(*app, std::move(launch.args), std::move(launch.cwd)); });
        });
    }
};

SingleInstanceService::SingleInstanceService(SecondLaunch on_second_launch, std::shared_ptr<HeldInstance> held)
    : on_second_launch_(std::move(on_second_launch)), held_(std::move(held)) {}

SingleInstanceService::~SingleInstanceService() {
    if (platform_) platform_->end();
}

Result<void> SingleInstanceService::setup(const App& app) {
    auto claimed = held_ ? Result<std::shared_ptr<HeldInstance>>(std::move(held_))
                         : claim_single_instance(app.identity().identifier);
    if (!claimed) return error(claimed.error());
    // A later launch, handed over to the running instance: this process has nothing left to do.
    if (!*claimed) std::exit(0);
    std::shared_ptr<HeldInstance> held = std::move(*claimed);
    if (held->pipe == INVALID_HANDLE_VALUE) return error("cannot listen for later launches: the pipe is gone");
    platform_ = std::make_shared<Platform>(app.weak(), on_second_launch_, held);
    if (!platform_->stop) return error("cannot listen for later launches: no event for the listener");
    platform_->listener = std::thread([platform = platform_.get()] { platform->listen(); });
    return {};
}

}  // namespace veld
