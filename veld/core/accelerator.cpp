/*
 * Parses shortcut text such as "Ctrl+Shift+K" into modifier bits and one key name, here "KeyK".
 * parse_accelerator cuts the text at each "+", brings the pieces to one spelling with
 * upper_trimmed, and tries each first as a modifier and then as a key. The key names follow the
 * browser's KeyboardEvent.code style. Nothing is kept between calls; the only shared data is a
 * constant table.
 */
#include "veld/accelerator.hpp"

#include <array>
#include <optional>
#include <vector>

namespace veld {
namespace {

// Trims spaces only and raises ASCII letters only, so the result does not depend on the locale.
// The lookups below compare exactly and rely on this form.
std::string upper_trimmed(std::string_view token) {
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    std::string text(token);
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// "Command" alone means the Super key, but the "command or control" spellings mean Control here.
std::optional<std::uint32_t> modifier_of(const std::string& token) {
    if (token == "OPTION" || token == "ALT") return kModifierAlt;
    if (token == "CONTROL" || token == "CTRL") return kModifierControl;
    if (token == "COMMAND" || token == "CMD" || token == "SUPER") return kModifierSuper;
    if (token == "SHIFT") return kModifierShift;
    if (token == "COMMANDORCONTROL" || token == "COMMANDORCTRL" || token == "CMDORCTRL" || token == "CMDORCONTROL") {
        return kModifierControl;
    }
    return std::nullopt;
}

struct Alias {
    std::string_view token;
    std::string_view code;
};

// Tokens must be in upper case, as key_of compares them with upper-cased text. Several may share
// one code. A "+" could never match, because the parser splits there; the keypad's plus is
// therefore spelled out.
constexpr Alias kNamedKeys[] = {
    {"BACKQUOTE", "Backquote"},
    {"`", "Backquote"},
    {"BACKSLASH", "Backslash"},
    {"\\", "Backslash"},
    {"BRACKETLEFT", "BracketLeft"},
    {"[", "BracketLeft"},
    {"BRACKETRIGHT", "BracketRight"},
    {"]", "BracketRight"},
    {"COMMA", "Comma"},
    {",", "Comma"},
    {"EQUAL", "Equal"},
    {"=", "Equal"},
    {"MINUS", "Minus"},
    {"-", "Minus"},
    {"PERIOD", "Period"},
    {".", "Period"},
    {"QUOTE", "Quote"},
    {"'", "Quote"},
    {"SEMICOLON", "Semicolon"},
    {";", "Semicolon"},
    {"SLASH", "Slash"},
    {"/", "Slash"},
    {"PAUSE", "Pause"},
    {"PAUSEBREAK", "Pause"},
    {"BACKSPACE", "Backspace"},
    {"CAPSLOCK", "CapsLock"},
    {"ENTER", "Enter"},
    {"SPACE", "Space"},
    {"TAB", "Tab"},
    {"DELETE", "Delete"},
    {"END", "End"},
    {"HOME", "Home"},
    {"INSERT", "Insert"},
    {"PAGEDOWN", "PageDown"},
    {"PAGEUP", "PageUp"},
    {"PRINTSCREEN", "PrintScreen"},
    {"SCROLLLOCK", "ScrollLock"},
    {"NUMLOCK", "NumLock"},
    {"ESCAPE", "Escape"},
    {"ESC", "Escape"},
    {"ARROWDOWN", "ArrowDown"},
    {"DOWN", "ArrowDown"},
    {"ARROWLEFT", "ArrowLeft"},
    {"LEFT", "ArrowLeft"},
    {"ARROWRIGHT", "ArrowRight"},
    {"RIGHT", "ArrowRight"},
    {"ARROWUP", "ArrowUp"},
    {"UP", "ArrowUp"},
    {"NUMPADADD", "NumpadAdd"},
    {"NUMADD", "NumpadAdd"},
    {"NUMPADPLUS", "NumpadAdd"},
    {"NUMPLUS", "NumpadAdd"},
    {"NUMPADDECIMAL", "NumpadDecimal"},
    {"NUMDECIMAL", "NumpadDecimal"},
    {"NUMPADDIVIDE", "NumpadDivide"},
    {"NUMDIVIDE", "NumpadDivide"},
    {"NUMPADENTER", "NumpadEnter"},
    {"NUMENTER", "NumpadEnter"},
    {"NUMPADEQUAL", "NumpadEqual"},
    {"NUMEQUAL", "NumpadEqual"},
    {"NUMPADMULTIPLY", "NumpadMultiply"},
    {"NUMMULTIPLY", "NumpadMultiply"},
    {"NUMPADSUBTRACT", "NumpadSubtract"},
    {"NUMSUBTRACT", "NumpadSubtract"},
    {"AUDIOVOLUMEDOWN", "AudioVolumeDown"},
    {"VOLUMEDOWN", "AudioVolumeDown"},
    {"AUDIOVOLUMEUP", "AudioVolumeUp"},
    {"VOLUMEUP", "AudioVolumeUp"},
    {"AUDIOVOLUMEMUTE", "AudioVolumeMute"},
    {"VOLUMEMUTE", "AudioVolumeMute"},
    {"MEDIAPLAY", "MediaPlay"},
    {"MEDIAPAUSE", "MediaPause"},
    {"MEDIAPLAYPAUSE", "MediaPlayPause"},
    {"MEDIASTOP", "MediaStop"},
    {"MEDIATRACKNEXT", "MediaTrackNext"},
    {"MEDIATRACKPREV", "MediaTrackPrevious"},
    {"MEDIATRACKPREVIOUS", "MediaTrackPrevious"},
};

// False for empty text, so a bare prefix never counts as a number.
bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Letters, digits, function keys and keypad digits are worked out by pattern, and the rest is
// looked up. "K" and "KEYK" both give "KeyK".
std::optional<std::string> key_of(const std::string& token) {
    if (token.size() == 1 && token[0] >= 'A' && token[0] <= 'Z') return "Key" + token;
    if (token.size() == 4 && token.starts_with("KEY") && token[3] >= 'A' && token[3] <= 'Z') {
        return "Key" + token.substr(3);
    }
    if (token.size() == 1 && token[0] >= '0' && token[0] <= '9') return "Digit" + token;
    if (token.size() == 6 && token.starts_with("DIGIT") && all_digits(token.substr(5)))
        return "Digit" + token.substr(5);
    // At most two digits get through, so stoi cannot fail or overflow. "F05" is refused for its
    // leading zero; "F25" is out of range and then finds no entry in the table either.
    if (token.size() >= 2 && token[0] == 'F' && all_digits(token.substr(1)) && token.size() <= 3 && token[1] != '0') {
        int number = std::stoi(token.substr(1));
        if (number >= 1 && number <= 24) return "F" + std::to_string(number);
    }
    for (std::string_view prefix : {"NUMPAD", "NUM"}) {
        // Exactly one digit may follow: "NUMPAD7" and "NUM7" give "Numpad7", while "NUMPAD12" fits
        // neither prefix.
        if (token.size() == prefix.size() + 1 && token.starts_with(prefix) && all_digits(token.substr(prefix.size()))) {
            return "Numpad" + token.substr(prefix.size());
        }
    }
    for (const auto& alias : kNamedKeys) {
        if (alias.token == token) return std::string(alias.code);
    }
    return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (true) {
        std::size_t plus = text.find('+', start);
        // After the last "+" the count is npos, which takes the rest of the text. At least one
        // token is pushed, even for empty text.
        tokens.push_back(upper_trimmed(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    Accelerator accelerator;
    // A lone token is tried as a key only, so "Shift" or empty text ends in the "valid key" error.
    if (tokens.size() == 1) {
        auto key = key_of(tokens[0]);
        if (!key) return error("Couldn't identify \"" + tokens[0] + "\" as a valid key");
        accelerator.key = *key;
        return accelerator;
    }
    for (const auto& token : tokens) {
        // "Ctrl+" and "Ctrl++A" both yield an empty token.
        if (token.empty()) return error("Unexpected empty token while parsing \"" + std::string(text) + "\"");
        if (auto modifier = modifier_of(token)) {
            // Bits are merged, so a repeated modifier changes nothing, and it may also follow the
            // key: "A+Ctrl" equals "Ctrl+A".
            accelerator.modifiers |= *modifier;
            continue;
        }
        auto key = key_of(token);
        if (!key) return error("Couldn't identify \"" + token + "\" as a valid key");
        // Even the same key twice, as in "A+A", is refused.
        if (!accelerator.key.empty()) {
            return error("Unexpected second key \"" + token + "\" in \"" + std::string(text) +
                         "\"; only one key is allowed");
        }
        accelerator.key = *key;
    }
    // Reached when every token was a modifier, as in "Ctrl+Shift".
    if (accelerator.key.empty()) return error("Unexpected shortcut without a key: \"" + std::string(text) + "\"");
    return accelerator;
}

}  // namespace veld
