#pragma once
// Which proxy the program's own HTTP requests take: downloads, notification icons and the
// packer's look at the site. They go where the web view goes, so that on a network reached only
// through the proxy they work, and so that they never show the user's address where the pages
// do not.
#include <optional>
#include <string>
#include <string_view>

#include "veld/app.hpp"

namespace tarn {

// The proxy address for the configured `proxy_url`, as the web view is given it: any scheme, the
// client refusing one it cannot use rather than going around it. Nothing when `proxy_url` is
// empty or cannot be read; the system's own proxy settings apply then, as they do for the web view.
std::optional<std::string> request_proxy(std::string_view proxy_url);

// The same for the running program's configuration; nothing before its setup has run.
std::optional<std::string> request_proxy(const veld::App& app);

}  // namespace tarn
