#pragma once
// The Referer a download sends, as a browser would under strict-origin-when-cross-origin: the
// full page address to its own origin, only the origin elsewhere, nothing from https to http.
#include <optional>
#include <string>

#include "util/url.hpp"

namespace tarn {

// The page address a download starts from: `page_url` only when it has the origin of the page the
// web view shows now (an http or https page), so a page cannot name another site as its source.
// The accepted address comes back in its parsed form.
std::optional<std::string> first_referrer_source(const std::optional<std::string>& page_url,
                                                 const std::optional<std::string>& current_url);

// The Referer for a request to `target` made from `source`, or none.
std::optional<std::string> referrer_for(const std::optional<std::string>& source, const Url& target);

}  // namespace tarn
