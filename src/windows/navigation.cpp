#include "windows/navigation.hpp"

#include <cstdio>

#include "util/url.hpp"
#include "windows/additional_windows.hpp"
#include "windows/build.hpp"
#include "windows/window_icon.hpp"

namespace tarn {

bool navigation_hook(const std::string&) { return true; }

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
        if (!new_window && !is_about_blank(request.url)) return std::nullopt;
        std::string label = next_window_label(app);
        auto built =
            build_window(app, label, WindowAddress{WindowAddress::Kind::External, request.url}, request.opener, true);
        if (!built) {
            std::fprintf(stderr, "[Tarn] Failed to open requested window: %s\n", built.error().c_str());
            return std::nullopt;
        }
        auto parsed = parse_url(request.url);
        (void)built->set_title(parsed && !parsed->host.empty() ? parsed->host : request.url);
        apply_taskbar_icon(*built);
        (void)built->set_focus();
        return *built;
    };
}

}  // namespace tarn
