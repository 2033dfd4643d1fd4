#pragma once
// Which addresses belong to the configured site: `internal_url_regex` when it is set and valid,
// otherwise the configured host and every host under its registrable domain (Public Suffix List).
// The page scripts apply the same rule with the domain the host hands them.
#include <optional>
#include <regex>
#include <string>

#include "util/config.hpp"
#include "util/url.hpp"

namespace tarn {

struct SiteScope {
    std::string host;    // of the configured address; empty when it has none (a local page)
    std::string domain;  // the host's registrable domain; empty when none is known
    // `internal_url_regex`, searched anywhere in the address as the page's RegExp.test does.
    std::optional<std::regex> pattern;
};

// From the first window configuration. An expression the ECMAScript grammar here refuses is left
// out, as the page leaves out one its engine refuses.
SiteScope site_scope(const WindowConfig& window);

// The host is the site's host, its registrable domain or a name under that domain.
bool host_in_site(const std::string& host, const SiteScope& scope);

// The page's internal-address test: the expression when there is one; otherwise `target` has a
// host, and it is `base`'s host or both are in the site.
bool is_internal_address(const Url& target, const Url& base, const SiteScope& scope);

// A page of the site itself: the expression when there is one, otherwise a web address on a host
// in the site. Other pages are foreign: a sign-in page, a page a link or redirect led to.
bool belongs_to_site(const Url& url, const SiteScope& scope);

}  // namespace tarn
