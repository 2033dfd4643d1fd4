// The shell's portable core: the task runtime and the serial worker, the one-answer responder and the routing of
// page calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "detail/bridge_routes.hpp"
#include "detail/guard.hpp"
#include "test_platform.hpp"
#include "veld/app.hpp"
#include "veld/log.hpp"
#include "veld/tasks.hpp"

namespace veld {
namespace {

using namespace std::chrono_literals;

// Long enough for any loaded machine; a wait that runs out means the runtime is stuck.
constexpr auto kStuck = 10s;

// --- TaskRuntime ---------------------------------------------------------------------------------

// In these tests the runtime is declared after everything its tasks touch: it goes first, and its
// destructor waits for the workers, which may still be leaving a wait or an unlock on the test's
// mutex, condition or promise when the test's own wait ends.

TEST(TaskRuntime, DelayedTasksStartInTheOrderTheyFallDue) {
    std::mutex mutex;
    std::condition_variable all_started;
    std::vector<int> started;
    TaskRuntime runtime;
    // Spawned out of order; each falls due well after the one before it.
    const std::pair<int, std::chrono::milliseconds> timers[] = {{3, 240ms}, {0, 0ms}, {2, 160ms}, {1, 80ms}};
    for (const auto& [id, delay] : timers) {
        runtime.spawn_after(delay, [&, id] {
            std::lock_guard lock(mutex);
            started.push_back(id);
            all_started.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(all_started.wait_for(lock, kStuck, [&] { return started.size() == 4; }));
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3}));
}

TEST(TaskRuntime, GrowsWhenEveryWorkerIsBlocked) {
    // Each task waits until all of them run at once: a pool that does not grow never gets there.
    constexpr int kTasks = 6;
    std::mutex mutex;
    std::condition_variable arrived;
    int waiting = 0;
    std::atomic<int> gave_up{0};
    TaskRuntime runtime;
    for (int i = 0; i < kTasks; ++i) {
        runtime.spawn([&] {
            std::unique_lock lock(mutex);
            ++waiting;
            arrived.notify_all();
            if (!arrived.wait_for(lock, kStuck, [&] { return waiting == kTasks; })) ++gave_up;
        });
    }
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(arrived.wait_for(lock, kStuck, [&] { return waiting == kTasks; }));
    }
    EXPECT_EQ(gave_up.load(), 0);
}

TEST(TaskRuntime, ATimerSpawnedFromATaskRunsToo) {
    std::promise<int> result;
    auto answer = result.get_future();
    TaskRuntime runtime;
    runtime.spawn([&] { runtime.spawn_after(10ms, [&] { result.set_value(42); }); });
    ASSERT_EQ(answer.wait_for(kStuck), std::future_status::ready);
    EXPECT_EQ(answer.get(), 42);
}

TEST(TaskRuntime, KeepsAFewThreadsThroughManyShortBursts) {
    // Two short tasks at a time, each pair waited for, as a tray program's timers and ticks come:
    // two workers could run them all. A third or fourth may start while the two are still on their
    // way back from a burst; no more, however many bursts there are.
#ifdef _WIN32
    // Under Wine the process's thread count includes threads of Wine's own, and a hundred thousand
    // rounds take minutes there: the rule is the same code, counted on Linux.
    GTEST_SKIP() << "the process's thread count under Wine is not the program's alone";
#endif
    constexpr int kBursts = 100'000;
    // The timer's and a few workers: on a loaded machine more may start while the others are slow
    // to come back, but a handful, never the thousands a drifting count made.
    constexpr long kMostThreads = 1 + 16;
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;
    auto before = static_cast<long>(test::process_thread_count());
    TaskRuntime runtime;
    for (int burst = 1; burst <= kBursts; ++burst) {
        for (int task = 0; task < 2; ++task) {
            runtime.spawn([&] {
                std::lock_guard lock(mutex);
                ++done;
                finished.notify_all();
            });
        }
        std::unique_lock lock(mutex);
        ASSERT_TRUE(finished.wait_for(lock, kStuck, [&] { return done == 2 * burst; })) << "burst " << burst;
    }
    auto added = static_cast<long>(test::process_thread_count()) - before;
    std::printf("threads added after %d bursts: %ld\n", kBursts, added);
    EXPECT_LE(added, kMostThreads);
}

TEST(TaskRuntime, StartsNoMoreWorkersThanItsCapAndIdleOnesRetire) {
    // Five tasks that each wait until they are let go: two run at once, the others wait their
    // turn, and all of them run in the end.
    constexpr int kTasks = 5;
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most_running = 0;
    int finished = 0;
    bool released = false;
    // Threads of earlier tests (the libraries' pools among them) may still be ending.
    auto before = static_cast<long>(test::settled_thread_count());
    TaskRuntime runtime(TaskRuntime::Limits{2, 50ms});
    for (int i = 0; i < kTasks; ++i) {
        runtime.spawn([&] {
            std::unique_lock lock(mutex);
            most_running = std::max(most_running, ++running);
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            --running;
            ++finished;
            changed.notify_all();
        });
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kStuck, [&] { return running == 2; }));
        // Time for a third to start, if one would.
        changed.wait_for(lock, 200ms, [&] { return running > 2; });
        released = true;
        changed.notify_all();
        ASSERT_TRUE(changed.wait_for(lock, kStuck, [&] { return finished == kTasks; }));
    }
    EXPECT_EQ(most_running, 2);
    // With nothing left to do, the workers end; the timer's thread stays.
    auto deadline = std::chrono::steady_clock::now() + kStuck;
    while (static_cast<long>(test::process_thread_count()) - before > 1 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    // Fewer if some other thread of the process ended meanwhile; more only if workers stayed.
    EXPECT_LE(static_cast<long>(test::process_thread_count()) - before, 1);
}

