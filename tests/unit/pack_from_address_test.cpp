// Packing from an address: what is read from a site's page and manifest, which icon is taken, the
// names derived from the site, and the settings given as flags, checked against the program's
// own configuration reader.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "packaging/html_head.hpp"
#include "packaging/icon_choice.hpp"
#include "packaging/icons.hpp"
#include "packaging/installed.hpp"
#include "packaging/names.hpp"
#include "packaging/settings.hpp"
#include "packaging/site_names.hpp"
#include "packaging/site_package.hpp"
#include "packaging/web_manifest.hpp"
#include "util/config.hpp"
#include "veld/image_encode.hpp"

namespace tarn::packaging {
namespace {

// For addresses the tests write themselves: value() throws on one that does not parse, so a typing
// mistake ends the test instead of passing as a result.
Url url(std::string_view text) { return parse_url(text).value(); }

// Reads the default configuration from the source tree, so the settings tests follow the real file
// and notice a key added there. A file that cannot be opened gives an empty text.
std::string default_config_text() {
    std::ifstream file(std::string(TARN_SOURCE_DIR) + "/config/tarn.json");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// --- the page -----------------------------------------------------------------------------------

TEST(PageHead, TitleAndLinksAreReadAsABrowsersTokenizerWould) {
    // The comment and the script both hold text that looks like a link, which a plain search for
    // "<link" would take. The real tags mix upper and lower case and use double, single and no
    // quotes.
    const PageHead head = read_page_head(R"(<!doctype html>
<html><head>
  <!-- <link rel="manifest" href="/commented.json"> <title>Commented</title> -->
  <script>document.write('<link rel="icon" href="/scripted.png">')</script>
  <TITLE>
     Mail &amp; Calendar &#8211; Example&#x21;
  </TITLE>
  <base href="https://cdn.example.com/static/">
  <link rel="Shortcut Icon" href='/favicon.png' sizes=32x32 type="IMAGE/PNG">
  <link rel=manifest href=app.webmanifest?v=2&amp;x=1>
  <link rel="stylesheet" href="style.css">
  <link rel="icon">
</head><body><link rel="icon" href="/in-body.png"></body></html>)");
    // Line breaks and spaces around the title are dropped and character references decoded:
    // &#8211; is U+2013 and &#x21; is "!".
    EXPECT_EQ(head.title, "Mail & Calendar \u2013 Example!");
    EXPECT_EQ(head.base_href, "https://cdn.example.com/static/");
    ASSERT_EQ(head.links.size(), 3u);  // the link without href and everything from <body> on are left out
    // The rel attribute is a list of words: it is split at the space and lowercased, so callers
    // can compare words directly.
    EXPECT_EQ(head.links[0].rel, (std::vector<std::string>{"shortcut", "icon"}));
    EXPECT_EQ(head.links[0].href, "/favicon.png");
    EXPECT_EQ(head.links[0].sizes, "32x32");
    EXPECT_EQ(head.links[0].type, "image/png");
    EXPECT_EQ(head.links[1].rel, std::vector<std::string>{"manifest"});
    // References are decoded in attributes too, even unquoted ones: "v=2&amp;x=1" becomes
    // "v=2&x=1". The address stays relative, as base_href is handed over separately.
    EXPECT_EQ(head.links[1].href, "app.webmanifest?v=2&x=1");
    EXPECT_EQ(head.links[2].href, "style.css");
}

TEST(PageHead, ATruncatedOrHostilePageEndsTheReadingWithoutReadingPastIt) {
    // Each text stops inside a construct: a title, a quoted attribute, a comment, a bare "<", a
    // script. The run of 100000 "<" opens a tag at every byte and never completes one.
    const std::string cases[] = {
        "<title>unfinished", "<link rel=\"icon\" href=\"/x.png", "<!-- never closed <link rel=icon href=/y.png>", "<",
        "<script>",          std::string(100000, '<'),
    };
    for (const auto& page : cases) {
        const PageHead head = read_page_head(page);
        // The bound is loose on purpose: whether a tag cut off in the middle still counts as a
        // link is left open, but no more than one may come out of these texts.
        EXPECT_LE(head.links.size(), 1u) << page.substr(0, 40);
    }
    std::string many;
    // A page with 1000 links yields kMaxLinks of them, so the length of the list is bounded by the
    // reader and not by the page.
    for (int i = 0; i < 1000; ++i) many += "<link rel=icon href=/" + std::to_string(i) + ".png>";
    EXPECT_EQ(read_page_head(many).links.size(), kMaxLinks);
}

// --- the manifest -------------------------------------------------------------------------------

TEST(WebManifest, AddressesResolveAgainstTheManifestAndStayOnThePagesOrigin) {
    // The page has a fragment and the manifest lies in another folder, so the cases can tell which
    // of the two an address came from. "../mail/" taken from /static/ is /mail/, while a fallback
    // to the page gives /mail/inbox without "#top".
    const Url page = url("https://app.example.com/mail/inbox#top");
    const Url manifest_url = url("https://app.example.com/static/manifest.json");
    struct Case {
        const char* manifest;
        const char* start_url;
        const char* scope;
        std::size_t warnings;
    };
    // With no scope given, the scope is the start address up to its last slash: /mail/inbox gives
    // /mail/. An address that is refused adds one warning; a member of the wrong type is passed
    // over without one.
    const Case cases[] = {
        {R"({"start_url": "../mail/?source=pwa"})", "https://app.example.com/mail/?source=pwa",
         "https://app.example.com/mail/", 0},
        {R"({"start_url": "/mail/index.html?a=1", "scope": "/"})", "https://app.example.com/mail/index.html?a=1",
         "https://app.example.com/", 0},
        // Another origin: the page's address, without its fragment.
        {R"({"start_url": "https://evil.example.net/"})", "https://app.example.com/mail/inbox",
         "https://app.example.com/mail/", 1},
        // A scope that does not hold the start address is the start address's folder.
        {R"({"start_url": "/mail/", "scope": "/calendar/"})", "https://app.example.com/mail/",
         "https://app.example.com/mail/", 1},
        {R"({"start_url": "/mail/", "scope": "https://other.example.com/"})", "https://app.example.com/mail/",
         "https://app.example.com/mail/", 1},
        // Members of the wrong type are ignored.
        {R"({"start_url": 7, "scope": ["/"]})", "https://app.example.com/mail/inbox", "https://app.example.com/mail/",
         0},
    };
    for (const Case& c : cases) {
        auto read = read_web_manifest(c.manifest, manifest_url, page);
        ASSERT_TRUE(read) << c.manifest;
        EXPECT_EQ(read->start_url.text, c.start_url) << c.manifest;
        EXPECT_EQ(read->scope.text, c.scope) << c.manifest;
        EXPECT_EQ(read->warnings.size(), c.warnings) << c.manifest;
    }
}

TEST(WebManifest, NameFallsBackToShortNameAndOnlyIconsShownAsTheyAreCount) {
    // A name of only spaces counts as missing, so short_name is used, its line break and spaces
    // folded into single spaces. The display value is lowercased.
    auto read = read_web_manifest(R"({
        "name": "  ", "short_name": " Example\n Mail ", "display": "Fullscreen", "theme_color": "#336699",
        "icons": [
            {"src": "a.png", "sizes": "192x192 512x512", "type": "image/png"},
            {"src": "mask.png", "sizes": "512x512", "purpose": "maskable"},
            {"src": "mono.svg", "purpose": "monochrome"},
            {"src": "both.png", "sizes": "256x256", "purpose": "maskable any"},
            {"src": "/icons/b.svg", "sizes": "any"},
            {"sizes": "16x16"},
            "not an icon"
        ]})",
                                  url("https://x.example/m/manifest.json"), url("https://x.example/"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, "Example Mail");
    EXPECT_EQ(read->display, "fullscreen");
    EXPECT_EQ(read->theme_color, "#336699");
    // Three of the seven entries remain. Those only for masking or monochrome use, the one without
    // src and the one that is not an object are dropped; "maskable any" stays because "any" is
    // among its purposes.
    ASSERT_EQ(read->icons.size(), 3u);
    // "a.png" is resolved against the manifest's folder, /m/, and not against the page, which lies
    // at the root.
    EXPECT_EQ(read->icons[0].url, "https://x.example/m/a.png");
    EXPECT_EQ(read->icons[0].sizes, (std::vector<int>{192, 512}));
    EXPECT_EQ(read->icons[1].url, "https://x.example/m/both.png");
    EXPECT_EQ(read->icons[2].url, "https://x.example/icons/b.svg");
    EXPECT_TRUE(read->icons[2].any_size);
}

TEST(WebManifest, ATextThatIsNotAJsonObjectIsRefused) {
    // The list holds both broken JSON and valid JSON of another kind: an array and a string parse
    // well but have no members to read.
    for (const char* text : {"", "{\"name\": ", "[1, 2]", "\"name\"", "<html>"}) {
        EXPECT_FALSE(read_web_manifest(text, url("https://x.example/m.json"), url("https://x.example/"))) << text;
    }
}

TEST(WebManifest, AScopeBecomesAnExpressionThatHoldsExactlyItsAddresses) {
    // A scope of "/" holds every address of its origin, and no expression is made for it.
    EXPECT_EQ(scope_expression(url("https://app.example.com/")), std::nullopt);
    // The port, the dots and the "+" are there to go wrong: copied unescaped into an expression,
    // "l+" would mean one or more of the letter l.
    auto expression = scope_expression(url("https://app.example.com:8443/mail+chat/"));
    ASSERT_TRUE(expression);
    const std::regex compiled(*expression, std::regex::ECMAScript);
    const std::pair<const char*, bool> cases[] = {
        {"https://app.example.com:8443/mail+chat/", true},
        {"https://app.example.com:8443/mail+chat/inbox?q=1", true},
        {"https://app.example.com:8443/mail/", false},
        {"https://app.example.com:8443/mailxchat/", false},  // '+' is not a pattern there
        {"https://app.example.com/mail+chat/", false},
        {"https://app-example.com:8443/mail+chat/", false},  // nor is '.'
        {"https://evil.example/?https://app.example.com:8443/mail+chat/", false},
    };
    // regex_search finds a match anywhere in the text, so the expression itself must be tied to
    // the start. The last address, which carries the whole scope in its query, fails only because
    // of that.
    for (const auto& [address, inside] : cases) {
        EXPECT_EQ(std::regex_search(address, compiled), inside) << address;
    }
}

// --- icons -----------------------------------------------------------------------------------------

TEST(IconChoice, ALargePngComesFirstThenSvgThenSmallerPngsThenTheRest) {
    // The size flag is fixed at false, so an SVG here has to be recognised by its type or its
    // name. "typed" has only a type, and "large.png?v=3" has its ending before a query.
    const auto candidate = [](const char* url, std::vector<int> sizes, const char* type = "") {
        return IconCandidate{url, std::move(sizes), false, type};
    };
    const auto ranked = rank_icons({
        candidate("favicon.ico", {16, 32}),
        candidate("small.png", {32}),
        candidate("icon.webp", {512}, "image/webp"),
        candidate("logo.svg", {}),
        candidate("huge.png", {1024}),
        candidate("large.png?v=3", {512}),
        candidate("medium.png", {192}),
        candidate("typed", {256}, "image/png"),
        candidate("unsized.png", {}),
    });
    std::vector<std::string> order;
    for (const auto& icon : ranked) order.push_back(icon.url);
    // PNGs of 256 and up come first, the smallest leading: 256, 512, 1024. After the SVG, the PNGs
    // below 256 run the other way, 192 before 32, and one without a size follows them. The WebP
    // comes late despite its 512, since the format weighs more than the size.
    EXPECT_EQ(order, (std::vector<std::string>{"typed", "large.png?v=3", "huge.png", "logo.svg", "medium.png",
                                               "small.png", "unsized.png", "icon.webp", "favicon.ico"}));
}

TEST(IconChoice, SizesAreReadAsTheAttributeWritesThem) {
    struct Case {
        const char* text;
        std::vector<int> sizes;
        bool any;
    };
    // One number is kept for each size, the width: 1920x1080 gives 1920. Words without exactly two
    // numbers, zero sizes and a width as large as 99999999 are left out, and the rest of the text
    // is still read.
    const Case cases[] = {
        {"16x16 32X32", {16, 32}, false},
        {"any", {}, true},
        {"  48x48\t any ", {48}, true},
        {"16x16x16 x16 16x 0x0", {}, false},
        {"1920x1080", {1920}, false},
        {"99999999x1", {}, false},
        {"", {}, false},
    };
    for (const Case& c : cases) {
        // The flag is an output of the call. It starts anew for each case so that a true from one
        // does not reach the next.
        bool any = false;
        EXPECT_EQ(parse_icon_sizes(c.text, any), c.sizes) << c.text;
        EXPECT_EQ(any, c.any) << c.text;
    }
}

TEST(IconChoice, PicturesDrawnForOneSmallSizeAreTakenBesideTheBestOne) {
    // The first entry is also passed as the best icon, already taken. Of the others, only a
    // picture listing exactly one of the wanted sizes qualifies: multi.ico lists two, logo.svg
    // none, and 48.svg is left out as an SVG although 48 is wanted.
    const std::vector<IconCandidate> ranked = {
        {"512.png", {512}, false, ""},      {"logo.svg", {}, true, ""},  {"16.png", {16}, false, ""},
        {"multi.ico", {16, 32}, false, ""}, {"32.png", {32}, false, ""}, {"48.svg", {48}, false, "image/svg+xml"},
    };
    std::vector<std::string> chosen;
    for (const auto& icon : exact_size_icons(ranked, ranked[0], {16, 32, 48, 256}, 5)) chosen.push_back(icon.url);
    EXPECT_EQ(chosen, (std::vector<std::string>{"16.png", "32.png"}));
    // The last argument is a limit: 16.png and 32.png both qualify, but only one is returned.
    EXPECT_EQ(exact_size_icons(ranked, ranked[0], {16, 32}, 1).size(), 1u);
}

TEST(PackIcons, AnSvgIsDrawnAtTheLargestIconSizeAndTheIcoWeWriteReadsBack) {
    // The drawing has a viewBox and no width or height, so its size is free. It is scaled until
    // the longer side is 256, keeping its shape: 24 by 12 becomes 256 by 128.
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 12"><rect width="24" height="12" fill="#00f"/></svg>)";
    auto pictures = icon_pictures({reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()});
    ASSERT_TRUE(pictures) << pictures.error();
    ASSERT_EQ(pictures->size(), 1u);
    EXPECT_EQ(pictures->front().width, 256);
    EXPECT_EQ(pictures->front().height, 128);

    // From here the result of each step feeds the next: the one picture is drawn at the icon
    // sizes, the PNGs are packed into an ICO, and the ICO is taken apart again by our own reader.
    auto drawn = hicolor_from_pictures(*pictures);
    ASSERT_TRUE(drawn) << drawn.error();
    const auto ico = ico_from_pngs(*drawn);
    auto entries = ico_entries(ico);
    ASSERT_TRUE(entries) << entries.error();
    ASSERT_EQ(entries->size(), kIconSizes.size());
    for (std::size_t i = 0; i < kIconSizes.size(); ++i) {
        // Entries must keep the order of kIconSizes. An ICO stores a width in one byte and writes
        // 256 as 0, so the reader has to turn that zero back into 256.
        EXPECT_EQ((*entries)[i].width, kIconSizes[i]);
        EXPECT_TRUE((*entries)[i].png);
    }
    // What the program reads at start: the largest picture.
    auto decoded = veld::decode_image(ico);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 256);
}

// --- names -----------------------------------------------------------------------------------------

TEST(SiteNames, IdentifiersComeFromTheHostInReverseOrder) {
    // The labels are lowercased and reversed, and one that starts with a digit gets "_" in front.
    // A host of a single label gets ".app" added, so "localhost" becomes "localhost.app"; "[::1]"
    // loses its brackets and colons first.
    const std::pair<const char*, const char*> cases[] = {
        {"app.example.com", "com.example.app"},
        {"Mail.Example.CO.uk", "uk.co.example.mail"},
        {"127.0.0.1", "_1._0._0._127"},
        {"1password.com", "com._1password"},
        {"localhost", "localhost.app"},
        {"[::1]", "_1.app"},
        {"xn--bcher-kva.example", "example.xn--bcher-kva"},
        {"my_host.example", "example.my_host"},
    };
    for (const auto& [host, identifier] : cases) {
        auto derived = identifier_for_host(host);
        ASSERT_TRUE(derived) << host << ": " << derived.error();
        EXPECT_EQ(*derived, identifier) << host;
        // A derived identifier has to pass checked_identifier as well, so the two rules cannot
        // drift apart unnoticed.
        EXPECT_TRUE(checked_identifier(*derived)) << host;
    }
    // A host that is empty or 300 characters long yields an error rather than a shortened
    // identifier.
    EXPECT_FALSE(identifier_for_host(""));
    EXPECT_FALSE(identifier_for_host(std::string(300, 'a')));
}

TEST(SiteNames, ProgramNamesAreSafeSlugsOfTheProductName) {
    // Letters are lowercased, and each run of other characters becomes one hyphen, with none left
    // at either end. That removes path and shell characters. A name with nothing usable gives the
    // fallback, and the long one is cut at 40 characters, in the middle of "and".
    const std::pair<const char*, const char*> cases[] = {
        {"Example Mail", "example-mail"},
        {"  --Mail & Calendar!  ", "mail-calendar"},
        {"../../etc/passwd", "etc-passwd"},
        {"$(rm -rf ~)", "rm-rf"},
        {"网页", "fallback"},
        {"Café", "caf"},
        {"A very long product name that goes on and on and on", "a-very-long-product-name-that-goes-on-an"},
    };
    for (const auto& [product, program] : cases) {
        auto derived = program_name_for(product, "fallback");
        ASSERT_TRUE(derived) << product;
        EXPECT_EQ(*derived, program) << product;
    }
}

TEST(SiteNames, ASitesNameIsCleanedOrRefused) {
    // Runs of white space become one space and the escape character is dropped, though the "[31m"
    // after it stays as plain text. Bytes that are not UTF-8, and the control character U+0085,
    // refuse the whole name. In the last case 98 + 2 + 2 = 102 bytes come back as 100: the final
    // letter is dropped whole, not split.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {" Mail\n\tand  Chat ", "Mail and Chat"},
        {"\x1b[31mRed", "[31mRed"},
        {"Bad \xff byte", std::nullopt},
        {"Control \xc2\x85 next line", std::nullopt},
        {"   ", std::nullopt},
        {std::string(98, 'a') + "\xc3\xa9\xc3\xa9", std::string(98, 'a') + "\xc3\xa9"},
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(product_name_from_site(text), name) << text;
}

TEST(SiteNames, GivenNamesWinAndTheRestAreDerived) {
    // With no names given, all three are derived: the product name from the site's name, the
    // identifier from the host without its "www", and the program name from the product name.
    auto names = complete_names(Names{std::nullopt, std::nullopt, std::nullopt}, "Example Mail",
                                url("https://www.example.com/mail/"));
    ASSERT_TRUE(names) << names.error();
    EXPECT_EQ(names->product_name, "Example Mail");
    EXPECT_EQ(names->identifier, "com.example");
    EXPECT_EQ(names->program_name, "example-mail");

    names = complete_names(Names{"Post", "org.post.web", "post-app"}, "Ignored", url("https://x.example/"));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->identifier, "org.post.web");
    EXPECT_EQ(names->program_name, "post-app");

