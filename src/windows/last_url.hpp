#pragma once
// Memory of the main window's last address: "last-url.txt" in the per-application folder.
#include <filesystem>
#include <optional>

#include "util/url.hpp"
#include "veld/app.hpp"

namespace tarn {

inline constexpr const char* kLastUrlFile = "last-url.txt";

// The saved address, when there is a usable one (http or https).
std::optional<Url> read_last_url(const veld::App& app);

// Writes the main window's current address, if it is an http or https one.
void save_last_url(const veld::App& app);

// The same on a given folder; a failure is logged as one line.
std::optional<Url> read_last_url_file(const std::filesystem::path& folder);
void write_last_url_file(const std::filesystem::path& folder, const Url& url);

}  // namespace tarn
