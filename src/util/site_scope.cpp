/*
 * Works out what the configured site covers, then answers address questions from that `SiteScope`.
 * `site_scope` fills it from the window's address and expression; when the expression compiled, it
 * alone decides whether an address is internal or the site's own. Otherwise hosts are compared
 * with trailing dots removed, so "example.com." equals "example.com".
 */
#include "util/site_scope.hpp"

#include "util/registrable_domain.hpp"

namespace tarn {
namespace {

bool is_web(const Url& url) { return url.scheme == "http" || url.scheme == "https"; }

std::string without_trailing_dots(std::string host) {
    while (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

bool ends_with_label(const std::string& host, const std::string& domain) {
    // The dot before the suffix is required: "a.example.com" is under "example.com",
    // "badexample.com" is not.
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

SiteScope site_scope(const WindowConfig& window) {
    SiteScope scope;
    if (auto url = parse_url(window.url); url && url->has_host) {
        scope.host = without_trailing_dots(url->host);
        scope.domain = registrable_domain(scope.host).value_or("");
    }
    if (!window.internal_url_regex.empty()) {
        try {
            scope.pattern.emplace(window.internal_url_regex, std::regex::ECMAScript);
        } catch (const std::regex_error&) {
            scope.pattern.reset();
        }
    }
    return scope;
}

bool host_in_site(const std::string& host, const SiteScope& scope) {
    std::string name = without_trailing_dots(host);
    // A local page leaves `scope.host` empty, so an empty name would equal it.
    if (name.empty()) return false;
    if (name == scope.host) return true;
    return !scope.domain.empty() && (name == scope.domain || ends_with_label(name, scope.domain));
}

bool is_internal_address(const Url& target, const Url& base, const SiteScope& scope) {
    if (scope.pattern) return std::regex_search(target.text, *scope.pattern);
    if (target.host.empty()) return false;
    // Links within one host stay internal even when that host lies outside the site.
    if (without_trailing_dots(target.host) == without_trailing_dots(base.host)) return true;
    return host_in_site(target.host, scope) && host_in_site(base.host, scope);
}

bool belongs_to_site(const Url& url, const SiteScope& scope) {
    if (scope.pattern) return std::regex_search(url.text, *scope.pattern);
    return is_web(url) && host_in_site(url.host, scope);
}

}  // namespace tarn
