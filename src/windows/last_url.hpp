#pragma once
// Memory of the main window's last address: "last-url.txt" in the per-application folder.
#include <optional>

#include "util/url.hpp"
#include "veld/app.hpp"

namespace tarn {

inline constexpr const char* kLastUrlFile = "last-url.txt";

// The saved address, when there is a usable one (http or https).
std::optional<Url> read_last_url(const veld::App& app);

// Writes the main window's current address, if it is an http or https one.
void save_last_url(const veld::App& app);

}  // namespace tarn
