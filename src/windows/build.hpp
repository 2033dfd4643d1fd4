#pragma once
// The one routine that builds every window of the application with its web view.
#include <memory>
#include <optional>
#include <string>

#include "util/config.hpp"
#include "veld/app.hpp"

namespace tarn {

struct AppState;

// Where a new window starts.
struct WindowAddress {
    enum class Kind {
        ApplicationPath,  // resolved against the embedded assets unless it is an absolute web URL
        External,         // an absolute URL
    };
    Kind kind;
    std::string text;
};

// A configured window: the first window configuration at its configured address, built invisible.
veld::Result<veld::Window> build_configured_window(const veld::App& app, const std::string& label);

// Builds a window. `opener` is set for pop-ups a page asked for.
veld::Result<veld::Window> build_window(const veld::App& app, const std::string& label, const WindowAddress& address,
                                        std::optional<veld::WebView> opener, bool visible);

}  // namespace tarn