    // Without a name from the site the host itself is the product name, and its dots become
    // hyphens in the program name.
    names = complete_names(Names{}, std::nullopt, url("https://mail.example.org/"));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->product_name, "mail.example.org");
    EXPECT_EQ(names->program_name, "mail-example-org");

    // Uses the names derived just above. The old product name is replaced and the missing
    // identifier added, while the version and the nested "app" object must survive unchanged.
    auto identity =
        identity_with_names(R"({"productName": "Old", "version": "2.0", "app": {"withGlobalVeld": true}})", *names);
    ASSERT_TRUE(identity);
    auto parsed = json::parse_strict(*identity).value();
    EXPECT_EQ(parsed["productName"], "mail.example.org");
    EXPECT_EQ(parsed["identifier"], "org.example.mail");
    EXPECT_EQ(parsed["version"], "2.0");
    EXPECT_EQ(parsed["app"]["withGlobalVeld"], true);
}

// --- settings --------------------------------------------------------------------------------------

json::Json wrong_value_for(SettingType type) {
    // Gives a value that a reader of this type has to refuse. There is no default branch, so a
    // compiler that warns about unhandled enumerators points here when a type is added.
    switch (type) {
        case SettingType::flag:
            return "yes";
        case SettingType::text:
        case SettingType::optional_text:
            return 1;
        case SettingType::number:
        case SettingType::count:
            // The digit is in quotes: a text that looks like a number must not be taken for one.
            return "1";
        case SettingType::per_system_text:
            // Only the linux entry is wrong, so a refusal shows that the entries are checked one
            // by one and not just the object around them.
            return json::Json{{"macos", "a"}, {"linux", 1}, {"windows", "a"}};
        case SettingType::per_system_flag:
            return json::Json{{"macos", true}, {"linux", "no"}, {"windows", true}};
    }
    return nullptr;
}

