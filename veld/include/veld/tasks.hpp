#pragma once
// The shell's task runtime: a few worker threads for asynchronous commands and timers, so that
// nothing slow ever runs on the user-interface thread; and a serial worker for work that must keep
// its order, such as the turns on one shared file.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace veld {

class TaskRuntime {
public:
    struct Limits {
        // Tasks may block (downloads): a worker is started whenever more tasks are ready than
        // workers are idle, up to this many; beyond it, ready tasks wait their turn.
        unsigned max_workers = 128;
        // A worker with nothing to do for this long ends.
        std::chrono::milliseconds idle_retirement = std::chrono::seconds(30);
    };

    TaskRuntime();
    explicit TaskRuntime(Limits limits);
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // Thread-safe.
    void spawn(std::function<void()> task);
    void spawn_after(std::chrono::milliseconds delay, std::function<void()> task);

private:
    struct State;
    static void run_timers(const std::shared_ptr<State>& state);
    static void enqueue_ready(const std::shared_ptr<State>& state, std::function<void()> task);  // mutex held
    static void work(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread timer_thread_;
};

// One thread that runs its tasks one after the other, in the order they were given. Thread-safe.
// When it goes, the tasks still queued are run first; if they take longer than `drain_limit`, the
// thread is left to finish them alone.
class SerialWorker {
public:
    explicit SerialWorker(std::chrono::milliseconds drain_limit = std::chrono::seconds(5));
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void spawn(std::function<void()> task);

private:
    struct State;
    static void work(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::chrono::milliseconds drain_limit_;
    std::thread thread_;
};

}  // namespace veld
