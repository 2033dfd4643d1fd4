#pragma once
// Absolute URLs, parsed and serialised the way browsers do for the parts this program relies on:
// leading and trailing spaces and control characters are ignored, scheme and host are lower-cased,
// a scheme's default port is dropped, IPv6 hosts are kept in brackets.
#include <optional>
#include <string>
#include <string_view>

#include <expected>

namespace tarn {

struct Url {
    std::string scheme;  // lower case, without ":"
    std::string host;    // empty when the URL has none; IPv6 in brackets
    std::optional<int> port;  // explicit and not the scheme's default
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    std::string text;  // the serialised URL

    // "scheme://host[:port]" for URLs with a host, "null" otherwise.
    std::string origin() const;
};

std::expected<Url, std::string> parse_url(std::string_view text);

// Resolves `reference` against the absolute `base`.
std::expected<Url, std::string> resolve_url(const Url& base, std::string_view reference);

std::optional<int> default_port(std::string_view scheme);

}  // namespace tarn