TEST(PackSettings, TheTableNamesEveryKeyTheProgramReadsWithItsType) {
    const json::Json defaults = json::parse_strict(default_config_text()).value();
    std::set<std::string> listed;
    for (const Setting& setting : settings()) listed.insert(std::string(setting.key));
    for (const auto& [key, value] : defaults.items()) {
        // These two are not settings of their own. The keys inside "windows" are looked up below,
        // through its first entry.
        if (key == "windows" || key == "inject") continue;
        EXPECT_TRUE(listed.count(key)) << key;
    }
    for (const auto& [key, value] : defaults["windows"][0].items()) EXPECT_TRUE(listed.count(key)) << key;

    // The reader refuses a value of another type for each key listed: the key is read, as that type.
    ASSERT_TRUE(read_tarn_config(defaults.dump()));
    // The untouched defaults were accepted just before. Each round starts from a fresh copy and
    // spoils one key, so a refusal can only come from that key.
    for (const Setting& setting : settings()) {
        json::Json config = defaults;
        // This must be a reference into config: with a copy, the wrong value would never reach the
        // text given to the reader.
        json::Json& place = setting.in_window ? config["windows"][0] : config;
        place[std::string(setting.key)] = wrong_value_for(setting.type);
        EXPECT_FALSE(read_tarn_config(config.dump())) << setting.key;
    }
}