TEST(SerialWorker, RunsItsTasksOneAtATimeInOrderAndFinishesThemBeforeItGoes) {
    std::vector<int> order;
    std::atomic<int> at_once{0};
    std::atomic<bool> overlapped{false};
    {
        SerialWorker worker;
        for (int i = 0; i < 50; ++i) {
            worker.spawn([&, i] {
                if (++at_once > 1) overlapped = true;
                // A task slow enough that the ones after it are queued when it ends.
                if (i % 10 == 0) std::this_thread::sleep_for(5ms);
                order.push_back(i);
                --at_once;
            });
        }
    }
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(overlapped.load());
}

TEST(SerialWorker, LeavesWorkThatOutlastsItsDrainLimitToItsThread) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto ran = std::make_shared<std::promise<void>>();
    auto done = ran->get_future();
    {
        SerialWorker worker(20ms);
        worker.spawn([released] { released.wait(); });
        worker.spawn([ran] { ran->set_value(); });
    }
    // Here only if the owner was not held up until the work was over; and the work still comes.
    release.set_value();
    EXPECT_EQ(done.wait_for(kStuck), std::future_status::ready);
}

// Collects the shell's log lines while it exists.
class LogLines {
public:
    LogLines() {
        set_log_sink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
            logged_.notify_all();
        });
    }
    ~LogLines() { set_log_sink({}); }
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        logged_.wait_for(lock, kStuck, [&] { return lines_.size() >= count; });
        return lines_;
    }

private:
    std::mutex mutex_;
    std::condition_variable logged_;
    std::vector<std::string> lines_;
};

TEST(TaskRuntime, AFailingTaskIsLoggedAndDoesNotStopTheOthers) {
    LogLines log;
    std::promise<void> after;
    auto ran = after.get_future();
    TaskRuntime runtime;
    runtime.spawn([] { throw std::runtime_error("boom"); });
    EXPECT_EQ(log.wait_for(1), std::vector<std::string>{"A task failed: boom"});
    runtime.spawn([] { throw 7; });
    EXPECT_EQ(log.wait_for(2), (std::vector<std::string>{"A task failed: boom", "A task failed"}));
    runtime.spawn([&] { after.set_value(); });
    EXPECT_EQ(ran.wait_for(kStuck), std::future_status::ready);
}

