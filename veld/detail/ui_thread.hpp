#pragma once
// The one way onto the user-interface thread: work posted to the event loop. The portable layer
// uses it for every window and web view call; backend code uses it where it needs an answer from
// that thread.
#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "detail/guard.hpp"
#include "detail/impl.hpp"

namespace veld::detail {

// How long a thread other than the user-interface thread waits for an answer from it.
inline constexpr auto kUiQueryTimeout = std::chrono::seconds(10);

// Logs where code that must run on the user-interface thread ran elsewhere, then aborts.
[[noreturn]] void ui_thread_violated(const char* file, int line, const char* function) noexcept;

// Runs `work` on the user-interface thread and answers with its result; on that thread it runs at
// once. Another thread waits at most kUiQueryTimeout, then answers with an error.
//
// Work may outlive the caller: a caller that gave up has gone, but its work still runs when the
// loop gets to it. `work` must therefore own everything it touches (capture shared pointers or weak
// handles), never `this` or references to the caller's variables.
template <class T>
Result<T> call_on_ui(AppImpl& app, std::function<Result<T>()> work) {
    if (app.on_ui_thread()) return work();
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto answer = promise->get_future();
    app.post([promise, work = std::move(work)] {
        Result<T> result = error("the call failed on the user-interface thread");
        (void)guarded("A call on the user-interface thread", [&] { result = work(); });
        promise->set_value(std::move(result));
    });
    if (answer.wait_for(kUiQueryTimeout) != std::future_status::ready) {
        return error("the user-interface thread did not answer in time");
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        // The loop has ended and dropped the work without running it.
        return error("the application has ended");
    }
}

}  // namespace veld::detail

// Stops a debug build where code that must run on the user-interface thread runs on another;
// `app` is anything that knows that thread (`on_ui_thread()`). Release builds check nothing.
#ifdef NDEBUG
#define VELD_ASSERT_UI(app) ((void)0)
#else
#define VELD_ASSERT_UI(app) \
    ((app).on_ui_thread() ? (void)0 : ::veld::detail::ui_thread_violated(__FILE__, __LINE__, __func__))
#endif
