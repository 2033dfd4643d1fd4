#pragma once
// Memory of the main window's last address: "last-url.txt" in the per-application folder.
#include <filesystem>
#include <optional>

#include "util/site_scope.hpp"
#include "util/url.hpp"
#include "veld/app.hpp"

namespace tarn {

inline constexpr const char* kLastUrlFile = "last-url.txt";

// An address worth coming back to: an http or https page of the configured site.
bool may_remember(const Url& url, const SiteScope& scope);

// The saved address, when there is a usable one (see may_remember).
std::optional<Url> read_last_url(const veld::App& app);

// Writes the main window's current address, if it is one to remember.
void save_last_url(const veld::App& app);

// The same on a given folder; a failure is logged as one line.
std::optional<Url> read_last_url_file(const std::filesystem::path& folder);
void write_last_url_file(const std::filesystem::path& folder, const Url& url);

}  // namespace tarn
