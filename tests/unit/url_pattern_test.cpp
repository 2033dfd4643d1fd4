// URL patterns read as the URL Pattern standard reads pattern strings.
#include "veld/url_pattern.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veld {
namespace {

struct MatchCase {
    const char* pattern;
    const char* url;
    bool matches;
};

class PatternMatching : public testing::TestWithParam<MatchCase> {};

TEST_P(PatternMatching, Decides) {
    auto pattern = UrlPattern::parse(GetParam().pattern);
    ASSERT_TRUE(pattern.has_value()) << pattern.error();
    EXPECT_EQ(pattern->matches(std::string_view(GetParam().url)), GetParam().matches)
        << GetParam().pattern << " vs " << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Table, PatternMatching,
                         testing::Values(
                             // One origin, every path, query and fragment; an unspecified port means the default one.
                             MatchCase{"https://example.com/*", "https://example.com/", true},
                             MatchCase{"https://example.com/*", "https://example.com/a/b?c=d#e", true},
                             MatchCase{"https://example.com/*", "https://example.com:443/a", true},
                             MatchCase{"https://example.com/*", "https://EXAMPLE.com/a", true},
                             MatchCase{"https://example.com/*", "https://example.com:8443/a", false},
                             MatchCase{"https://example.com/*", "http://example.com/a", false},
                             MatchCase{"https://example.com/*", "https://example.com.evil.test/", false},
                             MatchCase{"https://example.com/*", "https://a.example.com/", false},
                             MatchCase{"https://example.com/*", "https://user:pass@example.com/", true},
                             MatchCase{"https://example.com:443/*", "https://example.com/", true},
                             MatchCase{"http://example.com:8080/*", "http://example.com:8080/x", true},
                             MatchCase{"http://example.com:8080/*", "http://example.com/x", false},
                             MatchCase{"http://example.com:8080/*", "http://example.com:80/x", false},
                             // IPv6 hosts: colons escaped in the pattern, brackets in both.
                             MatchCase{"http://[\\:\\:1]:3000/*", "http://[::1]:3000/", true},
                             MatchCase{"http://[\\:\\:1]:3000/*", "http://[::1]:3000/a?b", true},
                             MatchCase{"http://[\\:\\:1]:3000/*", "http://[::1]:3001/", false},
                             MatchCase{"http://[\\:\\:1]:3000/*", "http://[::2]:3000/", false},
                             MatchCase{"http://[\\:\\:1]/*", "http://[::1]/", true},
                             MatchCase{"http://[\\:\\:1]/*", "http://[::1]:3000/", false},
                             // Wildcards and groups in hosts and paths.
                             MatchCase{"https://*.example.com/*", "https://a.example.com/x", true},
                             MatchCase{"https://*.example.com/*", "https://a.b.example.com/x", true},
                             MatchCase{"https://*.example.com/*", "https://example.com/x", false},
                             MatchCase{"https://:sub.example.com/*", "https://a.example.com/", true},
                             MatchCase{"https://:sub.example.com/*", "https://a.b.example.com/", false},
                             MatchCase{"https://{*.}?example.com/*", "https://example.com/", true},
                             MatchCase{"https://{*.}?example.com/*", "https://a.example.com/", true},
                             MatchCase{"https://example.com/app/*", "https://example.com/app/x", true},
                             MatchCase{"https://example.com/app/*", "https://example.com/app", false},
                             MatchCase{"https://example.com/app{/*}?", "https://example.com/app", true},
                             MatchCase{"https://example.com/:a/:b", "https://example.com/x/y", true},
                             MatchCase{"https://example.com/:a/:b", "https://example.com/x/y/z", false},
                             MatchCase{"https://example.com/:a+", "https://example.com/x/y/z", true},
                             MatchCase{"https://example.com/x/:a*", "https://example.com/x", true},
                             MatchCase{"https://example.com/x/:a*", "https://example.com/x/", false},
                             MatchCase{"https://example.com/(.*)", "https://example.com/anything", true},
                             MatchCase{"https://example.com/a\\*b", "https://example.com/a*b", true},
                             MatchCase{"https://example.com/a\\*b", "https://example.com/aXb", false},
                             MatchCase{"https://example.com/a", "https://example.com/a?q", true},
                             MatchCase{"https://example.com/a?q", "https://example.com/a?r", false},
                             // Other schemes.
                             MatchCase{"veld://localhost/*", "veld://localhost/index.html", true},
                             MatchCase{"veld://localhost/*", "veld://localhost.evil/index.html", false},
                             MatchCase{"https://example.com/*", "about:blank", false},
                             MatchCase{"https://example.com/*", "blob:https://example.com/1234", false},
                             MatchCase{"https://example.com/*", "not a url", false}));

struct ComponentCase {
    const char* pattern;
    UrlComponent component;
    const char* text;
};

class PatternComponents : public testing::TestWithParam<ComponentCase> {};

TEST_P(PatternComponents, AreSplitAsTheStandardSplitsThem) {
    auto pattern = UrlPattern::parse(GetParam().pattern);
    ASSERT_TRUE(pattern.has_value()) << pattern.error();
    EXPECT_EQ(pattern->component(GetParam().component), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, PatternComponents,
                         testing::Values(ComponentCase{"https://example.com/*", UrlComponent::Protocol, "https"},
                                         ComponentCase{"https://example.com/*", UrlComponent::Hostname, "example.com"},
                                         ComponentCase{"https://example.com/*", UrlComponent::Port, ""},
                                         ComponentCase{"https://example.com/*", UrlComponent::Pathname, "/*"},
                                         ComponentCase{"https://example.com/*", UrlComponent::Search, "*"},
                                         ComponentCase{"https://example.com/*", UrlComponent::Username, "*"},
                                         ComponentCase{"https://example.com:443/*", UrlComponent::Port, ""},
                                         ComponentCase{"http://[\\:\\:1]:3000/*", UrlComponent::Hostname, "[\\:\\:1]"},
                                         ComponentCase{"http://[\\:\\:1]:3000/*", UrlComponent::Port, "3000"},
                                         // ":p" is a named group unless the colon is escaped.
                                         ComponentCase{"https://u:p@example.com/a?b#c", UrlComponent::Username, "u:p"},
                                         ComponentCase{"https://u\\:p@example.com/a?b#c", UrlComponent::Username, "u"},
                                         ComponentCase{"https://u\\:p@example.com/a?b#c", UrlComponent::Password, "p"},
                                         ComponentCase{"https://u:p@example.com/a?b#c", UrlComponent::Search, "b"},
                                         ComponentCase{"https://u:p@example.com/a?b#c", UrlComponent::Hash, "c"}));

TEST(UrlPatternErrors, NameWhatIsWrong) {
    struct Case {
        const char* pattern;
        const char* error_part;
    } cases[] = {
        {"/no/protocol/*", "must start with a protocol"},
        {"https://a+b.example/*", "unexpected `+`"},
        {"https://example.com/(\\d+)", "regular expression groups are not supported"},
        {"https://example.com/:a/:a", "duplicate group name `a`"},
        {"https://example.com:80a/*", "invalid port"},
        {"https://example.com:99999/*", "invalid port"},
        {"ht tp://example.com/*", "invalid protocol"},
        {"https://exa mple.com/*", "invalid hostname"},
        {"https://example.com/{abc", "unexpected end"},
        {"https://example.com/x\\", "cannot end in"},
    };
    for (const auto& c : cases) {
        auto pattern = UrlPattern::parse(c.pattern);
        ASSERT_FALSE(pattern.has_value()) << c.pattern;
        EXPECT_NE(pattern.error().find(c.error_part), std::string::npos) << c.pattern << ": " << pattern.error();
        EXPECT_TRUE(pattern.error().starts_with(std::string("invalid URL pattern `") + c.pattern + "`: "))
            << pattern.error();
    }
}

TEST(UrlPatternMatching, LongUrlsAreScannedNotRecursed) {
    // A path of millions of segments must neither exhaust the stack nor take quadratic time.
    std::string path;
    for (int i = 0; i < 1'000'000; ++i) path += "/a";
    auto wildcard = UrlPattern::parse("https://example.com/*");
    auto repeated = UrlPattern::parse("https://example.com/:segment+");
    ASSERT_TRUE(wildcard && repeated);
    EXPECT_TRUE(wildcard->matches("https://example.com" + path));
    EXPECT_TRUE(repeated->matches("https://example.com" + path));
    EXPECT_FALSE(repeated->matches("https://example.com" + path + "//"));
}

TEST(UrlSplitting, GivesTheComponentsPatternsSee) {
    auto parts = Url::parse("https://User:Pw@Example.COM:443/a/b?c=d#e");
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->scheme, "https");
    EXPECT_EQ(parts->username, "User");
    EXPECT_EQ(parts->password, "Pw");
    EXPECT_EQ(parts->host, "example.com");
    EXPECT_EQ(parts->port, std::nullopt);
    EXPECT_EQ(parts->path, "/a/b");
    EXPECT_EQ(parts->query, "c=d");
    EXPECT_EQ(parts->fragment, "e");
    EXPECT_EQ(parts->origin(), "https://example.com");
    EXPECT_EQ(Url::parse("http://[::1]:3000")->origin(), "http://[::1]:3000");
    EXPECT_EQ(Url::parse("http://[::1]:3000")->path, "/");
    EXPECT_EQ(Url::parse("veld://localhost/index.html")->origin(), "veld://localhost");
    EXPECT_EQ(Url::parse("about:blank")->origin(), "null");
    EXPECT_EQ(Url::parse("file:///etc/hosts")->origin(), "null");
    EXPECT_FALSE(Url::parse("no scheme").has_value());
    EXPECT_FALSE(Url::parse("http://host:12x/").has_value());
}

}  // namespace
}  // namespace veld
