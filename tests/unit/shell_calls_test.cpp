// The rules every window and web view call follows, whatever the backend: onto the user-interface
// thread, "closed" once the native object has gone, changes in order without waiting, answers
// carried back. A headless backend stands in for the platform: its "user-interface thread" is a
// thread that runs what is posted to it, and its hooks record what reached them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "detail/bridge_routes.hpp"
#include "detail/impl.hpp"
#include "veld/app.hpp"

namespace veld {
namespace {

using namespace std::chrono_literals;

// Upper bound for the waits on the loop: a call that never gets answered fails its test instead of
// hanging the run.
constexpr auto kStuck = std::chrono::seconds(10);

// The event loop: one thread running posted work in order.
class Loop {
public:
    // The thread starts inside the initializer and run() uses the mutex, the condition and the
    // queue at once. They must stay declared before thread_, so that they exist by then.
    Loop() : thread_([this] { run(); }) {}
    // The empty function is the stop signal, and work queued before it still runs. The join means
    // the last owner must let go on some other thread: a loop cannot join itself.
    ~Loop() {
        post(nullptr);
        thread_.join();
    }
    // Callable from any thread, the loop included. Work is never run inside the call, only queued
    // behind what is already there, which is the order the tests rely on.
    void post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        wake_.notify_one();
    }
    bool on_loop() const { return std::this_thread::get_id() == thread_.get_id(); }
    // Runs `work` on the loop and waits until it has.
    void run_there(const std::function<void()>& work) {
        // Not for use on the loop itself: the work would sit behind the caller that is waiting for
        // it, until kStuck runs out.
        std::promise<void> done;
        auto finished = done.get_future();
        post([&] {
            work();
            done.set_value();
        });
        // ASSERT_EQ returns from the enclosing function without a value, so run_there has to
        // return void.
        ASSERT_EQ(finished.wait_for(kStuck), std::future_status::ready);
    }
    // Blocks the loop until `release` is set; for work that must be queued, not yet run.
    void hold(std::shared_future<void> release) {
        // A shared_future because std::function needs a callable it can copy, and a plain future
        // can only be moved.
        post([release] { release.wait(); });
    }

private:
    void run() {
        while (true) {
            // Declared inside the loop, so whatever the work captured is destroyed at the end of
            // each pass, on this thread, and not kept alive while the loop sleeps.
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                // The condition is checked before sleeping and after each wakeup, so work posted
                // before the wait began is not missed and a spurious wakeup does not reach front()
                // on an empty queue.
                wake_.wait(lock, [&] { return !queue_.empty(); });
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            if (!work) return;
            // Runs after the lock is gone, so work may itself call post() without deadlocking, and
            // other threads can queue more while it runs.
            work();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::thread thread_;
};

// Only post() and on_ui_thread() do real work here, both through the loop. The rest give empty or
// fixed answers, enough to satisfy the interface.
class FakeApp final : public detail::AppImpl {
public:
    const Context& context() const override { return context_; }
    const detail::Hooks& hooks() const override { return hooks_; }
    std::optional<Window> get_window(std::string_view) override { return std::nullopt; }
    std::vector<Window> windows() override { return {}; }
    Result<std::filesystem::path> config_dir() override { return error("none"); }
    Result<std::filesystem::path> download_dir() override { return error("none"); }
    Result<std::filesystem::path> home_dir() override { return error("none"); }
    void post(std::function<void()> work) override { loop.post(std::move(work)); }
    bool on_ui_thread() const override { return loop.on_loop(); }
    TaskRuntime& tasks() override { return tasks_; }
    void exit(int) override {}
    int run(std::function<void(const App&, RunEvent)>) override { return 0; }
    void manage_any(std::type_index, std::shared_ptr<void>) override {}
    std::shared_ptr<void> state_any(std::type_index) override { return nullptr; }
    Result<Window> create_window_impl(WindowOptions) override { return error("no windows here"); }
    Result<double> primary_monitor_scale_factor_impl() override { return 2.0; }
    Result<void> add_capability_impl(Capability) override { return {}; }
    void add_service_impl(std::shared_ptr<Service>) override {}

    // Public so that tests can stall it with hold() and drain it with run_there(), on the same
    // queue that post() feeds.
    Loop loop;

private:
    Context context_;
    detail::Hooks hooks_;
    TaskRuntime tasks_;
};

// What reached a fake's hooks, and whether each came on the user-interface thread.
class Record {
public:
    explicit Record(std::shared_ptr<FakeApp> app) : app_(std::move(app)) {}
    // Always succeeds, so a hook can record itself and return this result in one expression. The
    // thread check happens here, on whichever thread the hook was called.
    Result<void> note(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        // Stays set once raised: a single call on the wrong thread is still visible after later
        // correct ones.
        if (!app_->on_ui_thread()) off_ui_thread_ = true;
        return {};
    }
    // Hands out a copy made under the lock, since the test thread may read while the loop is still
    // adding.
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool off_ui_thread() {
        std::lock_guard lock(mutex_);
        return off_ui_thread_;
    }

private:
    std::shared_ptr<FakeApp> app_;
    std::mutex mutex_;
    std::vector<std::string> calls_;
    bool off_ui_thread_ = false;
};

// Hooks record a short name and succeed, and questions also return a fixed value. None of them
// looks at `open`, so a call that slips through to a closed window shows up in the record.
class FakeWindow final : public detail::WindowImpl {
public:
    // The application is held twice, by app_ and by record. A window therefore keeps its
    // application, and with it the loop, alive for as long as it lives.
    explicit FakeWindow(std::shared_ptr<FakeApp> app) : app_(app), record(app) {}
    const std::string& label() const override { return label_; }
    std::shared_ptr<detail::AppImpl> app() const override { return app_; }
    std::shared_ptr<detail::WebViewImpl> webview() const override { return nullptr; }
    bool alive() const override { return open; }
    Result<void> show_impl() override { return record.note("show"); }
    Result<void> hide_impl() override { return record.note("hide"); }
    Result<void> minimize_impl() override { return record.note("minimize"); }
    Result<void> unminimize_impl() override { return record.note("unminimize"); }
    Result<void> set_focus_impl() override { return record.note("set_focus"); }
    Result<void> close_impl() override { return record.note("close"); }
    Result<void> set_title_impl(const std::string& title) override { return record.note("set_title " + title); }
    Result<void> set_icon_impl(const Image&) override { return record.note("set_icon"); }
    Result<void> set_theme_impl(std::optional<Theme>) override { return record.note("set_theme"); }
    Result<void> set_fullscreen_impl(bool on) override { return record.note(on ? "fullscreen" : "windowed"); }
    // The one window hook that fails. It records nothing; its error text is what the tests look
    // for.
    Result<void> start_dragging_impl() override { return error("no pointer device"); }
    Result<bool> is_visible_impl() override { return answer(true, "is_visible"); }
    Result<bool> is_minimized_impl() override { return answer(false, "is_minimized"); }
    Result<bool> is_fullscreen_impl() override { return answer(true, "is_fullscreen"); }
    Result<bool> is_maximized_impl() override { return answer(false, "is_maximized"); }
    Result<bool> is_decorated_impl() override { return answer(true, "is_decorated"); }
    Result<std::pair<int, int>> position_impl() override { return answer(std::pair{10, 20}, "position"); }
    Result<std::pair<int, int>> inner_size_impl() override { return answer(std::pair{800, 600}, "inner_size"); }
    Result<void> set_position_impl(int, int) override { return record.note("set_position"); }
    Result<void> set_inner_size_impl(int, int) override { return record.note("set_inner_size"); }
    Result<void> maximize_impl() override { return record.note("maximize"); }
    Result<void> set_decorations_impl(bool) override { return record.note("set_decorations"); }
    // The answer callback is dropped without being called, so only the asking is recorded.
    Result<void> show_prompt_impl(const Prompt& prompt, std::function<void(PromptAnswer)>) override {
        return record.note("show_prompt " + prompt.message);
    }

    // Atomic because tests change it from their own thread or from the loop while alive() may be
    // read on another.
    std::atomic<bool> open{true};
    std::shared_ptr<FakeApp> app_;
    Record record;

private:
    // Records the question, then passes `value` back as a success. The result of note() carries no
    // information, so it is discarded.
    template <class T>
    Result<T> answer(T value, const char* call) {
        (void)record.note(call);
        return value;
    }
    std::string label_ = "main";
};

// Follows the same pattern as FakeWindow: `open` only feeds alive(), and the hooks record whatever
// gets through to them.
class FakeWebView final : public detail::WebViewImpl {
public:
    explicit FakeWebView(std::shared_ptr<FakeApp> app) : app_(app), record(app) {}
    const std::string& label() const override { return label_; }
    std::shared_ptr<detail::WindowImpl> window() const override { return nullptr; }
    std::shared_ptr<detail::AppImpl> app() const override { return app_; }
    bool alive() const override { return open; }
    void eval_impl(const std::string& script) override { (void)record.note("eval " + script); }
    Result<std::string> url_impl() override {
        (void)record.note("url");
        return std::string("https://example.com/");
    }
    Result<void> navigate_impl(const std::string& url) override { return record.note("navigate " + url); }
    Result<void> reload_impl() override { return record.note("reload"); }
    // std::to_string prints six decimals, so a factor of 1.5 is recorded as "zoom 1.500000".
    Result<void> set_zoom_impl(double factor) override { return record.note("zoom " + std::to_string(factor)); }
    Result<void> go_back_impl() override { return record.note("back"); }
    Result<void> go_forward_impl() override { return record.note("forward"); }
    // Answers before returning, so the callback runs on the thread that called the hook.
    void cookies_for_url_impl(const std::string& url, std::function<void(Result<std::string>)> done) override {
        (void)record.note("cookies " + url);
        done(std::string("a=1"));
    }
    Result<void> set_password_autosave_impl(bool) override { return record.note("autosave"); }
    Result<void> set_download_handler_impl(DownloadHandler) override { return record.note("downloads"); }
    // Only the address is recorded; the first argument is ignored.
    Result<void> show_page_for_impl(const std::string&, const std::string& url) override {
        return record.note("page for " + url);
    }

    std::atomic<bool> open{true};
    std::shared_ptr<FakeApp> app_;
    Record record;

private:
    std::string label_ = "main";
};

// Whether a question was answered, without its answer.
template <class T>
Result<void> outcome(const Result<T>& answer) {
    // Turns questions of different types into Result<void>, so they fit in one table beside the
    // changes. An error keeps its text, which is what the tables compare.
    if (answer) return {};
    return error(answer.error());
}

// Members are built in this order because both fakes need the application first, and the handles
// need the fakes. The handles share the fakes, so a test can act through a handle and read the
// record directly.
struct Fixture {
    // The work the loop ran last may still hold the window, and through it the application: it goes
    // before the fixture does, or the loop would be left to end itself.
    ~Fixture() {
        // The lambda does nothing but is not an empty function, so it does not stop the loop. When
        // it runs, everything posted earlier has run and its captures have been destroyed.
        app->loop.run_there([] {});
    }

    std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
    std::shared_ptr<FakeWindow> window_impl = std::make_shared<FakeWindow>(app);
    std::shared_ptr<FakeWebView> view_impl = std::make_shared<FakeWebView>(app);
    Window window{window_impl};
    WebView view{view_impl};
};

// Holding the loop separates accepting a change from making it: success comes back while the
// record is still empty, and the four calls appear only after the release.
TEST(WindowCalls, ChangesFromAnotherThreadAreMadeOnTheLoopInOrderWithoutWaiting) {
    Fixture f;
    std::promise<void> release;
    f.app->loop.hold(release.get_future().share());
    // The loop is busy: a caller that waited would never get past these.
    EXPECT_TRUE(f.window.set_title("one"));
    EXPECT_TRUE(f.window.show());
    EXPECT_TRUE(f.window.set_title("two"));
    EXPECT_TRUE(f.window.set_fullscreen(true));
    EXPECT_TRUE(f.window_impl->record.calls().empty());
    // Must come before run_there(), whose work would otherwise wait behind the held loop until the
    // time limit.
    release.set_value();
    f.app->loop.run_there([] {});
    // Both titles are expected, so a later change must not replace an earlier one that is still
    // queued.
    EXPECT_EQ(f.window_impl->record.calls(),
              (std::vector<std::string>{"set_title one", "show", "set_title two", "fullscreen"}));
    EXPECT_FALSE(f.window_impl->record.off_ui_thread());
}

TEST(WindowCalls, QuestionsFromAnotherThreadAreAnsweredOnTheLoop) {
    Fixture f;
    EXPECT_EQ(f.window.is_visible(), Result<bool>(true));
    EXPECT_EQ(f.window.is_minimized(), Result<bool>(false));
    EXPECT_EQ(f.window.position(), (Result<std::pair<int, int>>(std::pair{10, 20})));
    EXPECT_EQ(f.window.inner_size(), (Result<std::pair<int, int>>(std::pair{800, 600})));
    // No draining is needed before reading: a question returns only once its hook has answered,
    // and the hook records first.
    EXPECT_EQ(f.window_impl->record.calls(),
              (std::vector<std::string>{"is_visible", "is_minimized", "position", "inner_size"}));
    EXPECT_FALSE(f.window_impl->record.off_ui_thread());
}

TEST(WindowCalls, AClosedWindowAnswersClosedAndItsHooksAreNotCalled) {
    Fixture f;
    f.window_impl->open = false;
    const std::pair<const char*, std::function<Result<void>()>> changes[] = {
        {"show", [&] { return f.window.show(); }},
        {"close", [&] { return f.window.close(); }},
        {"set_title", [&] { return f.window.set_title("x"); }},
        {"set_position", [&] { return f.window.set_position(1, 2); }},
        {"is_visible", [&] { return outcome(f.window.is_visible()); }},
        {"position", [&] { return outcome(f.window.position()); }},
    };
    // On the loop a change can report its own outcome, so changes and questions alike must answer
    // "closed" here.
    f.app->loop.run_there([&] {
        for (const auto& [name, call] : changes) EXPECT_EQ(call(), Result<void>(error("the window is closed"))) << name;
    });
    // From another thread a question still gets the answer; a change is dropped on the loop.
    EXPECT_EQ(f.window.is_fullscreen(), Result<bool>(error("the window is closed")));
    // Success only means the change was queued; the caller does not learn that the window had
    // gone.
    EXPECT_TRUE(f.window.maximize());
    f.app->loop.run_there([] {});
    EXPECT_TRUE(f.window_impl->record.calls().empty());
}

// The queue holds the wait, show, the closing, then hide. Both calls are made while the window is
// open, so only a check at the moment the work runs lets show through and drops hide.
TEST(WindowCalls, AChangeQueuedBeforeTheWindowClosedIsDropped) {
    Fixture f;
    std::promise<void> release;
    f.app->loop.hold(release.get_future().share());
    EXPECT_TRUE(f.window.show());
    f.app->loop.post([window = f.window_impl] { window->open = false; });
    EXPECT_TRUE(f.window.hide());
    release.set_value();
    f.app->loop.run_there([] {});
    EXPECT_EQ(f.window_impl->record.calls(), std::vector<std::string>{"show"});
}

TEST(WindowCalls, QueuedWorkKeepsTheWindowItActsOnAfterTheCallerLetGo) {
    Fixture f;
    std::promise<void> release;
    f.app->loop.hold(release.get_future().share());
    // Watches without owning, so the later lock() succeeds only if something else still holds the
    // window.
    std::weak_ptr<FakeWindow> watched = f.window_impl;
    {
        // Moving the fixture's pointer and clearing its handle leaves `caller` as the only owner
        // outside the queue, and it goes at the end of this block.
        Window caller(std::move(f.window_impl));
        f.window = Window(nullptr);
        EXPECT_TRUE(caller.set_title("late"));
    }
    // Taken while the loop is still held, so the owner found here can only be the queued change.
    // It also keeps the record readable after that work has been destroyed.
    auto still_there = watched.lock();
    ASSERT_TRUE(still_there) << "the queued change must hold the window";
    release.set_value();
    f.app->loop.run_there([] {});
    EXPECT_EQ(still_there->record.calls(), std::vector<std::string>{"set_title late"});
}

TEST(WindowCalls, ABackendFailureReachesTheCaller) {
    Fixture f;
    // Asked on the loop because a change from another thread returns before its hook has run and
    // could not carry this error back.
    f.app->loop.run_there([&] { EXPECT_EQ(f.window.start_dragging(), Result<void>(error("no pointer device"))); });
}

// Calls come from the test thread and the record is read without draining. Unlike window changes,
// these must therefore wait for their hook and bring back its answer.
TEST(WebViewCalls, EachCallReachesItsHookOnTheLoopOrAnswersThatTheViewIsGone) {
    struct Case {
        const char* name;
        std::function<Result<void>(const WebView&)> call;
        std::string hook;  // empty: refused before any hook
        Result<void> answer;
    };
    // The two refused factors are zero and infinity, which is what 1.0 / 0.0 gives. Their hook is
    // empty because the refusal must come before the backend is reached.
    const Case cases[] = {
        {"navigate", [](auto& v) { return v.navigate("https://a.test/"); }, "navigate https://a.test/", {}},
        {"reload", [](auto& v) { return v.reload(); }, "reload", {}},
        {"zoom", [](auto& v) { return v.set_zoom(1.5); }, "zoom 1.500000", {}},
        {"zero zoom", [](auto& v) { return v.set_zoom(0); }, "", error("invalid zoom factor")},
        {"endless zoom", [](auto& v) { return v.set_zoom(1.0 / 0.0); }, "", error("invalid zoom factor")},
        {"back", [](auto& v) { return v.go_back(); }, "back", {}},
        {"autosave", [](auto& v) { return v.set_password_autosave(false); }, "autosave", {}},
        {"url", [](auto& v) { return outcome(v.url()); }, "url", {}},
    };
    for (const auto& test : cases) {
        // Each case gets a fresh fixture for the live and the gone view, so records do not mix.
        for (bool open : {true, false}) {
            Fixture f;
            f.view_impl->open = open;
            auto done = test.call(f.view);
            // A gone view wins over a bad argument: zoom 0 gives "invalid zoom factor" on a live
            // view but "the web view is gone" on a gone one.
            auto expected = open ? test.answer : Result<void>(error("the web view is gone"));
            EXPECT_EQ(done, expected) << test.name << (open ? "" : ", gone");
            auto expected_calls =
                open && !test.hook.empty() ? std::vector<std::string>{test.hook} : std::vector<std::string>{};
            EXPECT_EQ(f.view_impl->record.calls(), expected_calls) << test.name;
            EXPECT_FALSE(f.view_impl->record.off_ui_thread()) << test.name;
        }
    }
}

TEST(WebViewCalls, ScriptsAndCookieQuestionsGoToALiveViewOnly) {
    for (bool open : {true, false}) {
        Fixture f;
        f.view_impl->open = open;
        std::promise<Result<std::string>> cookies;
        auto answer = cookies.get_future();
        f.view.eval("1 + 1");
        // The callback must be called even when the view is gone, with the error as its answer;
        // otherwise the wait below runs out.
        f.view.cookies_for_url("https://a.test/", [&](Result<std::string> header) { cookies.set_value(header); });
        // This wait covers the script too: it was sent first, so its hook has run by the time the
        // cookie answer arrives.
        ASSERT_EQ(answer.wait_for(kStuck), std::future_status::ready);
        EXPECT_EQ(answer.get(), open ? Result<std::string>("a=1") : Result<std::string>(error("the web view is gone")));
        auto expected =
            open ? std::vector<std::string>{"eval 1 + 1", "cookies https://a.test/"} : std::vector<std::string>{};
        EXPECT_EQ(f.view_impl->record.calls(), expected);
    }
}

TEST(WeakHandles, LockWhileSomethingHoldsTheObjectAndNotAfter) {
    auto app_impl = std::make_shared<FakeApp>();
    auto window_impl = std::make_shared<FakeWindow>(app_impl);
    App app(app_impl);
    Window window(window_impl);
    WeakApp weak_app = app.weak();
    WeakWindow weak_window = window.weak();
    ASSERT_TRUE(weak_app.lock());
    EXPECT_EQ(weak_app.lock()->impl(), app_impl);
    ASSERT_TRUE(weak_window.lock());
    EXPECT_EQ(weak_window.lock()->impl(), window_impl);

    // The handle and the local pointer both own the window, so both must go before the weak handle
    // stops locking.
    window = Window(nullptr);
    window_impl.reset();
    EXPECT_FALSE(weak_window.lock());
    EXPECT_TRUE(weak_app.lock()) << "the window went, the application stays";
    app = App(nullptr);
    // Works only because the window went first: FakeWindow owns its application, and would have
    // kept weak_app locking.
    app_impl.reset();
    EXPECT_FALSE(weak_app.lock());
    EXPECT_FALSE(WeakApp().lock());
}

#ifndef NDEBUG
// Debug builds only: release builds check nothing.
TEST(UiThreadAssertion, StopsADebugBuildWhereUserInterfaceCodeRunsElsewhere) {
    // The threadsafe style runs the child as a fresh start of the test program instead of
    // continuing from a bare fork, which matters because FakeApp starts a thread. The application
    // is created inside the statement, so its loop belongs to the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            App app(std::make_shared<FakeApp>());
            (void)app.service<Service>();  // the service list is the user-interface thread's
        },
        "must run on the user-interface thread");
}
#endif

// `ok` and `value` are what the page should receive. A failure carries its error text as the
// value, and a change without a result carries null.
TEST(RouteCall, WindowCommandsAnswerFromTheCallingWindow) {
    struct Case {
        const char* command;
        Json args;
        bool open;
        bool ok;
        Json value;
    };
    const Case cases[] = {
        {"plugin:window|is_fullscreen", Json::object(), true, true, true},
        {"plugin:window|set_fullscreen", Json{{"fullscreen", false}}, true, true, nullptr},
        {"plugin:window|start_dragging", Json::object(), true, false, "no pointer device"},
        {"plugin:window|is_fullscreen", Json::object(), false, false, "the window is closed"},
        {"plugin:window|set_fullscreen", Json{{"fullscreen", true}}, false, false, "the window is closed"},
    };
    for (const auto& test : cases) {
        Fixture f;
        f.window_impl->open = test.open;
        // Collects every answer instead of the last one, so a command that answers twice is caught
        // as well as one that never does.
        std::vector<std::pair<bool, Json>> sent;
        Invoke call{test.command, test.args, f.window, "veld://localhost/",
                    Responder([&](bool ok, Json value) { sent.emplace_back(ok, std::move(value)); })};
        // Page calls arrive on the user-interface thread.
        f.app->loop.run_there([&] { detail::route_call({}, nullptr, call); });
        // Must be an ASSERT: the lines below index the first answer. Reading `sent` without a lock
        // is fine because run_there() has waited for the routed call to finish.
        ASSERT_EQ(sent.size(), 1u) << test.command;
        EXPECT_EQ(sent[0].first, test.ok) << test.command;
        EXPECT_EQ(sent[0].second, test.value) << test.command;
    }
}

}  // namespace
}  // namespace veld