TEST(Guarded, StopsAnExceptionLogsItAndAnswersItsReason) {
    struct Case {
        const char* name;
        std::function<void()> work;
        bool ok;
        std::string reason;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"no failure", [] {}, true, "", {}},
        {"a standard exception",
         [] { throw std::runtime_error("disk full"); },
         false,
         "disk full",
         {"The handler failed: disk full"}},
        {"anything else", [] { throw 42; }, false, "", {"The handler failed"}},
    };
    for (const auto& test : cases) {
        LogLines log;
        auto done = detail::guarded("The handler", test.work);
        EXPECT_EQ(done.has_value(), test.ok) << test.name;
        EXPECT_EQ(done ? std::string() : done.error(), test.reason) << test.name;
        EXPECT_EQ(log.wait_for(test.logged.size()), test.logged) << test.name;
    }
}

// The owner of a runtime whose last handle a task of that runtime holds. The signal is declared
// first, so it goes last: after the runtime has been destroyed completely.
struct RuntimeOwner {
    struct Signal {
        std::promise<void> gone;
        ~Signal() { gone.set_value(); }
    } signal;
    TaskRuntime runtime;
};

TEST(TaskRuntime, IsDestroyedByOneOfItsOwnTasks) {
    // Two ways a task can drop the last handle: while it runs, and when the task itself goes.
    for (bool drop_while_running : {true, false}) {
        auto owner = std::make_shared<RuntimeOwner>();
        auto destroyed = owner->signal.gone.get_future();
        std::promise<void> released;
        std::shared_future<void> handle_released = released.get_future().share();
        owner->runtime.spawn([held = owner, drop_while_running, handle_released]() mutable {
            handle_released.wait();
            if (drop_while_running) held.reset();
        });
        owner.reset();
        released.set_value();
        EXPECT_EQ(destroyed.wait_for(kStuck), std::future_status::ready)
            << "dropped while running: " << drop_while_running;
    }
}

TEST(TaskRuntime, TasksNotYetDueAreDroppedWithTheRuntime) {
    auto flag = std::make_shared<int>(0);
    std::weak_ptr<int> watched = flag;
    {
        TaskRuntime runtime;
        runtime.spawn_after(1h, [flag = std::move(flag)] { ++*flag; });
    }
    EXPECT_TRUE(watched.expired());
}

// --- Responder -----------------------------------------------------------------------------------

struct Sent {
    bool ok;
    Json value;
};

struct Recorder {
    std::mutex mutex;
    std::vector<Sent> sent;
    Responder responder() {
        return Responder([this](bool ok, Json value) {
            std::lock_guard lock(mutex);
            sent.push_back({ok, std::move(value)});
        });
    }
};

TEST(Responder, TheFirstAnswerWinsAndLaterOnesAreDropped) {
    struct Case {
        const char* name;
        std::function<void(const Responder&, const Responder& copy)> answer;
        bool ok;
        Json value;
    };
    const Case cases[] = {
        {"resolve, then reject", [](auto& r, auto&) { r.resolve(1), r.reject("late"); }, true, 1},
        {"reject, then resolve", [](auto& r, auto&) { r.reject("no"), r.resolve(2); }, false, "no"},
        {"twice resolved", [](auto& r, auto&) { r.resolve("a"), r.resolve("b"); }, true, "a"},
        {"a copy answers first", [](auto& r, auto& c) { c.reject("copy"), r.resolve(3); }, false, "copy"},
    };
    for (const auto& test : cases) {
        Recorder recorder;
        Responder responder = recorder.responder();
        Responder copy = responder;
        EXPECT_FALSE(responder.answered()) << test.name;
        test.answer(responder, copy);
        EXPECT_TRUE(copy.answered()) << test.name;
        ASSERT_EQ(recorder.sent.size(), 1u) << test.name;
        EXPECT_EQ(recorder.sent[0].ok, test.ok) << test.name;
        EXPECT_EQ(recorder.sent[0].value, test.value) << test.name;
    }
}

TEST(Responder, ThreadsRacingToAnswerSendOnce) {
    Recorder recorder;
    Responder responder = recorder.responder();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([responder, i] { i % 2 ? responder.resolve(i) : responder.reject("r"); });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(recorder.sent.size(), 1u);
}

TEST(Responder, NothingIsSentForACallNobodyAnswers) {
    Recorder recorder;
    { Responder responder = recorder.responder(); }
    EXPECT_TRUE(recorder.sent.empty());
}

