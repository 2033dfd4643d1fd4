#pragma once
// UTF-8 to code points and back, for the few places (host names) where URL parsing works on code
// points rather than bytes.
#include <optional>
#include <string>
#include <string_view>

namespace veld::utf8 {

struct Step {
    std::size_t length;  // bytes consumed: the sequence, or the ill-formed part to replace
    bool valid;
    char32_t value;
};

// The sequence starting at text[at]. An ill-formed one consumes its longest valid-looking prefix
// (at least one byte), so that each such prefix becomes one U+FFFD as the Encoding standard's
// decoder does.
inline Step next(std::string_view text, std::size_t at) {
    auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {1, true, lead};
    std::size_t needed;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    char32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return {1, false, 0};
    }
    for (std::size_t i = 1; i <= needed; ++i) {
        if (at + i >= text.size()) return {i, false, 0};
        auto byte = static_cast<unsigned char>(text[at + i]);
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return {i, false, 0};
        value = (value << 6) | (byte & 0x3F);
    }
    return {needed + 1, true, value};
}

// Code points of well-formed UTF-8; nothing for anything else.
inline std::optional<std::u32string> decode(std::string_view text) {
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
        Step step = next(text, at);
        if (!step.valid) return std::nullopt;
        out += step.value;
        at += step.length;
    }
    return out;
}

// Ill-formed sequences replaced by U+FFFD, as a decoder hands text to the URL parser.
inline std::string replace_invalid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        Step step = next(text, at);
        if (step.valid) {
            out.append(text.substr(at, step.length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        at += step.length;
    }
    return out;
}

inline void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

inline std::string encode(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) append(out, c);
    return out;
}

}  // namespace veld::utf8
