// What belongs to the configured site, the backstop for links the page scripts did not route, and
// which addresses the last-address memory keeps.
#include "util/site_scope.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "util/link_navigation.hpp"
#include "util/signin_address.hpp"
#include "windows/last_url.hpp"

namespace tarn {
namespace {

// Runs tables of addresses through the site check, the sign-in check, the link decision and the
// last-address filter. url parses each address and scope_for turns a configured address, with an
// optional expression, into the SiteScope that the site, link and last-address checks take. The
// sign-in check needs no scope. An address that does not parse fails the test but is replaced by a
// default Url, so the remaining rows still run.
Url url(const std::string& text) {
    auto parsed = parse_url(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(Url{});
}

// The scope is built by site_scope from a WindowConfig, so the tests also cover how a site is
// derived from the configured address and not only the comparison that follows.
SiteScope scope_for(const std::string& address, const std::string& pattern = "") {
    WindowConfig window;
    window.url = address;
    window.internal_url_regex = pattern;
    return site_scope(window);
}

TEST(SiteScope, SitesUnderASharedSuffixAreNotOneSite) {
    struct Case {
        const char* configured;
        const char* address;
        bool belongs;
    };
    const Case cases[] = {
        {"https://app.example.com/", "https://cdn.example.com/x", true},
        {"https://app.example.com/", "http://example.com:8443/", true},
        {"https://app.example.com/", "https://evil-example.com/", false},
        {"https://app.example.com/", "https://example.com.evil.test/", false},
        {"https://a.herokuapp.com/", "https://b.herokuapp.com/", false},
        {"https://a.herokuapp.com/", "https://x.a.herokuapp.com/", true},
        {"https://a.herokuapp.com/", "https://herokuapp.com/", false},
        {"https://mine.pages.dev/", "https://yours.pages.dev/", false},
        {"https://b.blogspot.com/", "https://c.blogspot.com/", false},
        {"https://shop.example.com.mx/", "https://www.example.com.mx/", true},
        {"https://shop.example.com.mx/", "https://other.com.mx/", false},
        {"https://www.example.co.za/", "https://other.co.za/", false},
        {"http://127.0.0.1:8000/", "http://127.0.0.1:9000/", true},  // ports are not compared
        {"http://127.0.0.1:8000/", "http://127.0.0.2/", false},
        {"http://127.0.0.1:8000/", "http://10.0.0.1/", false},
        {"http://localhost:8000/", "http://localhost/", true},
        {"https://app.example.com/", "mailto:someone@example.com", false},
        {"index.html", "https://example.com/", false},  // a local page: every web page is foreign
    };
    for (const auto& c : cases) {
        EXPECT_EQ(belongs_to_site(url(c.address), scope_for(c.configured)), c.belongs)
            << c.configured << " / " << c.address;
    }
}

// A valid expression replaces the comparison of sites, so even the configured address is foreign
// when the expression does not match it.
TEST(SiteScope, AnExpressionDecidesAloneAndAnInvalidOneIsLeftOut) {
    auto anchored = scope_for("https://app.example.com/", R"(^https://docs\.example\.com/)");
    EXPECT_TRUE(belongs_to_site(url("https://docs.example.com/page"), anchored));
    EXPECT_FALSE(belongs_to_site(url("https://app.example.com/"), anchored));
    // The second address is the page the link is on. Its host has nothing in common with the
    // target, so it is the expression that makes the target internal.
    EXPECT_TRUE(is_internal_address(url("https://docs.example.com/a"), url("https://unrelated.test/"), anchored));
    // The unclosed bracket keeps this expression from compiling. The scope then has no pattern and
    // falls back to comparing sites, so cdn.example.com belongs again.
    auto invalid = scope_for("https://app.example.com/", "([a-z");
    EXPECT_FALSE(invalid.pattern);
    EXPECT_TRUE(belongs_to_site(url("https://cdn.example.com/"), invalid));
    EXPECT_FALSE(belongs_to_site(url("https://other.test/"), invalid));
}

TEST(SigninAddress, MatchesThePageScriptsRule) {
    const std::pair<const char*, bool> cases[] = {
        {"https://app.test/login", true},
        {"https://app.test/tenant/login", true},
        {"https://app.test/oauth2/authorize?x=1", true},
        {"https://app.test/ServiceLogin", true},
        {"https://accounts.google.com/o/x", true},
        {"https://accounts.google.co.jp/", true},
        {"https://login.microsoftonline.com/common", true},
        {"https://www.facebook.com/v19.0/dialog/oauth", true},
        {"https://www.facebook.com/someone", false},
        {"https://corp.okta.com/app", true},
        {"https://idp.test/saml2/sso/x", true},
        {"https://idp.test/adfs/ls/?wa=1", true},
        {"https://app.test/login-tips", false},
        {"https://app.test/settings/sso/providers", false},
        {"https://app.test/next?to=https://accounts.google.com/login", false},
        {"https://notaccounts.google.com/", false},
    };
    for (const auto& [address, signin] : cases) EXPECT_EQ(is_signin_address(url(address)), signin) << address;
}

TEST(LinkNavigation, OnlyAUserLinkToAForeignAddressLeavesTheWindow) {
    auto site = scope_for("https://app.example.com/");
    auto signin_page = std::optional<Url>(url("https://accounts.google.com/signin"));
    auto home = std::optional<Url>(url("https://app.example.com/home"));
    // named_frame comes last and has a default, so only the row about a frame has to give it.
    struct Case {
        const char* target;
        std::optional<Url> from;
        bool user_link;
        bool redirect;
        NavigationChoice choice;
        bool named_frame = false;
    };
    // A foreign target leaves the window only when a user's link leads there without a redirect.
    // On the sign-in page support.google.com leaves although it shares google.com with the page,
    // because hosts are compared there and not sites. For previews the ending of the path decides,
    // in either case and without the query: cat.JPG and clip.webm?t=3 load, while cat.jpg/page
    // opens externally.
    const Case cases[] = {
        {"https://other.test/", home, true, false, NavigationChoice::OpenExternally},
        {"https://other.test/", home, false, false, NavigationChoice::Load},  // a script, a form
        {"https://other.test/", home, true, true, NavigationChoice::Load},    // a redirect
        {"https://cdn.example.com/x", home, true, false, NavigationChoice::Load},
        {"https://other.test/login", home, true, false, NavigationChoice::Load},  // a sign-in page
        {"https://accounts.google.com/o/oauth2", home, true, false, NavigationChoice::Load},
        {"https://a.herokuapp.com/", url("https://b.herokuapp.com/"), true, false, NavigationChoice::OpenExternally},
        // On a foreign page its own host and the site stay; the rest leaves.
        {"https://accounts.google.com/help", signin_page, true, false, NavigationChoice::Load},
        {"https://app.example.com/done", signin_page, true, false, NavigationChoice::Load},
        {"https://support.google.com/", signin_page, true, false, NavigationChoice::OpenExternally},
        {"mailto:someone@example.com", home, true, false, NavigationChoice::OpenExternally},
        {"tel:+100", home, true, false, NavigationChoice::OpenExternally},
        {"veld://localhost/index.html", home, true, false, NavigationChoice::Load},  // the app's scheme
        {"about:blank", home, true, false, NavigationChoice::Load},
        {"data:text/html,x", home, true, false, NavigationChoice::Load},
        {"https://other.test/", std::nullopt, true, false, NavigationChoice::OpenExternally},
        // What the page scripts leave alone on purpose: a frame of the page's layout, a preview.
        {"https://other.test/doc", home, true, false, NavigationChoice::Load, true},
        {"https://other.test/pictures/cat.JPG", home, true, false, NavigationChoice::Load},
        {"https://other.test/clip.webm?t=3", home, true, false, NavigationChoice::Load},
        {"https://other.test/cat.jpg/page", home, true, false, NavigationChoice::OpenExternally},
    };
    for (const auto& c : cases) {
        PageNavigation navigation{url(c.target), c.from, c.user_link, c.redirect, c.named_frame};
        EXPECT_EQ(decide_navigation(navigation, site, false), c.choice) << c.target;
    }
    // The same target, page and flags as the first row, which opens externally; the last argument
    // alone turns the choice into Load.
    PageNavigation forced{url("https://other.test/"), home, true, false};
    EXPECT_EQ(decide_navigation(forced, site, true), NavigationChoice::Load);
    // An expression that matches mailto: makes such a link internal, so it loads here although the
    // table's mailto: row, decided without an expression, opens externally.
    auto mail_inside = scope_for("https://app.example.com/", "^mailto:");
    PageNavigation mail{url("mailto:a@b.test"), home, true, false};
    EXPECT_EQ(decide_navigation(mail, mail_inside, false), NavigationChoice::Load);
}

// Belonging to the site is required but not sufficient, as the expression cases at the end show.
TEST(LastUrlMemory, KeepsOnlyPagesOfTheSite) {
    auto site = scope_for("https://app.example.com/");
    const std::pair<const char*, bool> cases[] = {
        {"https://app.example.com/project/7", true},
        {"https://docs.example.com/", true},
        {"https://other.test/login", false},  // a sign-in page on another host
        {"https://accounts.google.com/signin", false},
        {"https://example.com.evil.test/", false},
        {"about:blank", false},
        {"file:///etc/hosts", false},
    };
    for (const auto& [address, kept] : cases) EXPECT_EQ(may_remember(url(address), site), kept) << address;
    // The expression admits mailto: addresses, yet one is still not remembered. docs.example.com,
    // kept in the table above, is dropped here because the expression names only the app host.
    auto by_expression = scope_for("https://app.example.com/", "^(?:https://app\\.example\\.com/|mailto:)");
    EXPECT_FALSE(may_remember(url("mailto:a@b.test"), by_expression));
    EXPECT_FALSE(may_remember(url("https://docs.example.com/"), by_expression));
}

}  // namespace
}  // namespace tarn
