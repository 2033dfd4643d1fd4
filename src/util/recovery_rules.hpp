#pragma once
// When a page that could not be shown is loaded again by itself.
#include <chrono>
#include <deque>
#include <string>

namespace tarn {

using Clock = std::chrono::steady_clock;

// A renderer that ends is reloaded, unless it has ended more than `kRendererEndsAllowed` times
// within `kRendererEndWindow`: a page that crashes its renderer as it loads would otherwise loop.
class RendererEnds {
public:
    static constexpr int kRendererEndsAllowed = 3;
    static constexpr std::chrono::seconds kRendererEndWindow{60};
    // Counts an end at `now`; true when the page is to be reloaded.
    bool reload_after_end(Clock::time_point now);

private:
    std::deque<Clock::time_point> ends_;
};

// A page that failed for a network reason is tried again after 10 s, then twice as long after each
// retry that fails as well, up to 5 minutes.
class NetworkRetries {
public:
    static constexpr std::chrono::seconds kFirstDelay{10};
    static constexpr std::chrono::seconds kLongestDelay{300};
    // How long the page showing the failure of `url` at `now` waits before it tries again. A failure
    // of the same address within its last wait (and a minute for the load) is a retry that failed.
    std::chrono::seconds delay_after_failure(const std::string& url, Clock::time_point now);

private:
    std::string url_;
    Clock::time_point failed_at_{};
    std::chrono::seconds delay_{0};
};

}  // namespace tarn
