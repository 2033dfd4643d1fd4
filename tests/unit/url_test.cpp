// URLs parsed, resolved and serialised as browsers do, following the URL standard: the outcomes
// below are what a browser's URL parser gives for the same text.
#include "veld/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veld {
namespace {

// nullptr: the text is not an absolute URL.
struct ParseCase {
    const char* input;
    const char* serialized;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << '"' << c.input << '"'; }

class UrlParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(UrlParsing, SerialisesAsBrowsersDo) {
    const auto& c = GetParam();
    auto url = Url::parse(c.input);
    if (c.serialized == nullptr) {
        EXPECT_FALSE(url.has_value()) << "parsed as " << url->text;
        return;
    }
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->text, c.serialized);
    EXPECT_EQ(url->serialize(), c.serialized);
    // A serialised URL reads back as itself.
    auto again = Url::parse(url->text);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->text, url->text);
}

INSTANTIATE_TEST_SUITE_P(Normalisation, UrlParsing,
                         testing::Values(ParseCase{"HTTP://EXAMPLE.com:80/a/../b", "http://example.com/b"},
                                         ParseCase{" \t\x01 http://example.com/ \n\x1f", "http://example.com/"},
                                         ParseCase{"ht\ntp://exa\tmple.com/p\ra th", "http://example.com/pa%20th"},
                                         ParseCase{"http://example.com", "http://example.com/"},
                                         ParseCase{"http://example.com?q", "http://example.com/?q"},
                                         ParseCase{"http:example.com/x", "http://example.com/x"},
                                         ParseCase{"http:/example.com/x", "http://example.com/x"},
                                         ParseCase{"http:///example.com/x", "http://example.com/x"},
                                         ParseCase{"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
                                         ParseCase{"Web+App.1-x:Thing", "web+app.1-x:Thing"}));

INSTANTIATE_TEST_SUITE_P(Ports, UrlParsing,
                         testing::Values(ParseCase{"https://example.com:443/", "https://example.com/"},
                                         ParseCase{"https://example.com:00443/", "https://example.com/"},
                                         ParseCase{"http://example.com:443/", "http://example.com:443/"},
                                         ParseCase{"http://example.com:/", "http://example.com/"},
                                         ParseCase{"http://example.com:08080/", "http://example.com:8080/"},
                                         ParseCase{"ws://example.com:80/", "ws://example.com/"},
                                         ParseCase{"wss://example.com:443/x", "wss://example.com/x"},
                                         ParseCase{"ftp://example.com:21/", "ftp://example.com/"},
                                         ParseCase{"veld://localhost:80/", "veld://localhost:80/"},
                                         ParseCase{"http://example.com:65535/", "http://example.com:65535/"},
                                         ParseCase{"http://example.com:65536/", nullptr},
                                         ParseCase{"http://example.com:99999999999999999999/", nullptr},
                                         ParseCase{"http://example.com:8a/", nullptr},
                                         ParseCase{"http://example.com:-1/", nullptr},
                                         ParseCase{"http://example.com:1:2/", nullptr},
                                         ParseCase{"http://:80/", nullptr}));

INSTANTIATE_TEST_SUITE_P(Credentials, UrlParsing,
                         testing::Values(ParseCase{"https://user:pa ss@Example.com/",
                                                   "https://user:pa%20ss@example.com/"},
                                         ParseCase{"http://a@b@example.com/", "http://a%40b@example.com/"},
                                         ParseCase{"http://a:b:c@example.com/", "http://a:b%3Ac@example.com/"},
                                         ParseCase{"http://user:@example.com/", "http://user@example.com/"},
                                         ParseCase{"http://:pass@example.com/", "http://:pass@example.com/"},
                                         ParseCase{"http://@example.com/", "http://example.com/"},
                                         ParseCase{"http://ü@example.com/", "http://%C3%BC@example.com/"},
                                         ParseCase{"http://user@/", nullptr}, ParseCase{"http://user:pass@", nullptr}));

INSTANTIATE_TEST_SUITE_P(
    Domains, UrlParsing,
    testing::Values(
        ParseCase{"http://EXAMPLE.COM./", "http://example.com./"},
        ParseCase{"http://ex%41mple.com/", "http://example.com/"},
        ParseCase{"http://exa*mple.com/", "http://exa*mple.com/"},
        ParseCase{"https://bücher.example/", "https://xn--bcher-kva.example/"},
        ParseCase{"https://BÜCHER.example/", "https://xn--bcher-kva.example/"},
        ParseCase{"https://XN--BCHER-KVA.example/", "https://xn--bcher-kva.example/"},
        ParseCase{"http://münchen.de/", "http://xn--mnchen-3ya.de/"},
        ParseCase{"http://faß.de/", "http://xn--fa-hia.de/"},
        ParseCase{"http://ПРИМЕР.рф/", "http://xn--e1afmkfd.xn--p1ai/"},
        ParseCase{"http://例子.测试/", "http://xn--fsqu00a.xn--0zwm56d/"},
        ParseCase{"http://💩.la/", "http://xn--ls8h.la/"}, ParseCase{"http://%F0%9F%92%A9.la/", "http://xn--ls8h.la/"},
        ParseCase{"http://ＥＸＡＭＰＬＥ．com/", "http://example.com/"},
        ParseCase{"http://example。com/", "http://example.com/"},
        ParseCase{"http://soft\u00ADhyphen.com/", "http://softhyphen.com/"},
        ParseCase{"http://zero\u200Bwidth.com/", "http://zerowidth.com/"},
        // Encoded labels must decode to a valid label that is not plain ASCII.
        ParseCase{"http://xn--/", nullptr}, ParseCase{"http://xn--a/", nullptr}, ParseCase{"http://xn--abc-/", nullptr},
        ParseCase{"http://xn--zz-ü.com/", nullptr}, ParseCase{"http://\xEF\xBF\xBD/", nullptr},
        ParseCase{"http://a\xFF"
                  "b/",
                  nullptr},
        ParseCase{"http://\u0301a.com/", nullptr}, ParseCase{"http://a\u200Db.com/", nullptr},
        // Forbidden host and domain code points, also when percent-encoded.
        ParseCase{"http://a b/", nullptr}, ParseCase{"http://a<b/", nullptr}, ParseCase{"http://a^b/", nullptr},
        ParseCase{"http://a|b/", nullptr}, ParseCase{"http://a%b/", nullptr}, ParseCase{"http://a%25b/", nullptr},
        ParseCase{"http://a%20b/", nullptr}, ParseCase{"http://ex%00ample/", nullptr},
        ParseCase{"http://a\u00A0b/", nullptr}, ParseCase{"http://a\u3000b/", nullptr}, ParseCase{"http:///", nullptr},
        ParseCase{"http://", nullptr}, ParseCase{"http:", nullptr}));

INSTANTIATE_TEST_SUITE_P(
    Addresses, UrlParsing,
    testing::Values(
        ParseCase{"http://0x7f.1/", "http://127.0.0.1/"}, ParseCase{"http://2130706433/", "http://127.0.0.1/"},
        ParseCase{"http://0177.0.0.1/", "http://127.0.0.1/"}, ParseCase{"http://127.1/", "http://127.0.0.1/"},
        ParseCase{"http://192.168.257/", "http://192.168.1.1/"}, ParseCase{"http://1.2.3.4./", "http://1.2.3.4/"},
        ParseCase{"http://0X10.0.0.1/", "http://16.0.0.1/"}, ParseCase{"http://0x/", "http://0.0.0.0/"},
        ParseCase{"http://4294967295/", "http://255.255.255.255/"}, ParseCase{"http://1.example/", "http://1.example/"},
        ParseCase{"sc://0x7f.1/", "sc://0x7f.1/"},
        // A last label that is a number makes the whole host an address, valid or not.
        ParseCase{"http://4294967296/", nullptr}, ParseCase{"http://256.0.0.1/", nullptr},
        ParseCase{"http://1.2.3.256/", nullptr}, ParseCase{"http://1.2.3.4.5/", nullptr},
        ParseCase{"http://1.2.3.09/", nullptr}, ParseCase{"http://example.1/", nullptr},
        ParseCase{"http://example.0x/", nullptr}));

INSTANTIATE_TEST_SUITE_P(
    Ipv6, UrlParsing,
    testing::Values(ParseCase{"http://[::0:1]/", "http://[::1]/"},
                    ParseCase{"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
                    ParseCase{"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
                    ParseCase{"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/"},
                    ParseCase{"http://[1:0:2:3:4:5:6:7]/", "http://[1:0:2:3:4:5:6:7]/"},
                    ParseCase{"http://[0:0::0:0:8]/", "http://[::8]/"}, ParseCase{"http://[::]/", "http://[::]/"},
                    ParseCase{"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
                    ParseCase{"http://[::1]:80/", "http://[::1]/"},
                    ParseCase{"http://[1:2:3:4:5:6:7:8]:8080/", "http://[1:2:3:4:5:6:7:8]:8080/"},
                    ParseCase{"sc://[::0:1]/", "sc://[::1]/"}, ParseCase{"http://[::1/", nullptr},
                    ParseCase{"http://[:::1]/", nullptr}, ParseCase{"http://[1::2::3]/", nullptr},
                    ParseCase{"http://[1:2:3:4:5:6:7:8:9]/", nullptr}, ParseCase{"http://[1:2:3:4:5:6:7]/", nullptr},
                    ParseCase{"http://[g::1]/", nullptr}, ParseCase{"http://[::1.2.3]/", nullptr},
                    ParseCase{"http://[::1.2.3.04]/", nullptr}, ParseCase{"http://[::1.2.3.256]/", nullptr},
                    ParseCase{"http://[1:]/", nullptr}, ParseCase{"http://[::1%25eth0]/", nullptr},
                    ParseCase{"http://[::1]x/", nullptr}));

INSTANTIATE_TEST_SUITE_P(
    Paths, UrlParsing,
    testing::Values(ParseCase{"http://example.com/a b", "http://example.com/a%20b"},
                    ParseCase{"http://example.com/a\"b<c>d`e{f}g", "http://example.com/a%22b%3Cc%3Ed%60e%7Bf%7Dg"},
                    ParseCase{"http://example.com/ä", "http://example.com/%C3%A4"},
                    ParseCase{"http://example.com/a\xFF", "http://example.com/a%EF%BF%BD"},
                    ParseCase{"http://example.com/%7e%zz", "http://example.com/%7e%zz"},
                    ParseCase{"http://example.com/a/./b/../c", "http://example.com/a/c"},
                    ParseCase{"http://example.com/a/%2e/b/%2E%2e/c", "http://example.com/a/c"},
                    ParseCase{"http://example.com/a\\.\\b", "http://example.com/a/b"},
                    ParseCase{"http://example.com/..", "http://example.com/"},
                    ParseCase{"http://example.com/a/b/..", "http://example.com/a/"},
                    ParseCase{"http://example.com/a/.", "http://example.com/a/"},
                    ParseCase{"http://example.com/.../..a", "http://example.com/.../..a"},
                    ParseCase{"http://example.com//a", "http://example.com//a"},
                    ParseCase{"http://example.com/a?b c'd\"#e f`g", "http://example.com/a?b%20c%27d%22#e%20f%60g"},
                    ParseCase{"http://example.com/?q=ä#ä", "http://example.com/?q=%C3%A4#%C3%A4"},
                    ParseCase{"http://example.com/?a?b#c#d", "http://example.com/?a?b#c#d"},
                    ParseCase{"sc://host/a?b'c", "sc://host/a?b'c"},
                    ParseCase{"sc://host/a/../b\\..\\c", "sc://host/b\\..\\c"}, ParseCase{"sc:/a/../b", "sc:/b"},
                    ParseCase{"sc:/.//p", "sc:/.//p"}));

INSTANTIATE_TEST_SUITE_P(
    OtherSchemes, UrlParsing,
    testing::Values(ParseCase{"mailto:Someone@Example.com?subject=Hi there",
                              "mailto:Someone@Example.com?subject=Hi%20there"},
                    ParseCase{"tel:+1-555-0100", "tel:+1-555-0100"},
                    ParseCase{"data:text/html,<p>Hi</p>", "data:text/html,<p>Hi</p>"},
                    ParseCase{"data:text/plain,\xC3\xA4\x7F", "data:text/plain,%C3%A4%7F"},
                    ParseCase{"blob:https://example.com/1234-5678", "blob:https://example.com/1234-5678"},
                    ParseCase{"about:blank", "about:blank"}, ParseCase{"ABOUT:BLANK", "about:BLANK"},
                    ParseCase{"veld://localhost/index.html", "veld://localhost/index.html"},
                    ParseCase{"veld://localhost", "veld://localhost"},
                    ParseCase{"veld://LOCALHOST/a\\b", "veld://LOCALHOST/a\\b"},
                    ParseCase{"veld:\\\\localhost", "veld:\\\\localhost"}, ParseCase{"sc://ü/", "sc://%C3%BC/"},
                    ParseCase{"sc:", "sc:"}, ParseCase{"sc://", "sc://"}, ParseCase{"sc:///x", "sc:///x"},
                    ParseCase{"sc://a b/", nullptr}, ParseCase{"sc://a:b/", nullptr}, ParseCase{"", nullptr},
                    ParseCase{"  ", nullptr}, ParseCase{"no scheme", nullptr}, ParseCase{"1http://x/", nullptr},
                    ParseCase{"://x", nullptr}, ParseCase{"/path/only", nullptr}));

INSTANTIATE_TEST_SUITE_P(
    Files, UrlParsing,
    testing::Values(ParseCase{"file:///etc/hosts", "file:///etc/hosts"},
                    ParseCase{"file://localhost/etc/hosts", "file:///etc/hosts"},
                    ParseCase{"file:/etc/hosts", "file:///etc/hosts"}, ParseCase{"file:etc", "file:///etc"},
                    ParseCase{"FILE:///tmp/a b", "file:///tmp/a%20b"},
                    ParseCase{"file://HOST/share", "file://host/share"}, ParseCase{"file:c:\\x", "file:///c:/x"},
                    ParseCase{"file://C|/x", "file:///C:/x"}, ParseCase{"file:///C:/x/../..", "file:///C:/"},
                    ParseCase{"file://a b/", nullptr}));

struct ResolveCase {
    const char* base;
    const char* reference;
    const char* resolved;  // nullptr: no URL
};

void PrintTo(const ResolveCase& c, std::ostream* out) { *out << '"' << c.reference << "\" against " << c.base; }

class UrlResolving : public testing::TestWithParam<ResolveCase> {};

TEST_P(UrlResolving, ResolvesAsBrowsersDo) {
    const auto& c = GetParam();
    auto base = Url::parse(c.base);
    ASSERT_TRUE(base.has_value()) << base.error();
    auto url = Url::resolve(*base, c.reference);
    if (c.resolved == nullptr) {
        EXPECT_FALSE(url.has_value()) << "resolved to " << url->text;
        return;
    }
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->text, c.resolved);
}

constexpr const char* kBase = "http://example.com/a/b/c?q#f";

INSTANTIATE_TEST_SUITE_P(
    Table, UrlResolving,
    testing::Values(
        ResolveCase{kBase, "d", "http://example.com/a/b/d"}, ResolveCase{kBase, "./d", "http://example.com/a/b/d"},
        ResolveCase{kBase, "../d", "http://example.com/a/d"},
        ResolveCase{kBase, "../../../../d", "http://example.com/d"}, ResolveCase{kBase, ".", "http://example.com/a/b/"},
        ResolveCase{kBase, "..", "http://example.com/a/"}, ResolveCase{kBase, "/d", "http://example.com/d"},
        ResolveCase{kBase, "//other.example/x", "http://other.example/x"},
        ResolveCase{kBase, "\\\\other.example\\x", "http://other.example/x"},
        ResolveCase{kBase, "?x", "http://example.com/a/b/c?x"},
        ResolveCase{kBase, "#g", "http://example.com/a/b/c?q#g"}, ResolveCase{kBase, "", "http://example.com/a/b/c?q"},
        ResolveCase{kBase, "  ../d e  ", "http://example.com/a/d%20e"},
        ResolveCase{kBase, "http:d", "http://example.com/a/b/d"}, ResolveCase{kBase, "https:d", "https://d/"},
        ResolveCase{kBase, "HTTPS://X.example:443", "https://x.example/"},
        ResolveCase{kBase, "mailto:x@y", "mailto:x@y"}, ResolveCase{kBase, "//", nullptr},
        ResolveCase{kBase, "//user@/x", nullptr},
        ResolveCase{"http://user:pw@example.com:8080/a", "b", "http://user:pw@example.com:8080/b"},
        ResolveCase{"http://user:pw@example.com:8080/a", "//h/x", "http://h/x"},
        ResolveCase{"http://[::1]:3000/a/", "b?c", "http://[::1]:3000/a/b?c"},
        ResolveCase{"veld://localhost/dir/page.html", "other.html", "veld://localhost/dir/other.html"},
        ResolveCase{"veld://localhost/dir/page.html", "../x", "veld://localhost/x"},
        ResolveCase{"veld://localhost/dir/page.html", "//h/x", "veld://h/x"}, ResolveCase{"sc:/a/b", "c", "sc:/a/c"},
        ResolveCase{"file:///C:/dir/f", "/x", "file:///C:/x"},
        ResolveCase{"file:///C:/dir/f", "../../../y", "file:///C:/y"},
        ResolveCase{"file:///dir/f", "C|/x", "file:///C:/x"},
        ResolveCase{"file://host/dir/f", "?q", "file://host/dir/f?q"},
        ResolveCase{"about:blank", "#x", "about:blank#x"}, ResolveCase{"about:blank", "x", nullptr},
        ResolveCase{"mailto:a@b?c", "#d", "mailto:a@b?c#d"}, ResolveCase{"mailto:a@b", "?x", nullptr}));

TEST(UrlResolving, NeedsAnAbsoluteBase) {
    EXPECT_FALSE(Url::resolve(Url{}, "x").has_value());
    EXPECT_FALSE(Url::resolve(Url{}, "").has_value());
}

struct OriginCase {
    const char* url;
    const char* origin;
};

class UrlOrigins : public testing::TestWithParam<OriginCase> {};

TEST_P(UrlOrigins, AreTheOnesBrowsersCompare) {
    auto url = Url::parse(GetParam().url);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->origin(), GetParam().origin) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Table, UrlOrigins,
                         testing::Values(OriginCase{"https://user:pw@Example.com:443/a?b#c", "https://example.com"},
                                         OriginCase{"http://example.com:8080/", "http://example.com:8080"},
                                         OriginCase{"HTTP://[::0:1]:3000/", "http://[::1]:3000"},
                                         OriginCase{"ws://example.com/", "ws://example.com"},
                                         OriginCase{"wss://example.com:444/", "wss://example.com:444"},
                                         OriginCase{"ftp://example.com/", "ftp://example.com"},
                                         OriginCase{"http://bücher.example/", "http://xn--bcher-kva.example"},
                                         OriginCase{"blob:https://example.com:8443/uuid", "https://example.com:8443"},
                                         OriginCase{"blob:http://127.0.0.1:8000/1-2", "http://127.0.0.1:8000"},
                                         OriginCase{"blob:veld://localhost/1", "null"},
                                         OriginCase{"blob:data:text/plain,x", "null"},
                                         OriginCase{"blob:file:///x", "null"}, OriginCase{"blob:not a url", "null"},
                                         OriginCase{"veld://localhost/index.html", "veld://localhost"},
                                         OriginCase{"veld://localhost:8080/", "veld://localhost:8080"},
                                         OriginCase{"file:///etc/hosts", "null"}, OriginCase{"file://host/x", "null"},
                                         OriginCase{"about:blank", "null"}, OriginCase{"data:text/html,x", "null"},
                                         OriginCase{"mailto:a@example.com", "null"}, OriginCase{"sc:///x", "null"}));

// Expected fields; nullptr for an absent query or fragment, -1 for no port.
struct FieldsCase {
    const char* input;
    const char* scheme;
    const char* username;
    const char* password;
    const char* host;
    bool has_host;
    int port;
    const char* path;
    const char* query;
    const char* fragment;
    bool opaque_path;
};

class UrlFields : public testing::TestWithParam<FieldsCase> {};

std::optional<std::string> optional_text(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

TEST_P(UrlFields, HoldTheParsedComponents) {
    const auto& c = GetParam();
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->username, c.username);
    EXPECT_EQ(url->password, c.password);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->has_host, c.has_host);
    EXPECT_EQ(url->port, c.port < 0 ? std::nullopt : std::optional<int>(c.port));
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->query, optional_text(c.query));
    EXPECT_EQ(url->fragment, optional_text(c.fragment));
    EXPECT_EQ(url->has_opaque_path(), c.opaque_path);
    EXPECT_EQ(url->is_special(), default_port(c.scheme).has_value() || std::string(c.scheme) == "file");
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlFields,
    testing::Values(FieldsCase{"https://u:p@EXAMPLE.com:8443/a/b?c#d", "https", "u", "p", "example.com", true, 8443,
                               "/a/b", "c", "d", false},
                    FieldsCase{"http://example.com/?#", "http", "", "", "example.com", true, -1, "/", "", "", false},
                    FieldsCase{"http://[::1]", "http", "", "", "[::1]", true, -1, "/", nullptr, nullptr, false},
                    FieldsCase{"file:///tmp/x", "file", "", "", "", true, -1, "/tmp/x", nullptr, nullptr, false},
                    FieldsCase{"about:blank", "about", "", "", "", false, -1, "blank", nullptr, nullptr, true},
                    FieldsCase{"mailto:a@b.example?subject=x", "mailto", "", "", "", false, -1, "a@b.example",
                               "subject=x", nullptr, true},
                    FieldsCase{"veld://localhost/index.html#top", "veld", "", "", "localhost", true, -1, "/index.html",
                               nullptr, "top", false},
                    FieldsCase{"veld://localhost", "veld", "", "", "localhost", true, -1, "", nullptr, nullptr, false},
                    FieldsCase{"sc:/x", "sc", "", "", "", false, -1, "/x", nullptr, nullptr, false},
                    FieldsCase{"sc:", "sc", "", "", "", false, -1, "", nullptr, nullptr, true}));

TEST(UrlDefaultPorts, AreThoseOfTheSpecialSchemes) {
    struct Case {
        const char* scheme;
        std::optional<int> port;
    } cases[] = {{"http", 80}, {"https", 443},         {"ws", 80},        {"wss", 443}, {"ftp", 21}, {"file", {}},
                 {"veld", {}}, {"HTTP", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(default_port(c.scheme), c.port) << c.scheme;
}

}  // namespace
}  // namespace veld
