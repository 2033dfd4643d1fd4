#include "veld/tasks.hpp"

#include <cstdint>

#include "detail/guard.hpp"

namespace veld {

// What the threads share. A worker keeps it alive itself: the runtime may be destroyed by one of
// its own tasks, and that worker still has to find out that it is to stop.
struct TaskRuntime::State {
    struct Timed {
        std::chrono::steady_clock::time_point due;
        std::uint64_t order;
        std::function<void()> task;
        bool operator>(const Timed& other) const { return due != other.due ? due > other.due : order > other.order; }
    };
    using Timers = std::priority_queue<Timed, std::vector<Timed>, std::greater<>>;

    std::mutex mutex;
    std::condition_variable timer_wake;
    std::condition_variable work_wake;
    Timers timers;
    std::queue<std::function<void()>> ready;
    std::uint64_t next_order = 0;
    unsigned idle_workers = 0;
    bool stopping = false;
};

TaskRuntime::TaskRuntime() : state_(std::make_shared<State>()), timer_thread_([this] { run_timers(); }) {}

TaskRuntime::~TaskRuntime() {
    State::Timers timers;
    std::queue<std::function<void()>> ready;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        // Dropped below without the lock: their captures may hold anything.
        std::swap(timers, state_->timers);
        std::swap(ready, state_->ready);
    }
    state_->timer_wake.notify_all();
    state_->work_wake.notify_all();
    // The last handle to the owner may be dropped by one of its own tasks: that thread cannot
    // wait for itself, so it is let go instead (it finds `stopping` in the state it shares).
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
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    enqueue_ready(std::move(task));
}

void TaskRuntime::spawn_after(std::chrono::milliseconds delay, std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->timers.push(
            State::Timed{std::chrono::steady_clock::now() + delay, state_->next_order++, std::move(task)});
    }
    state_->timer_wake.notify_one();
}

void TaskRuntime::enqueue_ready(std::function<void()> task) {
    state_->ready.push(std::move(task));
    if (state_->idle_workers > 0) {
        // Claim the idle worker now, so that a second task queued before it wakes gets its own.
        --state_->idle_workers;
        state_->work_wake.notify_one();
    } else {
        workers_.emplace_back([state = state_] { work(*state); });
    }
}

void TaskRuntime::run_timers() {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    while (!state.stopping) {
        if (state.timers.empty()) {
            state.timer_wake.wait(lock);
            continue;
        }
        auto due = state.timers.top().due;
        if (std::chrono::steady_clock::now() < due) {
            state.timer_wake.wait_until(lock, due);
            continue;
        }
        auto task = std::move(const_cast<State::Timed&>(state.timers.top()).task);
        state.timers.pop();
        enqueue_ready(std::move(task));
    }
}

void TaskRuntime::work(State& state) {
    std::unique_lock lock(state.mutex);
    while (true) {
        if (state.ready.empty()) {
            ++state.idle_workers;
            state.work_wake.wait(lock, [&] { return !state.ready.empty() || state.stopping; });
        }
        if (state.stopping) return;
        auto task = std::move(state.ready.front());
        state.ready.pop();
        lock.unlock();
        (void)detail::guarded("A task", task);
        // The task's captures go before the lock is taken again: they may hold the runtime's
        // owner, whose destruction takes the lock itself.
        task = nullptr;
        lock.lock();
    }
}

}  // namespace veld
