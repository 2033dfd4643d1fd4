/*
 * Builds the two hooks that answer the engine: one says whether a navigation loads in place, the
 * other supplies a window for a new-window request or refuses it. Both hold the application weakly
 * and lock it when called, so a hook that outlives the application does no work on it.
 */
#include "windows/navigation.hpp"

#include <cstdio>
#include <memory>

#include "util/link_navigation.hpp"
#include "util/url.hpp"
#include "veld/services.hpp"
#include "windows/additional_windows.hpp"
#include "windows/build.hpp"
#include "windows/window_icon.hpp"

namespace tarn {

std::function<bool(const veld::NavigationRequest&)> make_navigation_hook(const veld::App& app,
                                                                         const WindowConfig& window) {
    // Worked out once, when the hook is made, and shared by the hook's copies; later changes to
    // the window configuration don't reach it.
    auto scope = std::make_shared<const SiteScope>(site_scope(window));
    return [weak_app = app.weak(), scope,
            force = window.force_internal_navigation](const veld::NavigationRequest& request) {
        auto target = parse_url(request.url);
        // An address that can't be parsed is left to the engine, as no rule can be applied to it.
        if (!target) return true;
        PageNavigation navigation{*target, std::nullopt, request.user_link, request.redirect, request.named_frame};
        if (auto from = parse_url(request.from)) navigation.from = *from;
        if (decide_navigation(navigation, *scope, force) == NavigationChoice::Load) return true;
        // The page stays; the address goes where the page scripts send external links.
        if (auto alive = weak_app.lock()) veld::ShellService::open(*alive, target->text);
        // Stops the load even when the application is gone and nothing could be opened outside.
        return false;
    };
}

bool is_about_blank(const std::string& url) {
    auto parsed = parse_url(url);
    return parsed && parsed->scheme == "about" && parsed->host.empty() && parsed->path == "blank";
}

std::function<std::optional<veld::Window>(const veld::NewWindowRequest&)> make_new_window_hook(const veld::App& app,
                                                                                               bool new_window) {
    // The hook lives inside a window the application owns: a weak reference keeps them from
    // owning each other.
    return [weak_app = app.weak(), new_window](const veld::NewWindowRequest& request) -> std::optional<veld::Window> {
        auto alive = weak_app.lock();
        if (!alive) return std::nullopt;
        const veld::App& app = *alive;
        // With new_window off, "about:blank" still gets a window while a request for an ordinary
        // https page is refused; with it on, both go ahead.
        if (!new_window && !is_about_blank(request.url)) return std::nullopt;
        std::string label = next_window_label(app);
        auto built =
            build_window(app, label, WindowAddress{WindowAddress::Kind::External, request.url}, request.opener, true);
        if (!built) {
            std::fprintf(stderr, "[Tarn] Failed to open requested window: %s\n", built.error().c_str());
            return std::nullopt;
        }
        // The host serves as title; "about:blank" has none, so the requested address itself is
        // used.
        auto parsed = parse_url(request.url);
        (void)built->set_title(parsed && !parsed->host.empty() ? parsed->host : request.url);
        apply_taskbar_icon(*built);
        (void)built->set_focus();
        return *built;
    };
}

}  // namespace tarn
