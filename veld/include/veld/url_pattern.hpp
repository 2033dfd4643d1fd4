#pragma once
// URL patterns as the URL Pattern standard reads a pattern string ("https://example.com:8443/*",
// "http://[\:\:1]:3000/*", "https://*.example.com/*"): the string is split into its eight
// components, each component is parsed into fixed text, named groups (":name"), wildcards ("*") and
// "{...}" groups with modifiers, and a URL matches when every component matches.
//
// Regular-expression groups ("(\d+)") are refused at parse time, except "(.*)", which the standard
// itself reads as a wildcard: the shell's permission sets never need them, and matching stays a
// linear scan that no URL length can turn into deep recursion.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "veld/result.hpp"
#include "veld/url.hpp"

namespace veld {

enum class UrlComponent { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };

class UrlPattern {
public:
    // Parses a pattern string; the error text says what is wrong with it.
    static Result<UrlPattern> parse(std::string_view pattern);

    // A URL that does not parse matches nothing.
    bool matches(std::string_view url) const;
    bool matches(const Url& url) const;

    // The component's pattern text after parsing (for example "*" or "" for an unspecified port).
    const std::string& component(UrlComponent which) const;

    struct Part {
        enum class Kind { Fixed, SegmentWildcard, FullWildcard };
        enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };
        Kind kind = Kind::Fixed;
        Modifier modifier = Modifier::None;
        std::string value;  // fixed text
        std::string prefix, suffix;
    };
    struct Compiled {
        std::string text;
        std::vector<Part> parts;
        char delimiter = '\0';  // what a segment wildcard stops at; '\0' for none
    };

private:
    std::array<Compiled, 8> components_;
};

}  // namespace veld
