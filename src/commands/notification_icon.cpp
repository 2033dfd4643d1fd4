/*
 * Fetches a notification's icon and hands the decoded image, or nothing, to a callback posted
 * through the app. fetch_notification_icon starts the timer, asks the web view for cookies where
 * the icon may have them, then runs download_icon in a task. Timer and task both end in
 * Pending::answer, which lets the first through. They share ownership of Pending, so it lives
 * until the last of them is done.
 */
#include "commands/notification_icon.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "commands/download_http.hpp"
#include "commands/http_proxy.hpp"
#include "util/url.hpp"

namespace tarn {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxIconBytes = 1 << 20;
constexpr auto kIconTimeLimit = std::chrono::milliseconds(3000);
constexpr int kMaxRedirects = 5;

// Whichever comes first, the fetch or the time limit, answers; the other finds it answered.
struct Pending {
    veld::WeakApp app;
    Clock::time_point deadline;
    std::atomic<bool> answered{false};
    std::mutex mutex;
    std::function<void(std::optional<veld::Image>)> done;

    // The exchange sets the flag and reads its old value in one step, so two threads cannot both
    // pass. Once the app is gone the callback is not run at all. The posted task holds self, which
    // keeps this object alive until then.
    void answer(std::optional<veld::Image> image, const std::shared_ptr<Pending>& self) {
        if (answered.exchange(true)) return;
        auto alive = app.lock();
        if (!alive) return;
        alive->post([self, image = std::move(image)]() mutable {
            std::function<void(std::optional<veld::Image>)> handler;
            {
                std::lock_guard lock(self->mutex);
                // Taken out under the lock but run after its release, so the callback never runs
                // with the mutex held.
                handler = std::exchange(self->done, nullptr);
            }
            if (handler) handler(std::move(image));
        });
    }
};

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::vector<std::uint8_t>> download_icon(Url url, const std::optional<std::string>& cookies,
                                                       const std::optional<std::string>& proxy,
                                                       const Pending& pending) {
    auto transfer = HttpTransfer::open(proxy);
    if (!transfer) return std::nullopt;
    // The first request plus up to five redirects makes six rounds at most.
    for (int redirects = 0; redirects <= kMaxRedirects; ++redirects) {
        std::vector<std::pair<std::string, std::string>> headers;
        // Cookies go only to the address they were asked for, not to where it redirects.
        if (redirects == 0 && cookies && !cookies->empty() && is_valid_header_value(*cookies)) {
            headers.emplace_back("Cookie", *cookies);
        }
        ResponseHead head;
        std::vector<std::uint8_t> body;
        bool too_big = false;
        TransferHandlers handlers;
        handlers.head = [&](const ResponseHead& received) {
            head = received;
            // Refusing any other status makes get() fail, but head has been copied by then, so the
            // redirect check below still has the status and location.
            return received.status == 200;
        };
        handlers.chunk = [&](const char* data, std::size_t size) {
            // Tested before the insert, so the body never grows past 1 MiB; exactly 1 MiB is still
            // accepted.
            if (body.size() + size > kMaxIconBytes) {
                too_big = true;
                return false;
            }
            body.insert(body.end(), data, data + size);
            return true;
        };
        handlers.cancelled = [&] { return pending.answered.load() || Clock::now() >= pending.deadline; };
        auto got = transfer->get(url, headers, handlers);
        if (got && head.status == 200 && !too_big) return body;
        if (!is_redirect(head.status) || !head.location) return std::nullopt;
        // Location may be relative, so it is resolved against the address just requested. A result
        // that is not http or https ends the fetch.
        auto next = resolve_url(url, *head.location);
        if (!next || !is_web_icon(next->serialize())) return std::nullopt;
        url = std::move(*next);
    }
    return std::nullopt;
}

// Only an icon of the page's own origin is fetched with the cookies the window holds for it.
bool icon_takes_cookies(const std::string& icon, const std::string& page_url) {
    auto icon_url = parse_url(icon);
    auto page = parse_url(page_url);
    if (!icon_url || !page) return false;
    std::string origin = icon_url->origin();
    // Origins that have no host and port to compare all read "null", so two unrelated ones would
    // look equal; they get no cookies.
    return origin != "null" && origin == page->origin();
}

}  // namespace

bool is_web_icon(const std::string& icon) { return icon.starts_with("https://") || icon.starts_with("http://"); }

void fetch_notification_icon(const veld::Window& window, const std::string& icon, const std::string& page_url,
                             std::function<void(std::optional<veld::Image>)> done) {
    auto pending = std::make_shared<Pending>();
    veld::App app = window.app();
    pending->app = app.weak();
    pending->deadline = Clock::now() + kIconTimeLimit;
    pending->done = std::move(done);
    auto url = parse_url(icon);
    if (!url) {
        // Goes through answer() like the other endings, so the callback is posted and not run
        // inside this call.
        pending->answer(std::nullopt, pending);
        return;
    }
    // The time limit holds even when the cookie query or the transfer never ends.
    app.tasks().spawn_after(kIconTimeLimit, [pending] { pending->answer(std::nullopt, pending); });
    auto fetch = [pending, url = *url, proxy = request_proxy(app)](std::optional<std::string> cookies) {
        auto alive = pending->app.lock();
        // Cookies can arrive after the time limit has answered; a transfer would then be wasted.
        if (!alive || pending->answered) return;
        alive->tasks().spawn([pending, url, proxy, cookies = std::move(cookies)] {
            auto bytes = download_icon(url, cookies, proxy, *pending);
            std::optional<veld::Image> image;
            if (bytes) {
                // Data that cannot be decoded leaves the image empty, the same answer as a failed
                // download.
                if (auto decoded = veld::decode_image(*bytes)) image = std::move(*decoded);
            }
            pending->answer(std::move(image), pending);
        });
    };
    if (!icon_takes_cookies(icon, page_url)) {
        fetch(std::nullopt);
        return;
    }
    window.webview().cookies_for_url(icon, [fetch = std::move(fetch)](veld::Result<std::string> cookies) {
        // A failed cookie query does not end the fetch; the icon is requested without cookies.
        fetch(cookies ? std::optional(std::move(*cookies)) : std::nullopt);
    });
}

}  // namespace tarn
