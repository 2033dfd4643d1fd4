/*
 * Builds a window in three stages: choose the start address, fill in the window options from the
 * first window configuration, then create the window and attach what needs a live web view. A web
 * address isn't opened directly: the window starts on a blank page, and the real address goes to
 * the download setup as the last step. Configured windows are validated first and then take the
 * same path as the others.
 */
#include "windows/build.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "util/app_state.hpp"
#include "util/spelling_languages.hpp"
#include "util/url.hpp"
#include "util/window_labels.hpp"
#include "veld/assets.hpp"
#include "windows/app_folders.hpp"
#include "windows/bootstrap.hpp"
#include "windows/last_url.hpp"
#include "windows/native_downloads.hpp"
#include "windows/navigation.hpp"
#include "windows/offline_page.hpp"
#include "windows/renderer_recovery.hpp"
#include "windows/site_permissions.hpp"
#include "windows/window_icon.hpp"

namespace tarn {
namespace {

bool is_web(const Url& url) { return url.scheme == "http" || url.scheme == "https"; }

// A failure here is logged and the window is kept, since it works without this setting.
void configure_password_autosave(const veld::Window& window, bool enabled) {
    // The line keeps the wording users and scripts already know from the other platform's build.
    if (auto configured = window.webview().set_password_autosave(enabled); !configured) {
        std::fprintf(stderr, "[Tarn] Failed to configure WebView2 password autosave: %s\n", configured.error().c_str());
    }
}

}  // namespace

veld::Result<veld::Window> build_configured_window(const veld::App& app, const std::string& label) {
    auto state = app.state<AppState>();
    const WindowConfig* window = first_window_config(state->config);
    if (!window) return veld::error("tarn.json must define at least one window configuration");
    // Checked before any folder or window is created, so a mistyped value ends in an error message
    // with no side effects.
    if (window->url_type != "web" && window->url_type != "local") {
        return veld::error("url_type must be 'web' or 'local', got '" + window->url_type + "'");
    }
    // The configured address is passed as an application path even when it is a web URL;
    // build_window tells the two apart by parsing it.
    return build_window(app, label, WindowAddress{WindowAddress::Kind::ApplicationPath, window->url}, std::nullopt,
                        false);
}

veld::Result<veld::Window> build_window(const veld::App& app, const std::string& label, const WindowAddress& address,
                                        std::optional<veld::WebView> opener, bool visible) {
    auto state = app.state<AppState>();
    const TarnConfig& config = state->config;
    // front() needs a non-empty list. build_configured_window has checked that there is a window
    // configuration; a caller coming here directly has to be sure of it.
    const WindowConfig& window = config.windows.front();

    auto data_folder = web_view_data_folder(app);
    if (!data_folder) return veld::error(data_folder.error());

    // Start address, and whether the first navigation waits for the download hook.
    WindowAddress start = address;
    // The main window alone resumes the saved address. This comes before the parsing below, so a
    // resumed web address is deferred like a configured one.
    if (label == kMainWindowLabel && last_url_memory_active(window)) {
        if (auto saved = read_last_url(app)) start = WindowAddress{WindowAddress::Kind::External, saved->text};
    }
    std::optional<Url> deferred;
    std::string initial_url;
    auto parsed = parse_url(start.text);
    if (parsed && is_web(*parsed)) {
        deferred = *parsed;
        initial_url = "about:blank";
    } else if (start.kind == WindowAddress::Kind::External) {
        initial_url = parsed ? parsed->text : start.text;
    } else {
        initial_url = veld::asset_url(start.text);
    }

    veld::WindowOptions options;
    options.label = label;
    options.url = initial_url;
    options.title = window.title ? *window.title : app.identity().product_name.value_or("");
    options.user_agent = config.user_agent.current();
    options.resizable = window.resizable;
    options.maximized = window.maximize;
    options.visible = visible;
    double scale = app.primary_monitor_scale_factor().value_or(1.0);
    // Written as a negation so that NaN is caught along with zero and negative values, any of
    // which would spoil the division below.
    if (!(scale > 0)) scale = 1.0;
    // The configured size is divided by the monitor's scale: 1200 by 800 at a scale of 2 asks for
    // 600 by 400.
    options.inner_size = veld::Size{window.width / scale, window.height / scale};
    options.always_on_top = window.always_on_top;
    options.incognito = window.incognito;
    options.fullscreen = window.fullscreen;
    if (window.min_width > 0 || window.min_height > 0) {
        options.min_inner_size = veld::Size{window.min_width > 0 ? window.min_width : window.width,
                                            window.min_height > 0 ? window.min_height : window.height};
    }
    options.file_drop = window.enable_drag_drop;
    options.on_new_window = make_new_window_hook(app, window.new_window);
    options.init_scripts = build_init_scripts(window);
    options.browser_arguments = build_browser_switches(window, config.proxy_url);
    options.data_directory = *data_folder;
    // Unlike the data folder, a cache folder that can't be had doesn't stop the build; the option
    // is left unset.
    if (auto cache_folder = web_view_cache_folder(app)) options.cache_directory = *cache_folder;
    // The configured theme is where the run starts; windows built later keep whatever the page
    // has chosen since (the preference is one for the whole process).
    if (window.dark_mode && label == kMainWindowLabel) options.theme = veld::Theme::Dark;
    options.decorations = !window.hide_window_decorations;
    if (!config.proxy_url.empty()) {
        if (auto proxy = parse_url(config.proxy_url)) options.proxy_url = proxy->text;
    }
    // Noted here because opener is moved into the options next, and the download setup at the end
    // depends on the answer.
    bool popup = opener.has_value();
    options.related_to = std::move(opener);
    options.on_navigation = make_navigation_hook(app, window);
    options.on_renderer_ended = make_renderer_recovery();
    options.on_network_failure = make_offline_page();
    options.spelling_languages = spelling_languages([](const char* name) { return std::getenv(name); });
    options.on_permission_request = make_permission_hook(app, window.incognito);
    options.mock_capture_devices = mock_capture_devices_requested();

    auto built = app.create_window(std::move(options));
    if (!built) return built;

    // An incognito window gets password autosave switched off, even when the configuration asks
    // for it.
    configure_password_autosave(*built, window.password_autosave && !window.incognito);
    // A pop-up's engine loads the page that asked for it itself, keeping the opener relationship.
    setup_native_downloads(*built, popup ? std::nullopt : deferred);
    return built;
}

}  // namespace tarn
