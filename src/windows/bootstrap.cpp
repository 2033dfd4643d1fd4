/*
 * Turns a window configuration into what its web view starts with: a list of scripts to inject and
 * a string of engine switches. The configuration is serialized to JSON and wrapped in a script
 * that goes ahead of the embedded page scripts, so window.tarnConfig is set by the time they run.
 * Nothing is kept between calls.
 */
#include "windows/bootstrap.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "util/embedded.hpp"
#include "util/site_scope.hpp"
#include "util/url.hpp"

namespace tarn {
namespace {

// The file name is the key for looking up the embedded source, and all_frames is passed on with it
// as the script's frame scope.
struct PageScript {
    const char* file;
    bool all_frames;
};

// Injection order. The find script is left out unless find is enabled.
constexpr PageScript kPageScripts[] = {
    {"shared_routing.js", true},   {"signin_detection.js", true}, {"subframe_bridge.js", true},
    {"style_injection.js", false}, {"find_in_page.js", false},    {"toast.js", false},
    {"event.js", false},           {"site_styles.js", false},     {"theme_refresh.js", false},
};

// Has to match the table entry's spelling: build_init_scripts compares the two texts, and after a
// rename on one side the find script would be injected even with find disabled.
constexpr const char* kFindScript = "find_in_page.js";

}  // namespace

std::expected<std::string, std::string> serialize_page_config(const WindowConfig& window) {
    // Non-finite numbers have no JSON form.
    for (double number : {window.width, window.height, window.min_width, window.min_height}) {
        // The JSON library writes NaN and infinity as null without reporting an error, so they are
        // refused before serializing.
        if (!std::isfinite(number)) return std::unexpected("a window dimension is not a finite number");
    }
    // The ordered type writes keys in the order they are assigned below; the plain json type would
    // sort them by name.
    nlohmann::ordered_json object;
    object["url"] = window.url;
    object["hide_title_bar"] = window.hide_title_bar;
    object["transparent_title_bar"] = window.transparent_title_bar;
    object["hide_window_decorations"] = window.hide_window_decorations;
    object["fullscreen"] = window.fullscreen;
    object["maximize"] = window.maximize;
    object["width"] = window.width;
    object["height"] = window.height;
    object["resizable"] = window.resizable;
    object["url_type"] = window.url_type;
    object["always_on_top"] = window.always_on_top;
    object["dark_mode"] = window.dark_mode;
    object["disabled_web_shortcuts"] = window.disabled_web_shortcuts;
    object["activation_shortcut"] = window.activation_shortcut;
    object["hide_on_close"] = window.hide_on_close;
    object["incognito"] = window.incognito;
    object["restore_last_url"] = window.restore_last_url;
    object["password_autosave"] = window.password_autosave;
    // An unset title is written as null, so the key is present either way.
    object["title"] = window.title ? nlohmann::ordered_json(*window.title) : nlohmann::ordered_json(nullptr);
    object["enable_wasm"] = window.enable_wasm;
    object["enable_drag_drop"] = window.enable_drag_drop;
    object["new_window"] = window.new_window;
    object["start_to_tray"] = window.start_to_tray;
    object["force_internal_navigation"] = window.force_internal_navigation;
    object["internal_url_regex"] = window.internal_url_regex;
    object["enable_find"] = window.enable_find;
    object["zoom"] = window.zoom;
    object["min_width"] = window.min_width;
    object["min_height"] = window.min_height;
    object["ignore_certificate_errors"] = window.ignore_certificate_errors;
    // Not a configuration key: what the page cannot work out itself, the Public Suffix List's
    // registrable domain of the configured host ("" when none), which bounds the internal addresses.
    object["registrable_domain"] = site_scope(window).domain;
    try {
        // An indent of -1 gives compact output on one line. The strict handler throws on text that
        // isn't valid UTF-8, which the catch below turns into an error result.
        return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& failure) {
        return std::unexpected(failure.what());
    }
}

// A configuration that can't be serialized becomes an empty object, so the script stays valid
// JavaScript: a NaN width gives "window.tarnConfig = {}; window.tarnNativeDownloads = true;".
std::string build_config_script(const WindowConfig& window) {
    return "window.tarnConfig = " + serialize_page_config(window).value_or("{}") +
           "; window.tarnNativeDownloads = true;";
}

std::optional<std::string> proxy_switch(const std::string& proxy_url) {
    if (proxy_url.empty()) return std::nullopt;
    auto url = parse_url(proxy_url);
    if (!url || url->host.empty()) return std::nullopt;
    int port = 0;
    if (url->scheme == "http") {
        port = url->port.value_or(80);
    } else if (url->scheme == "socks5") {
        port = url->port.value_or(1080);
    } else {
        return std::nullopt;
    }
    return "--proxy-server=" + url->scheme + "://" + url->host + ":" + std::to_string(port);
}

std::string build_browser_switches(const WindowConfig& window, const std::string& proxy_url) {
    std::string switches =
        "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --disable-blink-features=AutomationControlled";
    // Each optional part brings its own leading space, which keeps the switches separated
    // whichever of them are present.
    if (window.ignore_certificate_errors) switches += " --ignore-certificate-errors";
    if (window.enable_wasm) switches += " --enable-features=SharedArrayBuffer --enable-unsafe-webgpu";
    if (auto proxy = proxy_switch(proxy_url)) switches += " " + *proxy;
    return switches;
}

std::vector<veld::InitScript> build_init_scripts(const WindowConfig& window) {
    std::vector<veld::InitScript> scripts;
    scripts.push_back({build_config_script(window), true});
    for (const auto& script : kPageScripts) {
        // The string_view makes this compare the characters; comparing two const char pointers
        // would compare addresses.
        if (std::string_view(script.file) == kFindScript && !window.enable_find) continue;
        // Scripts are embedded from the scripts folder; one that is not there is not injected.
        if (auto source = find_embedded(embedded_page_scripts(), script.file)) {
            scripts.push_back({std::string(*source), script.all_frames});
        }
    }
    return scripts;
}

}  // namespace tarn
