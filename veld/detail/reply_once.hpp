#pragma once
// The one answer to one page call. A task may answer from any thread; the answer reaches the page
// on the user-interface thread, where the last reference to the engine's objects is dropped too. A
// call that nobody answered is answered when its responder goes, and a channel that outlives the
// application lets its engine objects go without keeping the application alive.
#include <atomic>
#include <memory>
#include <utility>

#include "detail/impl.hpp"
#include "veld/app.hpp"

namespace veld::detail {

// `Route` is copyable and says where the answer goes: `encode(ok, value)` makes the answer on the
// answering thread, `deliver(ok, encoded)` hands it to the page on the user-interface thread, and
// `release()` runs there once, when the channel goes, answered or not.
template <typename Route>
class ReplyOnce {
public:
    ReplyOnce(Route route, std::weak_ptr<AppImpl> app) : route_(std::move(route)), app_(std::move(app)) {}
    ReplyOnce(const ReplyOnce&) = delete;
    ReplyOnce& operator=(const ReplyOnce&) = delete;

    ~ReplyOnce() {
        bool unanswered = !sent_.exchange(true);
        auto app = app_.lock();
        if (!app) return;
        auto finish = [route = std::move(route_), unanswered] {
            if (unanswered) route.deliver(false, route.encode(false, Json("the command ended without an answer")));
            route.release();
        };
        if (app->on_ui_thread()) {
            finish();
        } else {
            app->post(std::move(finish));
        }
    }

    void send(bool ok, const Json& value) {
        if (sent_.exchange(true)) return;
        auto app = app_.lock();
        if (!app) return;
        app->run_on_ui([route = route_, ok, encoded = route_.encode(ok, value)] { route.deliver(ok, encoded); });
    }

private:
    Route route_;
    std::weak_ptr<AppImpl> app_;
    std::atomic<bool> sent_{false};
};

}  // namespace veld::detail
