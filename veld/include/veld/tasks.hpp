#pragma once
// The shell's task runtime: a few worker threads for asynchronous commands and timers, so that
// nothing slow ever runs on the user-interface thread.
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
    TaskRuntime();
    ~TaskRuntime();
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;

    // Thread-safe.
    void spawn(std::function<void()> task);
    void spawn_after(std::chrono::milliseconds delay, std::function<void()> task);

private:
    struct State;
    void run_timers();
    void enqueue_ready(std::function<void()> task);  // with the state's mutex held
    static void work(State& state);

    std::shared_ptr<State> state_;
    std::thread timer_thread_;
    // Tasks may block (downloads): the pool grows whenever no worker is idle.
    std::vector<std::thread> workers_;
};

}  // namespace veld
