#pragma once
// The application configuration (tarn.json) as records, and its strict reader.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

// One value per operating system. All three members are required when reading; the running
// build uses `current()`.
template <class T>
struct PlatformSpecific {
    T macos{};
    T linux{};
    T windows{};

    const T& current() const {
#if defined(_WIN32)
        return windows;
#elif defined(__APPLE__)
        return macos;
#else
        return linux;
#endif
    }
    bool operator==(const PlatformSpecific&) const = default;
};

struct WindowConfig {
    std::string url;
    bool hide_title_bar = false;
    bool transparent_title_bar = false;
    bool hide_window_decorations = false;
    bool fullscreen = false;
    bool maximize = false;
    double width = 0;
    double height = 0;
    bool resizable = true;
    std::string url_type;
    bool always_on_top = false;
    bool dark_mode = false;
    bool disabled_web_shortcuts = false;
    std::string activation_shortcut;
    bool hide_on_close = false;
    bool incognito = false;
    bool restore_last_url = true;
    bool password_autosave = false;
    std::optional<std::string> title;
    bool enable_wasm = false;
    bool enable_drag_drop = false;
    bool new_window = false;
    bool start_to_tray = false;
    bool force_internal_navigation = false;
    std::string internal_url_regex;
    bool enable_find = false;
    std::uint32_t zoom = 100;
    double min_width = 0;
    double min_height = 0;
    bool ignore_certificate_errors = false;

    bool operator==(const WindowConfig&) const = default;
};

struct TarnConfig {
    std::vector<WindowConfig> windows;
    PlatformSpecific<std::string> user_agent;
    PlatformSpecific<bool> system_tray;
    std::string system_tray_path;
    std::string proxy_url;
    std::string download_dir;
    bool basic_auth = false;
    bool multi_instance = false;
    bool multi_window = false;
    // Refuse to start where the engine's sandbox for the site's code cannot (Linux).
    bool require_sandbox = false;
    // Keep the engine's GL compositing, and with it true 3D transforms, where GL draws in software (Linux).
    bool compositing_without_gpu = false;

    bool operator==(const TarnConfig&) const = default;
};

// Reads tarn.json. The error is the reader's description (cause and where), without the
// "Failed to parse tarn config" prefix that the caller adds.
std::expected<TarnConfig, std::string> read_tarn_config(std::string_view text);

// The first entry of `windows`, which drives every window; nullptr when there is none.
const WindowConfig* first_window_config(const TarnConfig& config);

// restore_last_url, url_type exactly "web" and not incognito.
bool last_url_memory_active(const WindowConfig& window);

}  // namespace tarn
