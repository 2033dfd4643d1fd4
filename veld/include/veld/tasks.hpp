#pragma once
// The shell's task runtime: a few worker threads for asynchronous commands and timers, so that
// nothing slow ever runs on the user-interface thread.
#include <chrono>
#include <condition_variable>
#include <functional>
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
    struct Timed {
        std::chrono::steady_clock::time_point due;
        std::uint64_t order;
        std::function<void()> task;
        bool operator>(const Timed& other) const {
            return due != other.due ? due > other.due : order > other.order;
        }
    };
    void run_timers();
    void work();
    void enqueue_ready(std::function<void()> task);  // with mutex_ held

    std::mutex mutex_;
    std::condition_variable timer_wake_;
    std::condition_variable work_wake_;
    std::priority_queue<Timed, std::vector<Timed>, std::greater<>> timers_;
    std::queue<std::function<void()>> ready_;
    std::uint64_t next_order_ = 0;
    unsigned idle_workers_ = 0;
    bool stopping_ = false;
    std::thread timer_thread_;
    // Tasks may block (downloads): the pool grows whenever no worker is idle.
    std::vector<std::thread> workers_;
};

}  // namespace veld
