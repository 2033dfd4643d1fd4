#include "veld/tasks.hpp"

#include <cstdio>
#include <exception>

namespace veld {

TaskRuntime::TaskRuntime() : timer_thread_([this] { run_timers(); }) {}

TaskRuntime::~TaskRuntime() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    timer_wake_.notify_all();
    work_wake_.notify_all();
    // The last handle to the owner may be dropped by one of its own tasks: that thread cannot
    // wait for itself, so it is let go instead.
    auto finish = [](std::thread& thread) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    };
    finish(timer_thread_);
    for (auto& worker : workers_) finish(worker);
}

void TaskRuntime::spawn(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    enqueue_ready(std::move(task));
}

void TaskRuntime::spawn_after(std::chrono::milliseconds delay, std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        timers_.push(Timed{std::chrono::steady_clock::now() + delay, next_order_++, std::move(task)});
    }
    timer_wake_.notify_one();
}

void TaskRuntime::enqueue_ready(std::function<void()> task) {
    ready_.push(std::move(task));
    if (idle_workers_ > 0) {
        // Claim the idle worker now, so that a second task queued before it wakes gets its own.
        --idle_workers_;
        work_wake_.notify_one();
    } else {
        workers_.emplace_back([this] { work(); });
    }
}

void TaskRuntime::run_timers() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (timers_.empty()) {
            timer_wake_.wait(lock);
            continue;
        }
        auto due = timers_.top().due;
        if (std::chrono::steady_clock::now() < due) {
            timer_wake_.wait_until(lock, due);
            continue;
        }
        auto task = std::move(const_cast<Timed&>(timers_.top()).task);
        timers_.pop();
        enqueue_ready(std::move(task));
    }
}

void TaskRuntime::work() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (ready_.empty()) {
            ++idle_workers_;
            work_wake_.wait(lock, [this] { return !ready_.empty() || stopping_; });
        }
        if (stopping_) return;
        auto task = std::move(ready_.front());
        ready_.pop();
        lock.unlock();
        try {
            task();
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "[Veld] A task failed: %s\n", failure.what());
        } catch (...) {
            std::fprintf(stderr, "[Veld] A task failed\n");
        }
        lock.lock();
    }
}

}  // namespace veld
