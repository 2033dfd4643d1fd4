#pragma once
// The contents of the window-state file, read without trusting them: the file is the user's and
// may be damaged, foreign or huge.
#include <optional>
#include <string_view>

#include "veld/app.hpp"

namespace veld::detail {

// Larger files are not window states of ours; they read as none, and the next save replaces them.
inline constexpr std::size_t kMaxWindowStateBytes = std::size_t{1} << 20;

struct SavedWindowState {
    std::optional<bool> decorated;
    std::optional<std::pair<int, int>> size;  // both sides positive
    std::optional<std::pair<int, int>> position;
    std::optional<bool> maximized;
    std::optional<bool> fullscreen;
    std::optional<bool> visible;
};

// Every window's entry, by label; anything but a JSON object reads as no entries.
Json parse_window_states(std::string_view text);

// What the entry of `label` holds that can be used: fields of another type or out of range are left out.
SavedWindowState saved_window_state(const Json& states, std::string_view label);

}  // namespace veld::detail
