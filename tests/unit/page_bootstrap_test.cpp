/*
 * Pins the text built from a WindowConfig: the script that assigns window.tarnConfig, the
 * browser's command-line switches and the list of init scripts. The tests start from
 * shipped_window(), change the fields they are about, and look at what build_config_script,
 * build_browser_switches or build_init_scripts returns. The full config script and the switch text
 * are compared as exact strings, so a reordered key or a stray space fails a test. The init
 * scripts are checked by their order, their frame scope and a marker in their source.
 */
#include <gtest/gtest.h>

#include "windows/bootstrap.hpp"

namespace tarn {
namespace {

// Fields not set here keep WindowConfig's own defaults, so the exact JSON in the first test pins
// those defaults too, such as resizable true and zoom 100.
WindowConfig shipped_window() {
    WindowConfig window;
    window.url = "https://example.test/";
    window.width = 1200;
    window.height = 780;
    window.url_type = "web";
    return window;
}

TEST(PageBootstrap, ConfigScriptIsCompactOrderedJsonWithFractionalDoubles) {
    // Whole doubles keep a fraction (1200 is written as 1200.0) while the integer zoom stays 100.
    // An unset title becomes null, but an empty text such as activation_shortcut stays "". The
    // registrable_domain is worked out from the url.
    EXPECT_EQ(build_config_script(shipped_window()),
              "window.tarnConfig = "
              R"({"url":"https://example.test/","hide_title_bar":false,"transparent_title_bar":false,)"
              R"("hide_window_decorations":false,"fullscreen":false,"maximize":false,"width":1200.0,)"
              R"("height":780.0,"resizable":true,"url_type":"web","always_on_top":false,"dark_mode":false,)"
              R"("disabled_web_shortcuts":false,"activation_shortcut":"","hide_on_close":false,)"
              R"("incognito":false,"restore_last_url":true,"password_autosave":false,"title":null,)"
              R"("enable_wasm":false,"enable_drag_drop":false,"new_window":false,"start_to_tray":false,)"
              R"("force_internal_navigation":false,"internal_url_regex":"","enable_find":false,"zoom":100,)"
              R"("min_width":0.0,"min_height":0.0,"ignore_certificate_errors":false,)"
              R"("registrable_domain":"example.test"})"
              "; window.tarnNativeDownloads = true;");
}

TEST(PageBootstrap, ConfigScriptCarriesTheRegistrableDomainOfTheConfiguredHost) {
    // The domain is the public suffix plus one label. com.mx is a suffix, so shop.example.com.mx
    // gives example.com.mx; herokuapp.com is itself on the suffix list, so a.herokuapp.com stays
    // whole. Addresses, single-label hosts and local pages have no such domain and give an empty
    // text.
    const std::pair<const char*, const char*> cases[] = {
        {"https://shop.example.com.mx/app", "example.com.mx"},
        {"https://a.herokuapp.com/", "a.herokuapp.com"},
        {"https://www.example.co.za/", "example.co.za"},
        {"http://127.0.0.1:8080/", ""},
        {"http://localhost/", ""},
        {"index.html", ""},  // a local page
    };
    for (const auto& [url, domain] : cases) {
        auto window = shipped_window();
        window.url = url;
        // The closing brace is part of the searched text, so the domain must be the last key, and
        // an empty one must be written out as "" and not left away.
        std::string expected = std::string(R"("registrable_domain":")") + domain + "\"}";
        EXPECT_NE(build_config_script(window).find(expected), std::string::npos) << url;
    }
}

TEST(PageBootstrap, ConfigScriptEscapesTextAndKeepsNonIntegralNumbers) {
    auto window = shipped_window();
    window.title = "Say \"hi\" </script>\n";
    window.width = 1200.5;
    // The largest 32-bit unsigned value: passing through a signed 32-bit integer would turn it
    // into -1.
    window.zoom = 4294967295u;
    window.internal_url_regex = R"(^https://(a|b)\.test/)";
    std::string script = build_config_script(window);
    // In the raw string \n is a backslash and an n, so the line break must arrive escaped. The
    // slash in </script> is expected unescaped.
    EXPECT_NE(script.find(R"("title":"Say \"hi\" </script>\n")"), std::string::npos) << script;
    EXPECT_NE(script.find(R"("width":1200.5,)"), std::string::npos);
    EXPECT_NE(script.find(R"("zoom":4294967295,)"), std::string::npos);
    // One backslash in the setting becomes two in the JSON.
    EXPECT_NE(script.find(R"("internal_url_regex":"^https://(a|b)\\.test/")"), std::string::npos);
}

TEST(PageBootstrap, ConfigScriptFallsBackToEmptyObject) {
    auto window = shipped_window();
    // JSON has no spelling for infinity. One such value replaces the whole object by {}, yet the
    // second assignment must still follow.
    window.width = std::numeric_limits<double>::infinity();
    EXPECT_EQ(build_config_script(window), "window.tarnConfig = {}; window.tarnNativeDownloads = true;");
    window = shipped_window();
    window.url = "\xff\xfe";  // not UTF-8
    EXPECT_EQ(build_config_script(window), "window.tarnConfig = {}; window.tarnNativeDownloads = true;");
}

constexpr const char* kBaseSwitches =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --disable-blink-features=AutomationControlled";

TEST(PageBootstrap, SwitchTextIsBuiltInItsFixedOrder) {
    // An edit made alike here and in the builder would pass the table below, so the length is
    // pinned separately.
    EXPECT_EQ(std::string(kBaseSwitches).size(), 108u);
    struct Case {
        bool certificates;
        bool wasm;
        std::string proxy;
        std::string expected_tail;
    };
    // A proxy without a port gets the default of its scheme, 80 for http and 1080 for socks5, and
    // a path is dropped. An https proxy, a text that is no URL and a URL without a host add no
    // switch at all.
    const Case cases[] = {
        {false, false, "", ""},
        {true, false, "", " --ignore-certificate-errors"},
        {false, true, "", " --enable-features=SharedArrayBuffer --enable-unsafe-webgpu"},
        {true, true, "", " --ignore-certificate-errors --enable-features=SharedArrayBuffer --enable-unsafe-webgpu"},
        {false, false, "http://proxy.test", " --proxy-server=http://proxy.test:80"},
        {false, false, "http://proxy.test:3128/path", " --proxy-server=http://proxy.test:3128"},
        {false, false, "socks5://proxy.test", " --proxy-server=socks5://proxy.test:1080"},
        {true, false, "socks5://[::1]:9050", " --ignore-certificate-errors --proxy-server=socks5://[::1]:9050"},
        {false, false, "https://proxy.test:8443", ""},
        {false, false, "not a url", ""},
        {false, false, "http://", ""},
    };
    for (const auto& c : cases) {
        auto window = shipped_window();
        window.ignore_certificate_errors = c.certificates;
        window.enable_wasm = c.wasm;
        EXPECT_EQ(build_browser_switches(window, c.proxy), kBaseSwitches + c.expected_tail) << c.proxy;
    }
}

TEST(PageBootstrap, InitScriptsStartWithConfigForAllFramesAndFindOnlyWhenEnabled) {
    auto window = shipped_window();
    auto without_find = build_init_scripts(window);
    // Asserted, because front() on an empty vector is undefined.
    ASSERT_FALSE(without_find.empty());
    EXPECT_TRUE(without_find.front().all_frames);
    EXPECT_TRUE(without_find.front().source.starts_with("window.tarnConfig = "));
    window.enable_find = true;
    auto with_find = build_init_scripts(window);
    // The script is recognised by the sourceURL marker in its text, whatever its place in the
    // list.
    auto mentions_find = [](const std::vector<veld::InitScript>& scripts) {
        for (const auto& script : scripts) {
            if (script.source.find("sourceURL=tarn://scripts/find_in_page.js") != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_FALSE(mentions_find(without_find));
    EXPECT_TRUE(mentions_find(with_find));
    EXPECT_EQ(with_find.size(), without_find.size() + 1);
    // Frame scopes: every all-frames script comes before every top-level-only script.
    bool seen_top_only = false;
    for (const auto& script : with_find) {
        // The flag stays set once a top-level-only script was seen, so an all-frames script
        // anywhere after it fails the next line.
        if (!script.all_frames) seen_top_only = true;
        EXPECT_FALSE(seen_top_only && script.all_frames);
    }
}

}  // namespace
}  // namespace tarn
