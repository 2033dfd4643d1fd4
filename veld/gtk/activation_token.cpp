/*
 * Keeps one token for the whole process: a scope swaps its own in and its destructor restores the
 * previous one, so nested scopes unwind in reverse.
 */
#include "activation_token.hpp"

#include <utility>

namespace veld::gtk {
namespace {

std::string& current() {
    static std::string token;
    return token;
}

}  // namespace

ActivationTokenScope::ActivationTokenScope(std::string token) : previous_(std::exchange(current(), std::move(token))) {}

ActivationTokenScope::~ActivationTokenScope() { current() = std::move(previous_); }

const std::string& current_activation_token() { return current(); }

}  // namespace veld::gtk
