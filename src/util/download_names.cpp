#include "util/download_names.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "veld/files.hpp"

namespace tarn {
namespace {

constexpr std::uint32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at the front of `text`; `length` is the bytes it takes (1 for an
// invalid byte, which decodes to kInvalid).
std::uint32_t decode_utf8(std::string_view text, std::size_t& length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t need = 0;
    std::uint32_t value = 0;
    std::uint32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        need = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        need = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        need = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        return kInvalid;
    }
    if (text.size() <= need) return kInvalid;
    for (std::size_t i = 1; i <= need; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return kInvalid;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kInvalid;
    length = need + 1;
    return value;
}

// Unicode's White_Space property.
bool is_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        std::size_t length = 0;
        if (!is_white_space(decode_utf8(text, length))) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // Step back to the start of the last sequence (at most four bytes).
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t length = 0;
        std::uint32_t last = decode_utf8(text.substr(start), length);
        if (start + length != text.size() || !is_white_space(last)) break;
        text.remove_suffix(length);
    }
    return text;
}

// Characters a file name must not carry: C0 and C1 controls, DEL, line and paragraph separators,
// and the bidirectional marks, embeddings, overrides and isolates, which can make a name read as
// another one.
bool is_hidden_character(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// `text` without those characters; bytes that are not UTF-8 stay as they are.
std::string without_hidden_characters(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    while (!text.empty()) {
        std::size_t length = 0;
        std::uint32_t c = decode_utf8(text, length);
        if (c == kInvalid || !is_hidden_character(c)) kept.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return kept;
}

// File stem and extension split at the last dot, where a leading dot belongs to the stem.
struct NameParts {
    std::string stem;
    std::optional<std::string> extension;
};

NameParts split_name(const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (name == ".." || dot == std::string::npos || dot == 0) return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::optional<std::uint32_t> decimal_u32(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint32_t value = 0;
    auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (failure != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

bool is_utf8(std::string_view text) {
    while (!text.empty()) {
        std::size_t length = 0;
        if (decode_utf8(text, length) == kInvalid) return false;
        text.remove_prefix(length);
    }
    return true;
}

bool path_is_utf8(const std::filesystem::path& path) {
    // Wide paths (Windows) are made from text; byte paths may hold anything.
    auto check = [](const auto& native) {
        if constexpr (std::is_same_v<typename std::decay_t<decltype(native)>::value_type, char>) {
            return is_utf8(std::string_view(native.data(), native.size()));
        } else {
            return true;
        }
    };
    return check(path.native());
}

std::string make_file_name(std::string_view suggestion) {
    const std::string cleaned = without_hidden_characters(suggestion);
    const std::string_view suggested = cleaned;
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= suggested.size(); ++i) {
        if (i == suggested.size() || suggested[i] == '/' || suggested[i] == '\\') {
            pieces.push_back(suggested.substr(start, i - start));
            start = i + 1;
        }
    }
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        std::string_view name = trim_white_space(*piece);
        if (name.empty()) continue;
        if (name == "." || name == ".." || name.find(':') != std::string_view::npos) break;
        // A leading dot hides the file; the rest of the name is kept.
        name = trim_white_space(name.substr(std::min(name.find_first_not_of('.'), name.size())));
        if (name.empty()) break;
        return std::string(name);
    }
    return "download";
}

bool path_is_taken(const std::filesystem::path& path) { return veld::path_taken(path); }

std::optional<std::filesystem::path> following_path(const std::filesystem::path& path) {
    std::string name = veld::utf8_from_path(path.filename());
    NameParts parts = split_name(name);
    std::string stem = is_utf8(parts.stem) ? parts.stem : std::string();
    std::string next_stem;
    std::size_t hyphen = stem.rfind('-');
    std::optional<std::uint32_t> number;
    if (hyphen != std::string::npos) number = decimal_u32(std::string_view(stem).substr(hyphen + 1));
    if (number) {
        if (*number == UINT32_MAX) return std::nullopt;
        next_stem = stem.substr(0, hyphen) + "-" + std::to_string(*number + 1);
    } else {
        next_stem = stem + "-1";
    }
    if (parts.extension) next_stem += "." + *parts.extension;
    return path.parent_path() / veld::path_from_utf8(next_stem);
}

std::filesystem::path next_free_path(const std::filesystem::path& path) {
    std::filesystem::path candidate = path;
    while (path_is_taken(candidate)) {
        auto next = following_path(candidate);
        if (!next) return path;
        candidate = std::move(*next);
    }
    return candidate;
}

}  // namespace tarn
