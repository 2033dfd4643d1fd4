#pragma once
// What every document of a window receives before its own scripts, and the engine's switches.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "util/config.hpp"
#include "veld/app.hpp"

namespace tarn {

// The first window configuration as compact JSON, thirty keys in order, then the configured host's
// registrable domain.
std::expected<std::string, std::string> serialize_page_config(const WindowConfig& window);

// "window.tarnConfig = " + config + "; window.tarnNativeDownloads = true;"
std::string build_config_script(const WindowConfig& window);

// The proxy switch for `proxy_url`, e.g. "--proxy-server=http://host:80"; none when no proxy applies.
std::optional<std::string> proxy_switch(const std::string& proxy_url);

// The engine's extra arguments, built in their fixed order.
std::string build_browser_switches(const WindowConfig& window, const std::string& proxy_url);

// The configuration script and the page scripts, in injection order with their frame scopes.
std::vector<veld::InitScript> build_init_scripts(const WindowConfig& window);

}  // namespace tarn
