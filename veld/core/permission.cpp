/*
 * Carries one yes-or-no answer to a callback; copies of a decision share one state, so the first
 * answer through any of them counts.
 */
#include "veld/permission.hpp"

#include <atomic>

namespace veld {

struct PermissionDecision::State {
    Send send;
    std::atomic<bool> answered{false};
};

PermissionDecision::PermissionDecision(Send send) : state_(std::make_shared<State>()) {
    state_->send = std::move(send);
}

void PermissionDecision::allow() const {
    // The exchange lets one caller through, even when threads race.
    if (state_->answered.exchange(true)) return;
    state_->send(true);
}

void PermissionDecision::deny() const {
    if (state_->answered.exchange(true)) return;
    state_->send(false);
}

bool PermissionDecision::answered() const { return state_->answered.load(); }

}  // namespace veld
