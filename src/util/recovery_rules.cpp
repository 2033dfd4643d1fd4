/*
 * Paces automatic reloads from remembered failure times; callers pass `now`, which must not run
 * backwards between calls.
 */
#include "util/recovery_rules.hpp"

#include <algorithm>

namespace tarn {

bool RendererEnds::reload_after_end(Clock::time_point now) {
    while (!ends_.empty() && now - ends_.front() >= kRendererEndWindow) ends_.pop_front();
    ends_.push_back(now);
    // The present end is already counted, so the fourth within the window gives false.
    return static_cast<int>(ends_.size()) <= kRendererEndsAllowed;
}

std::chrono::seconds NetworkRetries::delay_after_failure(const std::string& url, Clock::time_point now) {
    constexpr std::chrono::minutes kLoadAllowance{1};
    // With a 20 s delay, a failure of the same address up to 80 s after the last one gives 40 s.
    bool retry_failed = delay_.count() > 0 && url == url_ && now - failed_at_ <= delay_ + kLoadAllowance;
    delay_ = retry_failed ? std::min(delay_ * 2, kLongestDelay) : kFirstDelay;
    url_ = url;
    failed_at_ = now;
    return delay_;
}

}  // namespace tarn
