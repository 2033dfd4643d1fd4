#pragma once
// Fetching what a site serves for packaging (its page, manifest and icons) with the program's own
// HTTP client: redirects followed here, a deadline per resource and a cap on the body. Whatever
// comes back is the site's, not ours: bounded, and only read, never run.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "util/url.hpp"
#include "veld/result.hpp"

namespace tarn::packaging {

struct FetchLimits {
    std::size_t max_bytes = 0;  // 0: only the head is wanted, the body is not read
    bool keep_start = false;    // a longer body is cut at max_bytes rather than refused
    int redirects = 10;
    std::chrono::milliseconds timeout = std::chrono::seconds(15);
};

struct Fetched {
    std::vector<std::string> addresses;  // the address asked for, then every redirect target
    long status = 0;
    std::optional<std::string> content_type;  // the media type, lower case, without parameters
    std::string body;
};

// GETs `url` through the proxy the program would take for `proxy_url`. Errors name the address
// and say what went wrong ("cannot reach ...", "... is larger than ..."); any answer that is not a
// redirect, error statuses included, is returned.
veld::Result<Fetched> fetch(const Url& url, const std::string& user_agent, const std::string& proxy_url,
                            const FetchLimits& limits);

// "image/svg+xml" from "Image/SVG+XML; charset=utf-8".
std::string media_type(std::string_view content_type);

}  // namespace tarn::packaging
