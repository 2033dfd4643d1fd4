#pragma once
// Keyboard accelerators of the global-shortcut service: "Ctrl+Shift+K", "CmdOrCtrl+F9", "F9".
#include <cstdint>
#include <string>
#include <string_view>

#include "veld/result.hpp"

namespace veld {

enum Modifier : std::uint32_t {
    kModifierAlt = 1,
    kModifierControl = 2,
    kModifierSuper = 4,  // the system (logo) key
    kModifierShift = 8,
};

struct Accelerator {
    std::uint32_t modifiers = 0;
    std::string key;  // the key's code name, as browsers name physical keys ("KeyA", "F9", "NumpadAdd")

    bool operator==(const Accelerator&) const = default;
};

// Tokens joined by "+", spaces around a token ignored, matched without regard to case. One token
// is a key alone; otherwise exactly one token is the key and the others are modifiers.
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace veld
