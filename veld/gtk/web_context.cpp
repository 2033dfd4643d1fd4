/*
 * Builds the WebKit context that pages are loaded in, and translates browser-style switches from
 * an options string into WebKit settings. make_web_context settles storage, proxy and certificate
 * policy on a data manager, creates the context on top of it, then adds sandbox, cookies, asset
 * scheme and hooks before handing it out, so that no page loads in a half-prepared context. Both
 * the context and the per-view settings read the switches by plain text matching, in which a space
 * ends a switch and quotes have no meaning.
 */
#include "web_context.hpp"

#include <algorithm>
#include <filesystem>

#include "bridge.hpp"
#include "downloads.hpp"
#include "spelling.hpp"
#include "web_sandbox.hpp"

namespace veld::gtk {
namespace {

// WebKit's C callback carries a single pointer, so the function is boxed on the heap. The
// registration owns the box and deletes it through free_scheme_handler.
struct SchemeHandler {
    std::function<void(WebKitURISchemeRequest*)> serve;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<SchemeHandler*>(data)->serve(request);
}

void free_scheme_handler(gpointer data) { delete static_cast<SchemeHandler*>(data); }

// Finds a whole switch, with or without a value: "--a-b" matches in "--x --a-b=1", but not in
// "--a-bc" or "x--a-b". After a partial match the search goes on, so a later whole one still
// counts.
bool has_switch(const std::string& arguments, std::string_view name) {
    std::size_t at = 0;
    while ((at = arguments.find(name, at)) != std::string::npos) {
        bool starts = at == 0 || arguments[at - 1] == ' ';
        std::size_t end = at + name.size();
        bool ends = end == arguments.size() || arguments[end] == ' ' || arguments[end] == '=';
        if (starts && ends) return true;
        at = end;
    }
    return false;
}

// The features listed in "--enable-features=A,B".
std::vector<std::string> enabled_features(const std::string& arguments) {
    // Lists of repeated switches are joined, and empty names are dropped: "--enable-features=A,,B
    // --enable-features=C" gives A, B and C.
    std::vector<std::string> features;
    static constexpr std::string_view prefix = "--enable-features=";
    std::size_t at = 0;
    while ((at = arguments.find(prefix, at)) != std::string::npos) {
        at += prefix.size();
        std::size_t end = arguments.find(' ', at);
        std::string list = arguments.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::size_t start = 0;
        // For "A,B" (size 3) the commas are taken at 1 and, standing in for the end, at 3; start
        // then becomes 4 and ends the loop.
        while (start <= list.size()) {
            std::size_t comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            if (comma > start) features.push_back(list.substr(start, comma - start));
            start = comma + 1;
        }
    }
    return features;
}

}  // namespace

std::vector<std::string> engine_features_for(const std::string& browser_arguments) {
    std::vector<std::string> wanted;
    for (const auto& feature : enabled_features(browser_arguments)) {
        // Feature names without a counterpart here are dropped silently.
        if (feature == "SharedArrayBuffer") wanted.push_back("SharedArrayBuffer");
    }
    if (has_switch(browser_arguments, "--enable-unsafe-webgpu")) wanted.push_back("WebGPU");
    return wanted;
}

glib::Ref<WebKitWebContext> make_web_context(const WindowOptions& options, bool sandboxed,
                                             std::function<void(WebKitURISchemeRequest*)> serve_asset) {
    glib::Ref<WebKitWebsiteDataManager> data;
    if (options.incognito) {
        data = glib::Ref<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    } else {
        // An empty cache directory falls back to a folder within the data directory: "/d/app"
        // gives "/d/app/cache".
        std::string base = options.data_directory.string();
        std::string cache =
            (options.cache_directory.empty() ? options.data_directory / "cache" : options.cache_directory).string();
        data = glib::Ref<WebKitWebsiteDataManager>::adopt(
            WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                     base.c_str(), "base-cache-directory", cache.c_str(), nullptr)));
    }
    // The proxy belongs to the data manager, so each view of the context uses it. No list of
    // exempt hosts is passed.
    if (options.proxy_url) {
        glib::Handle<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> proxy(
            webkit_network_proxy_settings_new(options.proxy_url->c_str(), nullptr));
        webkit_website_data_manager_set_network_proxy_settings(data.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                               proxy.get());
    }
    if (has_switch(options.browser_arguments, "--ignore-certificate-errors")) {
        webkit_website_data_manager_set_tls_errors_policy(data.get(), WEBKIT_TLS_ERRORS_POLICY_IGNORE);
    }

    auto context = glib::Ref<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data.get()));
    // The pages' code sees only what the sandbox is given: the page bridge's folder (added with the
    // bridge), a display the engine would not find, and what the engine itself binds (fonts, its
    // own libraries, the display).
    webkit_web_context_set_sandbox_enabled(context.get(), sandboxed);
    // WebKit wants the sandbox and its extra paths settled before the context starts its first web
    // process, so this cannot wait until a view exists.
    if (sandboxed) add_display_to_sandbox(context.get());
    if (!options.incognito) {
        // Without a cookie store on disk every start would sign the user out.
        std::string cookies = (options.data_directory / "cookies.sqlite").string();
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                                     cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    webkit_web_context_register_uri_scheme(context.get(), kAssetScheme.data(), on_scheme_request,
                                           new SchemeHandler{std::move(serve_asset)}, free_scheme_handler);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    // As a secure scheme, the assets are not treated as insecure content; being CORS-enabled lets
    // pages of other origins send CORS requests to it.
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme.data());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme.data());
    enable_page_bridge(context.get());
    connect_download_hook(context.get());
    apply_spelling_languages_at_first_field(context.get(), options.spelling_languages);
    return context;
}

void apply_browser_arguments(WebKitSettings* settings, const std::string& browser_arguments) {
    auto wanted = engine_features_for(browser_arguments);
    if (wanted.empty()) return;
    // By its whole identifier: "WebGPU" is not "WebGPUHDR" or "WebXRWebGPUBindings".
    glib::Handle<WebKitFeatureList, webkit_feature_list_unref> features(webkit_settings_get_all_features());
    // Features are turned on here, not off. A wanted identifier that the engine does not list has
    // no effect and raises no error.
    for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
        if (std::ranges::find(wanted, webkit_feature_get_identifier(feature)) != wanted.end()) {
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
        }
    }
}

void apply_gl_compositing(WebKitSettings* settings, bool gl_compositing) {
    if (!gl_compositing)
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace veld::gtk