TEST(PackSettings, FlagsAndSetAssignmentsAreCheckedAndRefusalsNameTheirFlag) {
    struct Case {
        const char* flag;  // "set" for --set
        const char* value;
        // Compared as the beginning of the message. An entry such as "--shortcut: " therefore
        // fixes only the flag that is named and leaves the wording after it free.
        const char* refusal;  // nullptr: accepted
    };
    // Fractions are fine for a width, 800.5, but not for zoom, a whole number that ends at
    // 4294967295, the largest 32-bit value. A text after "set" needs no quotes, as in title=My
    // App. A key may carry a system after a dot, but only where the setting differs by system.
    const Case cases[] = {
        {"width", "1280", nullptr},
        {"width", "800.5", nullptr},
        {"width", "0", "--width: 0 must be from 1 to 100000 pixels"},
        {"height", "tall", "--height: height is a number, not \"tall\""},
        {"height", "-5", "--height: -5 must be a number of 0 or more"},
        {"shortcut", "Ctrl+Shift+L", nullptr},
        {"shortcut", "Ctrl+Shift+", "--shortcut: "},
        {"user-agent", "Mozilla/5.0 Test", nullptr},
        {"user-agent", "bad\r\nX-Injected: 1", "--user-agent: "},
        {"user-agent", "", "--user-agent: \"\" is not a user agent"},
        {"internal-url-regex", "^https://(www\\.)?example\\.com/", nullptr},
        {"internal-url-regex", "(?<=x)y", nullptr},
        {"internal-url-regex", "([a-", "--internal-url-regex: \"([a-\" is not a regular expression"},
        {"download-dir", "~/Downloads/Mail", nullptr},
        {"download-dir", "a\nb", "--download-dir: "},
        {"set", "zoom=120", nullptr},
        {"set", "zoom=-1", "--set zoom: zoom is a whole number from 0 to 4294967295, not -1"},
        {"set", "zoom=100.5", "--set zoom: "},
        {"set", "title=My App", nullptr},
        {"set", "title=null", nullptr},
        {"set", "enable_find=true", nullptr},
        {"set", "enable_find=1", "--set enable_find: enable_find is true or false, not 1"},
        {"set", "system_tray.linux=false", nullptr},
        {"set", "zoom.linux=1", "--set zoom.linux: zoom is one value for every system"},
        {"set", "url_type=ftp", "--set url_type: \"ftp\" is web or local"},
        {"set", "url=not an address", "--set url: "},
        {"set", "inject=[]", "--set inject: tarn.json has no setting"},
        {"set", "no_equals", "--set \"no_equals\": write KEY=VALUE"},
    };
    for (const Case& c : cases) {
        // The string_view makes this a comparison of characters; two char pointers would be
        // compared by address.
        auto change = std::string_view(c.flag) == "set" ? set_change(c.value) : flag_change(c.flag, c.value);
        if (!c.refusal) {
            EXPECT_TRUE(change) << c.flag << " " << c.value << ": " << change.error();
        } else {
            ASSERT_FALSE(change) << c.flag << " " << c.value;
            EXPECT_TRUE(change.error().starts_with(c.refusal)) << change.error();
        }
    }
}

