// Registrable domains by the Public Suffix List: the system's answer (libpsl, or on Windows the list
// the program carries), and the list reader that serves Windows.
#include "util/public_suffix_list.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "util/registrable_domain.hpp"

namespace tarn {
namespace {

TEST(RegistrableDomain, FollowsThePublicSuffixList) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"a.b.example.com", "example.com"},
        {"www.example.co.uk", "example.co.uk"},
        {"shop.example.com.mx", "example.com.mx"},
        {"www.example.co.za", "example.co.za"},
        {"x.herokuapp.com", "x.herokuapp.com"},
        {"deep.x.herokuapp.com", "x.herokuapp.com"},
        {"foo.pages.dev", "foo.pages.dev"},
        {"a.b.blogspot.com", "b.blogspot.com"},
        {"user.github.io", "user.github.io"},
        {"WWW.Example.COM", "example.com"},
        {"example.com.", "example.com"},
        {"herokuapp.com", std::nullopt},  // a suffix itself
        {"co.uk", std::nullopt},
        {"localhost", std::nullopt},
        {"intranet", std::nullopt},
        {"127.0.0.1", std::nullopt},  // the list would cut it like a name
        {"192.168.10.20", std::nullopt},
        {"[::1]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [host, domain] : cases) EXPECT_EQ(registrable_domain(host), domain) << host;
}

TEST(PublicSuffixList, ReadsRulesWildcardsExceptionsAndUnicodeRules) {
    PublicSuffixList list(
        "// a comment\n"
        "com\n\n"
        "co.uk\r\n"
        "uk\n"
        "herokuapp.com  trailing words are ignored\n"
        "*.ck\n"
        "!www.ck\n"
        "\xe5\x85\xac\xe5\x8f\xb8.cn\n"  // a rule written in Unicode
        "cn\n");
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"a.b.example.com", "example.com"},
        {"example.co.uk", "example.co.uk"},
        {"co.uk", std::nullopt},
        {"x.herokuapp.com", "x.herokuapp.com"},
        {"herokuapp.com", std::nullopt},
        {"a.b.ck", "a.b.ck"},  // any one label under ck is a suffix
        {"b.ck", std::nullopt},
        {"www.ck", "www.ck"},  // but not www
        {"a.www.ck", "www.ck"},
        {"shop.xn--55qx5d.cn", "shop.xn--55qx5d.cn"},
        {"a.example.test", "example.test"},  // under no rule: the last label is the suffix
        {"test", std::nullopt},
    };
    for (const auto& [host, domain] : cases) EXPECT_EQ(list.registrable_domain(host), domain) << host;
}

#ifndef _WIN32
// The reader that serves Windows gives libpsl's answers over the same list.
TEST(PublicSuffixList, AgreesWithTheSystemLibraryOnTheSystemList) {
    std::ifstream file("/usr/share/publicsuffix/public_suffix_list.dat", std::ios::binary);
    ASSERT_TRUE(file) << "the publicsuffix package is missing";
    std::stringstream text;
    text << file.rdbuf();
    PublicSuffixList list(text.str());
    for (const char* host :
         {"a.b.example.com", "www.example.co.uk", "shop.example.com.mx", "www.example.co.za", "deep.x.herokuapp.com",
          "foo.pages.dev", "a.b.blogspot.com", "user.github.io", "herokuapp.com", "co.uk", "localhost",
          "a.b.city.kawasaki.jp", "x.y.kawasaki.jp", "xn--55qx5d.cn", "shop.xn--55qx5d.cn", "a.b.c.s3.amazonaws.com"}) {
        EXPECT_EQ(list.registrable_domain(host), registrable_domain(host)) << host;
    }
}
#endif

}  // namespace
}  // namespace tarn
