// The window-state service: ".window-state.json" in the per-application configuration folder,
// one entry per window label.
#include <system_error>

#include "detail/window_state_file.hpp"
#include "veld/files.hpp"
#include "veld/services.hpp"

namespace veld {
namespace {

// Stores the state of the open windows under their labels and applies it again when a window with
// a saved label is created. Both directions locate the file through state_file and load it through
// read_states, so damaged contents count as empty rather than as a failure. Restoring obeys the
// service's own flags_, while saving obeys the flags passed in. Saving merges into what was read,
// so entries of windows no longer open stay in the file.
constexpr const char* kStateFile = ".window-state.json";

Result<std::filesystem::path> state_file(const App& app) {
    auto folder = app.app_config_dir();
    if (!folder) return error(folder.error());
    return *folder / kStateFile;
}

// A missing, unreadable, corrupt or oversized file reads as no saved state.
Json read_states(const std::filesystem::path& path) {
    auto text = read_small_file(path, detail::kMaxWindowStateBytes);
    if (!text) return Json::object();
    return detail::parse_window_states(*text);
}

}  // namespace

void WindowStateService::window_created(const Window& window) {
    auto path = state_file(window.app());
    if (!path) return;
    detail::SavedWindowState saved = detail::saved_window_state(read_states(*path), window.label());
    if ((flags_ & kStateDecorations) && saved.decorated) (void)window.set_decorations(*saved.decorated);
    if ((flags_ & kStateSize) && saved.size) (void)window.set_inner_size(saved.size->first, saved.size->second);
    if ((flags_ & kStatePosition) && saved.position) {
        (void)window.set_position(saved.position->first, saved.position->second);
    }
    // A saved false does nothing here, nor for visible below; fullscreen and decorations apply
    // either value.
    if ((flags_ & kStateMaximized) && saved.maximized.value_or(false)) (void)window.maximize();
    if ((flags_ & kStateFullscreen) && saved.fullscreen) (void)window.set_fullscreen(*saved.fullscreen);
    // Showing comes last, so a window made hidden has its size and position requested before it
    // appears.
    if ((flags_ & kStateVisible) && saved.visible.value_or(false)) (void)window.show();
}

Result<void> WindowStateService::save(const App& app, std::uint32_t flags) {
    auto path = state_file(app);
    if (!path) return error(path.error());
    Json states = read_states(*path);
    for (const auto& window : app.windows()) {
        Json entry = Json::object();
        // Starting from the old entry keeps what this call does not overwrite: with only
        // kStateSize set, width and height change while x and y stay. A query that fails below
        // also leaves its old value.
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
    if (auto made = create_private_folder(path->parent_path()); !made) return made;
    return replace_file(*path, states.dump());
}

}  // namespace veld
