/*
 * Turns the configured "web" windows into URL patterns and grants those origins the embedded
 * permission set. The patterns are derived first, so a URL that cannot be used ends the setup with
 * an error before any capability reaches the app.
 */
#include "program/permissions.hpp"

#include <algorithm>

#include "util/embedded.hpp"
#include "util/url.hpp"
#include "veld/url_pattern.hpp"

namespace tarn {

std::expected<std::vector<std::string>, std::string> derive_origin_patterns(const TarnConfig& config) {
    std::vector<std::string> patterns;
    for (const auto& window : config.windows) {
        if (window.url_type != "web") continue;
        auto url = parse_url(window.url);
        if (!url) return std::unexpected(url.error());
        if (url->host.empty()) return std::unexpected("Remote IPC requires a hostname");
        if (url->scheme != "http" && url->scheme != "https") {
            return std::unexpected("Remote IPC requires a literal HTTP or HTTPS origin");
        }
        // These characters could act as pattern syntax, so a host such as "*.example.com" is
        // refused rather than widening the grant.
        if (url->host.find_first_of("*?(){}\\") != std::string::npos) {
            return std::unexpected("Remote IPC requires a literal HTTP or HTTPS origin");
        }
        std::string port = url->port ? ":" + std::to_string(*url->port) : "";
        std::string host;
        // A bare colon in a pattern would not be read as part of the host, so an IPv6 "::1"
        // becomes "\:\:1".
        for (char c : url->host) {
            if (c == ':') host += '\\';
            host += c;
        }
        std::string pattern = url->scheme + "://" + host + port + "/*";
        if (auto parsed = veld::UrlPattern::parse(pattern); !parsed) return std::unexpected(parsed.error());
        // Two windows on one origin with different paths give the same pattern, which is kept
        // once.
        if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) patterns.push_back(pattern);
    }
    return patterns;
}

veld::Result<void> add_configured_origins_capability(const veld::App& app, const TarnConfig& config) {
    auto patterns = derive_origin_patterns(config);
    if (!patterns) return veld::error(patterns.error());
    if (patterns->empty()) return {};
    auto files = embedded_permission_files();
    if (files.empty()) return veld::error("the permission set file is missing");
    // The first embedded set serves as the template: its identifier and scope are replaced below,
    // its other contents stay.
    auto capability = veld::parse_capability(files.front().content);
    if (!capability) return veld::error(capability.error());
    capability->identifier = "tarn-configured-origins";
    capability->local = false;
    capability->remote_urls = std::move(*patterns);
    return app.add_capability(std::move(*capability));
}

}  // namespace tarn
