#pragma once
// The state registered with the shell during setup and reachable from every later handler.
#include <atomic>
#include <cstdint>
#include <string>

#include "util/config.hpp"
#include "veld/identity.hpp"

namespace tarn {

struct AppState {
    TarnConfig config;
    veld::Identity identity;
    std::atomic<std::uint32_t> window_counter{0};
};

}  // namespace tarn
