// Reading the window-state file's contents, kept apart from the service so that they can be read
// and tested without an application.
#include "detail/window_state_file.hpp"

namespace veld {
namespace {

// Turns the file's text into typed values for one window, treating whatever does not fit as absent
// instead of failing. parse_window_states yields an object, saved_window_state picks the label's
// entry from it, and field checks each value's type. Integers must lie strictly between the two
// limits: 99999 is kept, 100000 is dropped.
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

namespace detail {

Json parse_window_states(std::string_view text) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // becomes an empty one, as does valid JSON such as [1].
    Json states = Json::parse(text, nullptr, false);
    return states.is_object() ? states : Json::object();
}

SavedWindowState saved_window_state(const Json& states, std::string_view label) {
    SavedWindowState saved;
    auto entry = states.find(label);
    if (entry == states.end() || !entry->is_object()) return saved;
    saved.decorated = field<bool>(*entry, "decorated");
    auto width = field<int>(*entry, "width");
    auto height = field<int>(*entry, "height");
    // Width and height count only as a pair: 800 by 0, or 800 alone, leaves size unset.
    if (width && height && *width > 0 && *height > 0) saved.size = std::pair{*width, *height};
    auto x = field<int>(*entry, "x");
    auto y = field<int>(*entry, "y");
    // Negative coordinates are kept, since a monitor can lie left of or above the primary one.
    if (x && y) saved.position = std::pair{*x, *y};
    saved.maximized = field<bool>(*entry, "maximized");
    saved.fullscreen = field<bool>(*entry, "fullscreen");
    saved.visible = field<bool>(*entry, "visible");
    return saved;
}

}  // namespace detail

}  // namespace veld