TEST(PackSettings, APartialConfigurationIsCompletedFromTheDefaultsAndChangesApply) {
    const json::Json defaults = json::parse_strict(default_config_text()).value();
    // Sets one member of system_tray and two of the window, so everything else has to come from
    // the defaults, also inside nested objects.
    const json::Json partial = json::parse_strict(R"({
        "windows": [{"url": "https://mail.example.com/", "zoom": 90}],
        "system_tray": {"linux": false},
        "multi_window": true
    })")
                                   .value();
    // The order decides who wins: defaults first, then the file, then the changes in the order
    // they are applied. The file turns the linux tray off and the flag "tray" turns it on again.
    json::Json config = completed_config(defaults, partial);
    // These flags stand for true by themselves and are given an empty value.
    for (const char* flag : {"tray", "dark"}) ASSERT_TRUE(apply_change(config, flag_change(flag, "").value()));
    // Changes one system's entry only; the linux user agent is compared with the default below.
    ASSERT_TRUE(apply_change(config, set_change("user_agent.windows=Custom").value()));
    ASSERT_TRUE(apply_change(config, flag_change("width", "640").value()));

    auto read = read_tarn_config(config.dump());
    ASSERT_TRUE(read) << read.error();
    const WindowConfig& window = read->windows.front();
    EXPECT_EQ(window.url, "https://mail.example.com/");
    EXPECT_EQ(window.zoom, 90u);
    EXPECT_EQ(window.width, 640);
    EXPECT_EQ(window.height, 780);  // the default's
    EXPECT_TRUE(window.dark_mode);
    EXPECT_TRUE(read->multi_window);
    EXPECT_TRUE(read->system_tray.linux);  // --tray after the file
    EXPECT_EQ(read->user_agent.windows, "Custom");
    EXPECT_EQ(read->user_agent.linux, defaults["user_agent"]["linux"]);

    // No window entry: a window setting has nowhere to go, and says so.
    json::Json empty = completed_config(defaults, json::parse_strict(R"({"windows": []})").value());
    // An empty list in the file is kept as it is and not filled with the default window.
    EXPECT_TRUE(empty["windows"].empty());
    // flag_change accepts the value, since 640 is a good width; only apply_change sees that the
    // configuration has no window. Its error still has to name the flag.
    auto refused = apply_change(empty, flag_change("width", "640").value());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("--width: ")) << refused.error();
}

