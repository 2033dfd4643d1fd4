#pragma once
// The permission set for the remote origins of the configured windows.
#include <expected>
#include <string>
#include <vector>

#include "util/config.hpp"
#include "veld/app.hpp"

namespace tarn {

// One pattern per distinct origin of a "web" window, e.g. "https://example.com:8443/*".
std::expected<std::vector<std::string>, std::string> derive_origin_patterns(const TarnConfig& config);

// Adds "tarn-configured-origins" when there is at least one pattern.
veld::Result<void> add_configured_origins_capability(const veld::App& app, const TarnConfig& config);

}  // namespace tarn
