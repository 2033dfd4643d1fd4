// The window-state file in the user's configuration folder: possibly damaged or foreign.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "detail/window_state_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    veld::Json states = veld::detail::parse_window_states(std::string_view(reinterpret_cast<const char*>(data), size));
    // Damaged input must still give a JSON object, because the loop below walks its members by
    // label.
    if (!states.is_object()) __builtin_trap();
    for (const auto& [label, entry] : states.items()) {
        auto saved = veld::detail::saved_window_state(states, label);
        // An entry may yield no size, but 0 by 600 traps.
        if (saved.size && (saved.size->first <= 0 || saved.size->second <= 0)) __builtin_trap();
    }
    return 0;
}
