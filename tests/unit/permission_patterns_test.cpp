// The configured-origins permission set: which origin patterns a configuration yields, and which
// configurations stop the program at start.
#include <gtest/gtest.h>

#include "program/permissions.hpp"
#include "veld/url_pattern.hpp"

namespace tarn {
namespace {

// Makes one window for each pair of type and URL, in the order given, and leaves the other
// settings at their defaults. The order matters because the derived patterns follow it.
TarnConfig config_with(std::vector<std::pair<std::string, std::string>> windows) {
    TarnConfig config;
    for (auto& [type, url] : windows) {
        WindowConfig window;
        window.url_type = type;
        window.url = url;
        config.windows.push_back(window);
    }
    return config;
}

struct PatternCase {
    // Becomes part of the test's name, where googletest accepts only letters, digits and
    // underscores, and must be unique within its table.
    const char* name;
    std::vector<std::pair<std::string, std::string>> windows;
    // Empty means that the derivation succeeds and yields no pattern, which is not the same as
    // failing.
    std::vector<std::string> patterns;
};

class DerivedPatterns : public testing::TestWithParam<PatternCase> {};

TEST_P(DerivedPatterns, AreOnePerOriginInConfigurationOrder) {
    auto derived = derive_origin_patterns(config_with(GetParam().windows));
    // The streamed error() is evaluated only when the assertion fails, that is, when there is an
    // error to read.
    ASSERT_TRUE(derived.has_value()) << derived.error();
    EXPECT_EQ(*derived, GetParam().patterns);
}

// In order_kept_local_skipped the fourth window has port 443, the default for https, so it equals
// the first and adds nothing: four windows give two patterns. A window counts only if its type is
// exactly "web", so "Web", "web " and a local window with an https address give none. The colons
// of an IPv6 host are escaped because a bare colon starts a named group in a URL pattern.
INSTANTIATE_TEST_SUITE_P(
    Table, DerivedPatterns,
    testing::Values(
        PatternCase{"local_only", {{"local", "index.html"}, {"local", "https://example.com/"}}, {}},
        PatternCase{"no_windows", {}, {}},
        PatternCase{"root", {{"web", "https://example.com/"}}, {"https://example.com/*"}},
        PatternCase{"default_port_dropped", {{"web", "https://example.com:443/"}}, {"https://example.com/*"}},
        PatternCase{
            "port_path_query_fragment", {{"web", "http://example.com:8080/a?b#c"}}, {"http://example.com:8080/*"}},
        PatternCase{"ipv6", {{"web", "http://[::1]:3000/"}}, {"http://[\\:\\:1]:3000/*"}},
        PatternCase{"same_origin_once",
                    {{"web", "https://example.com/a"}, {"web", "https://example.com/b?c"}},
                    {"https://example.com/*"}},
        PatternCase{"order_kept_local_skipped",
                    {{"web", "https://b.example/"},
                     {"local", "x.html"},
                     {"web", "http://a.example:81/"},
                     {"web", "https://b.example:443/x"}},
                    {"https://b.example/*", "http://a.example:81/*"}},
        PatternCase{"case_of_scheme_and_host", {{"web", "HTTPS://Example.COM/"}}, {"https://example.com/*"}},
        PatternCase{"type_is_exact", {{"Web", "https://example.com/"}, {"web ", "https://example.com/"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct AbortCase {
    const char* name;
    std::string url;
    std::string error;  // empty: any non-empty text
};

class AbortingConfigurations : public testing::TestWithParam<AbortCase> {};

TEST_P(AbortingConfigurations, StopWithTheirText) {
    // A good window comes first, to show that one bad URL fails the whole configuration and does
    // not return the patterns found so far.
    auto config = config_with({{"web", "https://fine.example/"}, {"web", GetParam().url}});
    auto derived = derive_origin_patterns(config);
    ASSERT_FALSE(derived.has_value()) << "derived " << derived->size() << " patterns";
    if (GetParam().error.empty()) {
        // These texts come from the URL parsing and are not pinned, only required to exist.
        EXPECT_FALSE(derived.error().empty());
    } else {
        EXPECT_EQ(derived.error(), GetParam().error);
    }
}

// The hostname is tested before the scheme: file: and mailto: URLs without a host report the
// missing hostname, while ftp, which has one, reports the origin. A wildcard or a group in the
// host gets the same origin text. The position in the last row counts from zero, so the + in
// a+b.example is at 1.
INSTANTIATE_TEST_SUITE_P(
    Table, AbortingConfigurations,
    testing::Values(
        AbortCase{"ftp", "ftp://files.example/", "Remote IPC requires a literal HTTP or HTTPS origin"},
        AbortCase{"file_without_host_host_test_first", "file:///tmp/page.html", "Remote IPC requires a hostname"},
        AbortCase{"mailto", "mailto:someone@example.com", "Remote IPC requires a hostname"},
        AbortCase{"not_a_url", "not a url", ""}, AbortCase{"empty", "", ""},
        AbortCase{"wildcard_in_host", "https://*.example.com/", "Remote IPC requires a literal HTTP or HTTPS origin"},
        AbortCase{"group_in_host", "https://{a}.example.com/", "Remote IPC requires a literal HTTP or HTTPS origin"},
        // A host the URL parser accepts but whose pattern does not parse: the pattern parser's text.
        AbortCase{"modifier_in_host", "https://a+b.example/",
                  "invalid URL pattern `https://a+b.example/*`: unexpected `+` at position 1 of the hostname"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DerivedPatterns, MatchEveryPathOfTheirOriginAndNothingElse) {
    auto derived = derive_origin_patterns(config_with(
        {{"web", "https://example.com/start"}, {"web", "http://[::1]:3000/"}, {"web", "http://h.test:8080/"}}));
    ASSERT_TRUE(derived.has_value()) << derived.error();
    // The derived texts are parsed by the real pattern parser and judged by what they match, which
    // the tables above cannot show.
    std::vector<veld::UrlPattern> patterns;
    for (const auto& text : *derived) {
        auto pattern = veld::UrlPattern::parse(text);
        ASSERT_TRUE(pattern.has_value()) << pattern.error();
        patterns.push_back(*pattern);
    }
    auto any_matches = [&](const std::string& url) {
        // A URL is covered as soon as one pattern matches, so the rejections below must hold
        // against all three.
        return std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return p.matches(url); });
    };
    // An explicit :443 on https must match the pattern written without a port, and neither query
    // nor fragment may prevent a match.
    for (const char* url : {"https://example.com/", "https://example.com/deep/path?q=1#f", "https://example.com:443/x",
                            "http://[::1]:3000/", "http://[::1]:3000/a/b", "http://h.test:8080/?x"}) {
        EXPECT_TRUE(any_matches(url)) << url;
    }
    for (const char* url : {"http://example.com/", "https://example.com:8443/", "https://example.com.evil.test/",
                            "https://evil.test/https://example.com/", "https://sub.example.com/", "http://[::2]:3000/",
                            "http://[::1]:3001/", "http://[::1]/", "http://h.test/", "http://h.test:80/",
                            "veld://localhost/index.html", "about:blank", "data:text/html,hi"}) {
        EXPECT_FALSE(any_matches(url)) << url;
    }
}

}  // namespace
}  // namespace tarn
