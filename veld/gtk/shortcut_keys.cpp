// The names X11 and the portal use for keys; letters, digits, function and keypad digits follow a
// pattern and are made in `keysym_name_for`.
#include "shortcut_keys.hpp"

#include <map>
#include <utility>

namespace veld::gtk {
namespace {

// Built on the first call and shared from then on, so the returned reference stays valid. Lookups
// are exact and case-sensitive, and so are the X11 names: "BackSpace" has a capital S, and the
// page keys are called "Prior" and "Next". MediaPlay and MediaPlayPause both yield XF86AudioPlay,
// so the name alone can't tell them apart.
const std::map<std::string, const char*>& keysym_names() {
    // clang-format off
    static const std::map<std::string, const char*> names = {
        {"Backquote", "grave"},       {"Backslash", "backslash"},   {"BracketLeft", "bracketleft"},
        {"BracketRight", "bracketright"}, {"Comma", "comma"},       {"Equal", "equal"},
        {"Minus", "minus"},           {"Period", "period"},         {"Quote", "apostrophe"},
        {"Semicolon", "semicolon"},   {"Slash", "slash"},           {"Pause", "Pause"},
        {"Backspace", "BackSpace"},   {"CapsLock", "Caps_Lock"},    {"Enter", "Return"},
        {"Space", "space"},           {"Tab", "Tab"},               {"Delete", "Delete"},
        {"End", "End"},               {"Home", "Home"},             {"Insert", "Insert"},
        {"PageDown", "Next"},         {"PageUp", "Prior"},          {"PrintScreen", "Print"},
        {"ScrollLock", "Scroll_Lock"}, {"NumLock", "Num_Lock"},     {"Escape", "Escape"},
        {"ArrowDown", "Down"},        {"ArrowLeft", "Left"},        {"ArrowRight", "Right"},
        {"ArrowUp", "Up"},            {"NumpadAdd", "KP_Add"},      {"NumpadDecimal", "KP_Decimal"},
        {"NumpadDivide", "KP_Divide"}, {"NumpadEnter", "KP_Enter"}, {"NumpadEqual", "KP_Equal"},
        {"NumpadMultiply", "KP_Multiply"}, {"NumpadSubtract", "KP_Subtract"},
        {"AudioVolumeDown", "XF86AudioLowerVolume"}, {"AudioVolumeUp", "XF86AudioRaiseVolume"},
        {"AudioVolumeMute", "XF86AudioMute"}, {"MediaPlay", "XF86AudioPlay"}, {"MediaPause", "XF86AudioPause"},
        {"MediaPlayPause", "XF86AudioPlay"}, {"MediaStop", "XF86AudioStop"}, {"MediaTrackNext", "XF86AudioNext"},
        {"MediaTrackPrevious", "XF86AudioPrev"},
    };
    // clang-format on
    return names;
}

}  // namespace

// Tries the patterns first and the table last; an empty result means no name was found, which
// `portal_trigger` turns into an error.
std::string keysym_name_for(const std::string& code) {
    // Needs a capital letter at index 3, which is shifted to lower case: for "KeyK", 'K' - 'A' is
    // 10, and 'a' + 10 is 'k'.
    if (code.starts_with("Key")) return std::string(1, static_cast<char>(code[3] - 'A' + 'a'));
    if (code.starts_with("Digit")) return code.substr(5);
    // Seven characters means "Numpad" plus one more, so "Numpad7" becomes "KP_7", while the longer
    // "NumpadAdd" falls through to the table.
    if (code.starts_with("Numpad") && code.size() == 7) return "KP_" + code.substr(6);
    // Function keys such as "F5" or "F12" already carry their X11 name.
    if (code.size() >= 2 && code[0] == 'F' && code[1] >= '1' && code[1] <= '9') return code;
    auto it = keysym_names().find(code);
    return it == keysym_names().end() ? std::string() : std::string(it->second);
}

Result<std::string> portal_trigger(const Accelerator& accelerator) {
    std::string name = keysym_name_for(accelerator.key);
    if (name.empty()) return error("the key " + accelerator.key + " has no name the desktop knows");
    std::string trigger;
    // The order of this list is the order of the tokens in the result, whatever order the user
    // pressed or wrote them in.
    for (auto [modifier, token] : {std::pair{kModifierControl, "CTRL"}, std::pair{kModifierAlt, "ALT"},
                                   std::pair{kModifierShift, "SHIFT"}, std::pair{kModifierSuper, "LOGO"}}) {
        // Each token brings its own "+", so the key name can follow directly: Alt and Super with
        // PageUp give "ALT+", then "ALT+LOGO+", then "ALT+LOGO+Prior". Without modifiers the
        // trigger is the key name alone.
        if (accelerator.modifiers & modifier) trigger += std::string(token) + "+";
    }
    return trigger + name;
}

}  // namespace veld::gtk