TEST(PermissionDecision, TheFirstAnswerOfAnyCopyOrThreadIsTheOneSent) {
    std::mutex mutex;
    std::vector<bool> sent;
    PermissionDecision decision([&](bool allow) {
        std::lock_guard lock(mutex);
        sent.push_back(allow);
    });
    PermissionDecision copy = decision;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([decision, copy, i] { i % 2 ? copy.allow() : decision.deny(); });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_TRUE(decision.answered());
    decision.allow();
    EXPECT_EQ(sent.size(), 1u);
}

// --- route_call ----------------------------------------------------------------------------------

// A service that takes the commands it is given and records what reached it.
class RecordingService final : public Service {
public:
    RecordingService(std::string name, std::vector<std::string> takes)
        : name_(std::move(name)), takes_(std::move(takes)) {}
    std::string_view name() const override { return name_; }
    bool handle_command(std::string_view command, Invoke& call) override {
        seen.emplace_back(command);
        for (const auto& taken : takes_) {
            if (taken == command) {
                call.responder.resolve(name_ + ":" + taken);
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> seen;

private:
    std::string name_;
    std::vector<std::string> takes_;
};

TEST(RouteCall, EachCallReachesItsOwnerOrIsAnsweredAsUnknown) {
    struct Case {
        std::string command;
        bool ok;
        Json value;
        std::vector<std::string> program_saw;
    };
    const Case cases[] = {
        {"plugin:shell|open", true, "shell:open", {}},
        // The first service of the name declines, the second takes it.
        {"plugin:notification|show", true, "notification:show", {}},
        {"plugin:shell|close", false, "Command plugin:shell|close not found", {}},
        {"plugin:nobody|open", false, "Command plugin:nobody|open not found", {}},
        // Without a bar it names no service, and it is not the program's either.
        {"plugin:shell", false, "Command plugin:shell not found", {}},
        {"plugin:window|maximize", false, "Command plugin:window|maximize not found", {}},
        {"download_file", true, "program", {"download_file"}},
        {"unknown_command", false, "Command unknown_command not found", {"unknown_command"}},
    };
    for (const auto& test : cases) {
        auto shell = std::make_shared<RecordingService>("shell", std::vector<std::string>{"open"});
        auto declining = std::make_shared<RecordingService>("notification", std::vector<std::string>{});
        auto notification = std::make_shared<RecordingService>("notification", std::vector<std::string>{"show"});
        std::vector<std::shared_ptr<Service>> services{shell, declining, notification};
        std::vector<std::string> program_saw;
        CommandHandler program = [&](Invoke& call) {
            program_saw.push_back(call.command);
            if (call.command != "download_file") return false;
            call.responder.resolve("program");
            return true;
        };
        Recorder recorder;
        Invoke call{test.command, Json::object(), Window(nullptr), "https://example.com/", recorder.responder()};
        detail::route_call(services, program, call);
        ASSERT_EQ(recorder.sent.size(), 1u) << test.command;
        EXPECT_EQ(recorder.sent[0].ok, test.ok) << test.command;
        EXPECT_EQ(recorder.sent[0].value, test.value) << test.command;
        EXPECT_EQ(program_saw, test.program_saw) << test.command;
    }
}

TEST(RouteCall, WithoutAProgramHandlerOnlyServicesAnswer) {
    Recorder recorder;
    Invoke call{"download_file", Json::object(), Window(nullptr), "", recorder.responder()};
    detail::route_call({}, nullptr, call);
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_EQ(recorder.sent[0].value, "Command download_file not found");
}

TEST(RouteCall, WindowCommandsCheckTheirArgumentsFirst) {
    const Json bad_args[] = {Json::object(), Json{{"fullscreen", "yes"}}, Json::array(), Json{{"fullscreen", 1}}};
    for (const auto& args : bad_args) {
        Recorder recorder;
        Invoke call{"plugin:window|set_fullscreen", args, Window(nullptr), "", recorder.responder()};
        detail::route_call({}, nullptr, call);
        ASSERT_EQ(recorder.sent.size(), 1u) << args;
        EXPECT_FALSE(recorder.sent[0].ok);
        EXPECT_EQ(recorder.sent[0].value, "invalid args `fullscreen` for command `set_fullscreen`: expected a boolean");
    }
}

}  // namespace
}  // namespace veld
