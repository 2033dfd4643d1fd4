/*
 * Tests a parsed address against fixed host and path patterns; one hit is enough, except that a
 * Facebook dialog needs both host and path to match. Host and path are lowered first, because the
 * patterns hold only lower-case letters and match case-sensitively.
 */
#include "util/signin_address.hpp"

#include <algorithm>
#include <cctype>
#include <regex>
#include <string>

namespace tarn {
namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool matches(const std::regex& pattern, const std::string& text) { return std::regex_search(text, pattern); }

}  // namespace

bool is_signin_address(const Url& url) {
    // The expressions are those of the page script, in the same ECMAScript grammar.
    static const std::regex provider_hosts(
        R"(^(?:accounts\.google\.(?:com|[a-z]{2}|com\.[a-z]{2}|co\.[a-z]{2})|login\.microsoftonline\.com|appleid\.apple\.com)$)");
    // The name must fill a whole segment, at any depth: "/app/login" and "/oauth2/token" match,
    // "/login-help" does not.
    static const std::regex signin_path(R"(/(?:oauth|oauth2|auth|authorize|signin|login|servicelogin)(?:/|$))");
    static const std::regex facebook_host(R"(^(?:www\.)?facebook\.com$)");
    static const std::regex facebook_dialog(R"(^/(?:[^/]+/)?dialog(?:/.*)?$)");
    // The dot or start before the name admits "acme.okta.com" but not "notokta.com".
    static const std::regex enterprise_host(R"((?:^|\.)(?:okta\.com|onelogin\.com)$)");
    static const std::regex enterprise_path(
        R"(/saml2?/(?:sso|acs|login|metadata|consume|redirect|callback|continue)|)"
        R"(/sso/(?:saml|oidc|oauth|login|authorize|redirect|callback|acs|start|continue|metadata)|)"
        R"(/adfs/ls\b)");
    std::string host = lower(url.host);
    std::string path = lower(url.path);
    return matches(provider_hosts, host) || matches(signin_path, path) ||
           (matches(facebook_host, host) && matches(facebook_dialog, path)) || matches(enterprise_host, host) ||
           matches(enterprise_path, path);
}

}  // namespace tarn
