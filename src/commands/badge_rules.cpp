/*
 * Turns each badge command into a change of the count cell and then an update of the main window's
 * badge. A number travels there as text: show_count formats it, and show_badge_text parses it back
 * and hands the setter a count or none. The cell is written before the window is looked up, so a
 * missing window or a failing setter returns an error but leaves the new count in place.
 */
#include "commands/badge_rules.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tarn {
namespace {

// The zero width space U+200B is not in this set, so a label made of it alone is not empty after
// trimming.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Matches the bit pattern 10xxxxxx, which UTF-8 uses for the bytes of a character after its first.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point that starts at `at`, and its length in bytes. Malformed bytes count as themselves,
// which is never white space.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
    // `at` must be inside the text; both loops in trim_unicode_space see to that.
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 1;
    // A sequence cut off by the end of the text falls back to one byte, which keeps text[at + i]
    // below in range.
    if (at + length > text.size()) return {lead, 1};
    // The mask keeps the lead's payload bits, 0x0F for three bytes. E3 80 80 gives 0x3, then 0xC0,
    // then 0x3000, the ideographic space.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        auto byte = static_cast<unsigned char>(text[at + i]);
        if (!is_continuation(byte)) return {lead, 1};
        code = (code << 6) | (byte & 0x3F);
    }
    return {code, length};
}

std::expected<void, std::string> show_count(const FindMainBadge& find_main, std::int64_t count) {
    auto text = badge_text_for_count(count);
    return show_badge_text(find_main, text ? std::optional<std::string_view>(*text) : std::nullopt);
}

}  // namespace

std::atomic<std::int64_t>& badge_count() {
    static std::atomic<std::int64_t> count{0};
    return count;
}

std::int64_t incremented_badge_count(std::int64_t count) {
    // Adding to the largest value would be signed overflow, which is undefined. The clamp then
    // turns 99999 + 1 back into 99999, and -5 + 1 into 1.
    std::int64_t next = count == std::numeric_limits<std::int64_t>::max() ? count : count + 1;
    return std::clamp<std::int64_t>(next, 1, kMaxBadgeCount);
}

std::optional<std::string> badge_text_for_count(std::int64_t count) {
    if (count < 1 || count > kMaxBadgeCount) return std::nullopt;
    return std::to_string(count);
}

std::optional<std::int64_t> badge_count_from_text(std::string_view text) {
    std::size_t digits_from = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    // Catches the empty text and a lone sign alike, so text[0] below exists.
    if (digits_from == text.size()) return std::nullopt;
    for (std::size_t i = digits_from; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    // from_chars reads "-" itself but not "+".
    std::string_view number = text[0] == '+' ? text.substr(1) : text;
    std::int64_t value = 0;
    auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), value);
    // All digits is not yet a number that fits: 9223372036854775808 fails here as out of range,
    // while "+007" gives 7.
    if (failure != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto [code, length] = decode_at(text, begin);
        if (!is_unicode_space(code)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back over continuation bytes to the start of the last character, but not past
        // `begin`.
        std::size_t start = end - 1;
        while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
        auto [code, length] = decode_at(text, start);
        // The character must end exactly at `end`. For a space followed by a stray 0x80, the space
        // is one byte long and stops short, so nothing is cut.
        if (start + length != end || !is_unicode_space(code)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::size_t count_characters(std::string_view text) {
    // Counts the bytes that start a character: "é" takes two bytes and counts once.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return !is_continuation(static_cast<unsigned char>(c)); }));
}

std::expected<void, std::string> show_badge_text(const FindMainBadge& find_main, std::optional<std::string_view> text) {
    // The window is looked up first, so even removing a badge fails when there is no main window.
    auto set_count = find_main();
    if (!set_count) return std::unexpected(std::string("Main window not found"));
    // A text such as "New" gives none, which removes the badge; "5" shows 5.
    std::optional<std::int64_t> count = text ? badge_count_from_text(*text) : std::nullopt;
    if (auto shown = (*set_count)(count); !shown) {
        return std::unexpected("Failed to set badge count: " + shown.error());
    }
    return {};
}

std::expected<void, std::string> increment_dock_badge(std::atomic<std::int64_t>& count,
                                                      const FindMainBadge& find_main) {
    // Commands run one at a time on the thread that delivers page messages, so a plain read and
    // exchange cannot lose an increment.
    std::int64_t next = incremented_badge_count(count.load());
    count.exchange(next);
    return show_count(find_main, next);
}

std::expected<void, std::string> set_dock_badge(std::atomic<std::int64_t>& count, const FindMainBadge& find_main,
                                                std::optional<std::int64_t> requested) {
    bool valid = requested && *requested >= 1 && *requested <= kMaxBadgeCount;
    // A count out of range is no error: 0, -3 and 100000 store 0 and remove the badge, just as no
    // count does.
    count.exchange(valid ? *requested : 0);
    if (!valid) return show_badge_text(find_main, std::nullopt);
    return show_count(find_main, *requested);
}

std::expected<void, std::string> set_dock_badge_label(std::atomic<std::int64_t>& count, const FindMainBadge& find_main,
                                                      const std::optional<std::string>& label) {
    // A label never enters the count, even one that is refused below.
    count.exchange(0);
    std::string_view trimmed = label ? trim_unicode_space(*label) : std::string_view();
    if (trimmed.empty()) return show_badge_text(find_main, std::nullopt);
    // Measured after trimming and in characters, so sixteen two-byte letters pass. A refusal
    // leaves the badge on screen as it was.
    if (count_characters(trimmed) > kMaxBadgeLabelChars) {
        return std::unexpected(std::string("Badge label must be 16 characters or fewer"));
    }
    return show_badge_text(find_main, trimmed);
}

std::expected<void, std::string> clear_dock_badge(std::atomic<std::int64_t>& count, const FindMainBadge& find_main) {
    count.exchange(0);
    return show_badge_text(find_main, std::nullopt);
}

}  // namespace tarn