// --- the installed apps ---------------------------------------------------------------------------

TEST(InstalledApps, ANameStandsForOneAppByIdentifierThenProgramThenEntryName) {
    // Each record is an identifier, an entry name and a program path. The fourth app is called
    // what the first one has as its identifier, and the last has no program, so both can be
    // mistaken for a match.
    const std::vector<InstalledApp> apps = {
        {"com.example.mail", "Mail", "/home/u/.local/bin/mail"},
        {"org.example.mail", "Example Mail", "/home/u/.local/bin/example-mail"},
        {"net.other.chat", "Mail", "/home/u/.local/bin/chat"},
        {"com.example.app", "com.example.mail", "/home/u/.local/bin/app"},
        {"org.example.unnamed", "org.example.unnamed", ""},  // a record that names no program
    };
    // "chat" is found by the last part of its program path. The empty name must find nothing,
    // although it equals the empty program of the last record.
    const std::pair<const char*, const char*> cases[] = {
        {"com.example.mail", "com.example.mail"},  // an identifier before an entry named like it
        {"example-mail", "org.example.mail"},
        {"chat", "net.other.chat"},
        {"Example Mail", "org.example.mail"},
        {"Mail", nullptr},  // two entries are called that
        {"nothing", nullptr},
        {"", nullptr},
    };
    // A null identifier marks a name that must be refused, whether it fits no app or more than
    // one.
    for (const auto& [name, identifier] : cases) {
        auto found = installed_identifier(apps, name);
        if (identifier) {
            ASSERT_TRUE(found) << name << ": " << found.error();
            EXPECT_EQ(*found, identifier) << name;
        } else {
            EXPECT_FALSE(found) << name;
        }
    }
}

}  // namespace
}  // namespace tarn::packaging
