#include "veld/tasks.hpp"

#include <cstdint>
#include <string>
#include <system_error>

#include "detail/guard.hpp"
#include "veld/log.hpp"

namespace veld {
namespace {

// The runtime whose worker the current thread is, if any: a runtime destroyed by one of its own
// tasks does not wait for the worker that destroys it.
thread_local const void* current_runtime = nullptr;

}  // namespace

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

    explicit State(Limits limits) : limits(limits) {}

    const Limits limits;
    std::mutex mutex;
    std::condition_variable timer_wake;
    std::condition_variable work_wake;
    std::condition_variable worker_ended;
    Timers timers;
    std::queue<std::function<void()>> ready;
    std::uint64_t next_order = 0;
    // Counted by the workers themselves as they begin and end a wait: a worker counts as idle
    // until it has taken a task, never on behalf of one it may not get.
    unsigned idle_workers = 0;
    unsigned workers = 0;
    bool stopping = false;
};

TaskRuntime::TaskRuntime() : TaskRuntime(Limits{}) {}

TaskRuntime::TaskRuntime(Limits limits)
    : state_(std::make_shared<State>(limits)), timer_thread_([state = state_] { run_timers(state); }) {}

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
    if (timer_thread_.get_id() == std::this_thread::get_id()) {
        timer_thread_.detach();
    } else {
        timer_thread_.join();
    }
    // The workers end by themselves once their task is over; the one running this cannot.
    unsigned staying = current_runtime == state_.get() ? 1 : 0;
    std::unique_lock lock(state_->mutex);
    state_->worker_ended.wait(lock, [&] { return state_->workers == staying; });
}

void TaskRuntime::spawn(std::function<void()> task) {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    enqueue_ready(state_, std::move(task));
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

void TaskRuntime::enqueue_ready(const std::shared_ptr<State>& state, std::function<void()> task) {
    state->ready.push(std::move(task));
    if (state->idle_workers > 0) state->work_wake.notify_one();
    if (state->ready.size() <= state->idle_workers || state->workers >= state->limits.max_workers) return;
    try {
        std::thread([state] { work(state); }).detach();
        ++state->workers;
    } catch (const std::system_error& failure) {
        // The task waits for a worker there is, or for the next spawn to try again.
        log(std::string("A task worker could not be started: ") + failure.what());
    }
}

void TaskRuntime::run_timers(const std::shared_ptr<State>& shared) {
    State& state = *shared;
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
        enqueue_ready(shared, std::move(task));
    }
}

void TaskRuntime::work(const std::shared_ptr<State>& shared) {
    State& state = *shared;
    current_runtime = &state;
    std::unique_lock lock(state.mutex);
    while (!state.stopping) {
        if (state.ready.empty()) {
            ++state.idle_workers;
            bool woken = state.work_wake.wait_for(lock, state.limits.idle_retirement,
                                                  [&] { return !state.ready.empty() || state.stopping; });
            --state.idle_workers;
            if (!woken) break;
            continue;
        }
        auto task = std::move(state.ready.front());
        state.ready.pop();
        lock.unlock();
        (void)detail::guarded("A task", task);
        // The task's captures go before the lock is taken again: they may hold the runtime's
        // owner, whose destruction takes the lock itself.
        task = nullptr;
        lock.lock();
    }
    --state.workers;
    state.worker_ended.notify_all();
}

struct SerialWorker::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::queue<std::function<void()>> tasks;
    bool running = false;  // a task is out of the queue and not yet over
    bool closing = false;
};

SerialWorker::SerialWorker(std::chrono::milliseconds drain_limit)
    : state_(std::make_shared<State>()), drain_limit_(drain_limit), thread_([state = state_] { work(state); }) {}

SerialWorker::~SerialWorker() {
    {
        std::unique_lock lock(state_->mutex);
        state_->closing = true;
        state_->wake.notify_all();
        // A task that drops the last owner cannot wait for itself.
        if (thread_.get_id() != std::this_thread::get_id()) {
            state_->drained.wait_for(lock, drain_limit_, [&] { return state_->tasks.empty() && !state_->running; });
        }
        if (!state_->tasks.empty() || state_->running) {
            lock.unlock();
            thread_.detach();
            return;
        }
    }
    thread_.join();
}

void SerialWorker::spawn(std::function<void()> task) {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push(std::move(task));
    state_->wake.notify_one();
}

void SerialWorker::work(const std::shared_ptr<State>& shared) {
    State& state = *shared;
    std::unique_lock lock(state.mutex);
    while (true) {
        state.wake.wait(lock, [&] { return !state.tasks.empty() || state.closing; });
        if (state.tasks.empty()) return;
        auto task = std::move(state.tasks.front());
        state.tasks.pop();
        state.running = true;
        lock.unlock();
        (void)detail::guarded("A serial task", task);
        task = nullptr;
        lock.lock();
        state.running = false;
        if (state.tasks.empty()) state.drained.notify_all();
    }
}

}  // namespace veld
