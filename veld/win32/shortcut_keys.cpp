// Letters, digits, function and keypad digits follow a pattern; the rest are listed.
#include "shortcut_keys.hpp"

#include <map>

namespace veld::win32 {
namespace {

// Built on the first call and then only read. Several names share a key: Enter and NumpadEnter are
// both VK_RETURN, and MediaPlay, MediaPause and MediaPlayPause are all the one toggle key, so the
// virtual key alone cannot tell them apart.
const std::map<std::string, UINT>& named_keys() {
    // clang-format off
    static const std::map<std::string, UINT> keys = {
        {"Backquote", VK_OEM_3},        {"Backslash", VK_OEM_5},         {"BracketLeft", VK_OEM_4},
        {"BracketRight", VK_OEM_6},     {"Comma", VK_OEM_COMMA},         {"Equal", VK_OEM_PLUS},
        {"Minus", VK_OEM_MINUS},        {"Period", VK_OEM_PERIOD},       {"Quote", VK_OEM_7},
        {"Semicolon", VK_OEM_1},        {"Slash", VK_OEM_2},             {"Pause", VK_PAUSE},
        {"Backspace", VK_BACK},         {"CapsLock", VK_CAPITAL},        {"Enter", VK_RETURN},
        {"Space", VK_SPACE},            {"Tab", VK_TAB},                 {"Delete", VK_DELETE},
        {"End", VK_END},                {"Home", VK_HOME},               {"Insert", VK_INSERT},
        {"PageDown", VK_NEXT},          {"PageUp", VK_PRIOR},            {"PrintScreen", VK_SNAPSHOT},
        {"ScrollLock", VK_SCROLL},      {"NumLock", VK_NUMLOCK},         {"Escape", VK_ESCAPE},
        {"ArrowDown", VK_DOWN},         {"ArrowLeft", VK_LEFT},          {"ArrowRight", VK_RIGHT},
        {"ArrowUp", VK_UP},             {"NumpadAdd", VK_ADD},           {"NumpadDecimal", VK_DECIMAL},
        {"NumpadDivide", VK_DIVIDE},    {"NumpadEnter", VK_RETURN},      {"NumpadEqual", VK_OEM_NEC_EQUAL},
        {"NumpadMultiply", VK_MULTIPLY}, {"NumpadSubtract", VK_SUBTRACT},
        {"AudioVolumeDown", VK_VOLUME_DOWN}, {"AudioVolumeUp", VK_VOLUME_UP}, {"AudioVolumeMute", VK_VOLUME_MUTE},
        {"MediaPlay", VK_MEDIA_PLAY_PAUSE}, {"MediaPause", VK_MEDIA_PLAY_PAUSE},
        {"MediaPlayPause", VK_MEDIA_PLAY_PAUSE}, {"MediaStop", VK_MEDIA_STOP},
        {"MediaTrackNext", VK_MEDIA_NEXT_TRACK}, {"MediaTrackPrevious", VK_MEDIA_PREV_TRACK},
    };
    // clang-format on
    return keys;
}

}  // namespace

// Returns 0 for a name it does not know, so callers must test for it. Names match exactly, case
// included. Windows numbers the letter and digit keys by their ASCII characters, so "KeyA" gives
// 'A' and "Digit7" gives '7' directly.
UINT virtual_key_for(const std::string& code) {
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') return code[3];
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') return code[5];
    // The length and the final digit keep names such as "NumpadAdd" out, and they go on to the
    // table.
    if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9') {
        return VK_NUMPAD0 + static_cast<UINT>(code[6] - '0');
    }
    // "F12" reads as 1, then 12, and gives VK_F1 + 11; "F0" and "F25" give 0. Returning early
    // loses nothing, as no name in the table is this short and starts with F. "Tab" and "End" pass
    // by on their first letter.
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
        int number = 0;
        for (char c : code.substr(1)) {
            if (c < '0' || c > '9') return 0;
            number = number * 10 + (c - '0');
        }
        return number >= 1 && number <= 24 ? VK_F1 + static_cast<UINT>(number - 1) : 0;
    }
    auto found = named_keys().find(code);
    return found == named_keys().end() ? 0 : found->second;
}

}  // namespace veld::win32
