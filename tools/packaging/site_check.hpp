#pragma once
// A look at the site before it is packaged: where its start address ends after redirects. The
// page bridge answers only pages of the configured origin, so a site that moves its visitors to
// another origin (a "www." host, another scheme) gets no host commands on the page people see.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "util/url.hpp"
#include "veld/result.hpp"

namespace tarn::packaging {

struct Visit {
    std::vector<std::string> addresses;  // the start address, then every redirect target
    long status = 0;                     // the final answer's status
};

// GETs `start` with the program's own HTTP client, through the proxy the program would take for
// the configured `proxy_url`, and follows redirects (at most `limit`).
veld::Result<Visit> visit_start_address(const Url& start, const std::string& user_agent, const std::string& proxy_url,
                                        int limit = 10, std::chrono::seconds timeout = std::chrono::seconds(20));

// The warning for a visit that ends on another origin than the configured address's.
std::optional<std::string> origin_warning(const Url& configured, const Url& final_address);

}  // namespace tarn::packaging
