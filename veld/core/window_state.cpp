// The window-state service: ".window-state.json" in the per-application configuration folder,
// one entry per window label.
#include <fstream>
#include <sstream>
#include <system_error>

#include "veld/files.hpp"
#include "veld/services.hpp"

namespace veld {
namespace {

constexpr const char* kStateFile = ".window-state.json";

Result<std::filesystem::path> state_file(const App& app) {
    auto folder = app.app_config_dir();
    if (!folder) return error(folder.error());
    return *folder / kStateFile;
}

// A missing, unreadable or corrupt file reads as no saved state.
Json read_states(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return Json::object();
    std::stringstream text;
    text << file.rdbuf();
    Json states = Json::parse(text.str(), nullptr, false);
    return states.is_object() ? states : Json::object();
}

template <class T>
std::optional<T> field(const Json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end()) return std::nullopt;
    if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean()) return it->template get<bool>();
    } else {
        if (it->is_number_integer() && it->template get<long long>() > -100000 &&
            it->template get<long long>() < 100000) {
            return static_cast<T>(it->template get<long long>());
        }
    }
    return std::nullopt;
}

}  // namespace

void WindowStateService::window_created(const Window& window) {
    auto path = state_file(window.app());
    if (!path) return;
    Json states = read_states(*path);
    auto entry = states.find(window.label());
    if (entry == states.end() || !entry->is_object()) return;
    if (flags_ & kStateDecorations) {
        if (auto decorated = field<bool>(*entry, "decorated")) (void)window.set_decorations(*decorated);
    }
    if (flags_ & kStateSize) {
        auto width = field<int>(*entry, "width");
        auto height = field<int>(*entry, "height");
        if (width && height && *width > 0 && *height > 0) (void)window.set_inner_size(*width, *height);
    }
    if (flags_ & kStatePosition) {
        auto x = field<int>(*entry, "x");
        auto y = field<int>(*entry, "y");
        if (x && y) (void)window.set_position(*x, *y);
    }
    if (flags_ & kStateMaximized) {
        if (field<bool>(*entry, "maximized").value_or(false)) (void)window.maximize();
    }
    if (flags_ & kStateFullscreen) {
        if (auto fullscreen = field<bool>(*entry, "fullscreen")) (void)window.set_fullscreen(*fullscreen);
    }
    if (flags_ & kStateVisible) {
        if (field<bool>(*entry, "visible").value_or(false)) (void)window.show();
    }
}

Result<void> WindowStateService::save(const App& app, std::uint32_t flags) {
    auto path = state_file(app);
    if (!path) return error(path.error());
    Json states = read_states(*path);
    for (const auto& window : app.windows()) {
        Json entry = Json::object();
        if (auto old = states.find(window.label()); old != states.end() && old->is_object()) entry = *old;
        if (flags & kStateSize) {
            if (auto size = window.inner_size()) {
                entry["width"] = size->first;
                entry["height"] = size->second;
            }
        }
        if (flags & kStatePosition) {
            if (auto position = window.position()) {
                entry["x"] = position->first;
                entry["y"] = position->second;
            }
        }
        if (flags & kStateMaximized) {
            if (auto maximized = window.is_maximized()) entry["maximized"] = *maximized;
        }
        if (flags & kStateVisible) {
            if (auto visible = window.is_visible()) entry["visible"] = *visible;
        }
        if (flags & kStateDecorations) {
            if (auto decorated = window.is_decorated()) entry["decorated"] = *decorated;
        }
        if (flags & kStateFullscreen) {
            if (auto fullscreen = window.is_fullscreen()) entry["fullscreen"] = *fullscreen;
        }
        states[window.label()] = entry;
    }
    std::error_code made;
    std::filesystem::create_directories(path->parent_path(), made);
    if (made) return error(made.message());
    return replace_file(*path, states.dump());
}

}  // namespace veld
