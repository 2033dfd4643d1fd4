/*
 * Turns a UTF-8 host name into its ASCII form and converts single labels to and from Punycode.
 * domain_to_ascii decodes the host, sends its code points through map_code_point, which
 * lower-cases, replaces, drops or refuses them, and then splits the result at dots for
 * label_to_ascii. Plain ASCII labels pass as they are, others are encoded behind "xn--", and
 * labels that arrive with that prefix are decoded, mapped again and re-encoded to prove them
 * canonical. The tables are constant and no state outlives a call.
 */
#include "idna.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "ascii.hpp"
#include "utf8.hpp"

namespace veld::idna {
namespace {

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// Blocks where an upper-case letter is followed by its lower-case one: `first` is upper case, and so
// is every second code point after it up to `last`.
struct AlternatingCase {
    char32_t first, last;
};
// U+0141 is at distance 0 from its `first` and becomes U+0142, which is at distance 1 and stays.
// Code points with a rule of their own, such as U+0130 and U+0149, lie in the gaps between ranges
// and are served by kReplacements.
constexpr AlternatingCase kAlternatingCase[] = {
    {0x0100, 0x012F}, {0x0134, 0x0137}, {0x0139, 0x013E}, {0x0141, 0x0148}, {0x014A, 0x0177},
    {0x0179, 0x017E}, {0x01CD, 0x01DC}, {0x01DE, 0x01EF}, {0x01F8, 0x021F}, {0x0222, 0x0233},
    {0x0246, 0x024F}, {0x0370, 0x0373}, {0x03D8, 0x03EF}, {0x0460, 0x0481}, {0x048A, 0x04BF},
    {0x04C1, 0x04CE}, {0x04D0, 0x052F}, {0x1E00, 0x1E95}, {0x1EA0, 0x1EFF},
};

// Upper-case letters whose lower case is a fixed distance away.
struct ShiftedCase {
    char32_t first, last;
    // What `first` maps to; the rest keep the same distance, so U+0416 in the range from U+0410
    // becomes U+0430 + 6 = U+0436.
    char32_t lower_first;
};
constexpr ShiftedCase kShiftedCase[] = {
    {0x00C0, 0x00D6, 0x00E0}, {0x00D8, 0x00DE, 0x00F8}, {0x0388, 0x038A, 0x03AD}, {0x038E, 0x038F, 0x03CD},
    {0x0391, 0x03A1, 0x03B1}, {0x03A3, 0x03AB, 0x03C3}, {0x03FD, 0x03FF, 0x037B}, {0x0400, 0x040F, 0x0450},
    {0x0410, 0x042F, 0x0430}, {0x0531, 0x0556, 0x0561}, {0x10A0, 0x10C5, 0x2D00}, {0x1C90, 0x1CBA, 0x10D0},
    {0x1CBD, 0x1CBF, 0x10FD},
};

// Single code points the table maps to other text.
struct Replacement {
    char32_t from;
    // Appended without being mapped again, so it must already be in final form; valid_label would
    // otherwise refuse a label made from it.
    std::u32string_view to;
};
// Searched after both range tables: an entry inside one of their ranges would never be reached.
constexpr Replacement kReplacements[] = {
    {0x00AA, U"a"},      {0x00B2, U"2"},       {0x00B3, U"3"},       {0x00B5, U"\u03BC"},
    {0x00B9, U"1"},      {0x00BA, U"o"},       {0x0130, U"i\u0307"}, {0x0132, U"ij"},
    {0x0133, U"ij"},     {0x013F, U"l\u00B7"}, {0x0140, U"l\u00B7"}, {0x0149, U"\u02BCn"},
    {0x0178, U"\u00FF"}, {0x017F, U"s"},       {0x037E, U";"},       {0x0386, U"\u03AC"},
    {0x0387, U"\u00B7"}, {0x038C, U"\u03CC"},  {0x03CF, U"\u03D7"},  {0x03D0, U"\u03B2"},
    {0x03D1, U"\u03B8"}, {0x03D2, U"\u03C5"},  {0x03D3, U"\u03CD"},  {0x03D4, U"\u03CB"},
    {0x03D5, U"\u03C6"}, {0x03D6, U"\u03C0"},  {0x03F0, U"\u03BA"},  {0x03F1, U"\u03C1"},
    {0x03F2, U"\u03C3"}, {0x03F4, U"\u03B8"},  {0x03F5, U"\u03B5"},  {0x03F7, U"\u03F8"},
    {0x03F9, U"\u03C3"}, {0x03FA, U"\u03FB"},  {0x04C0, U"\u04CF"},  {0x0587, U"\u0565\u0582"},
    {0x10C7, U"\u2D27"}, {0x10CD, U"\u2D2D"},  {0x1E9E, U"ss"},      {0x3002, U"."},
    {0xFF61, U"."},
};

// Mapped to U+0020: no-break and typographic spaces, and spacing accents that the table maps to a
// space followed by a combining mark.
bool maps_to_space(char32_t c) {
    return c == 0x00A0 || c == 0x00A8 || c == 0x00AF || c == 0x00B4 || c == 0x00B8 || c == 0x1680 ||
           in(c, 0x2000, 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

// These vanish from a host, but a decoded Punycode label that holds one fails valid_label, because
// remapping shortens it.
bool ignored(char32_t c) {
    return c == 0x00AD || c == 0x034F || in(c, 0x180B, 0x180D) || c == 0x180F || c == 0x200B || c == 0x2060 ||
           c == 0x2064 || in(c, 0xFE00, 0xFE0F) || c == 0xFEFF || in(c, 0x1BCA0, 0x1BCA3) || in(c, 0xE0100, 0xE01EF);
}

// Controls, format characters, private use, non-characters and the replacement character; zero-width
// joiners too, since the context rules that would allow them in a few scripts are not applied.
bool disallowed(char32_t c) {
    // The masked comparison catches the last two code points of every plane: U+1FFFE & 0xFFFE is
    // 0xFFFE.
    return in(c, 0x0080, 0x009F) || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x180E || in(c, 0x200C, 0x200F) ||
           in(c, 0x2028, 0x202E) || in(c, 0x2061, 0x2063) || in(c, 0x2065, 0x206F) || in(c, 0xD800, 0xF8FF) ||
           in(c, 0xFDD0, 0xFDEF) || in(c, 0xFFF9, 0xFFFF) || (c & 0xFFFE) == 0xFFFE || in(c, 0x1D173, 0x1D17A) ||
           c == 0xE0001 || in(c, 0xE0020, 0xE007F) || c >= 0xF0000;
}

bool combining_mark(char32_t c) {
    return in(c, 0x0300, 0x036F) || in(c, 0x0483, 0x0489) || in(c, 0x1AB0, 0x1AFF) || in(c, 0x1DC0, 0x1DFF) ||
           in(c, 0x20D0, 0x20FF) || in(c, 0xFE20, 0xFE2F);
}

// Appends what `c` maps to; false when it is disallowed.
bool map_code_point(char32_t c, std::u32string& out) {
    if (c < 0x80) {
        out += static_cast<char32_t>(ascii::to_lower(static_cast<char>(c)));
        return true;
    }
    if (in(c, 0xFF01, 0xFF5E)) {  // full-width ASCII
        // Full-width forms sit 0xFEE0 above ASCII: U+FF21 becomes 'A' and then 'a', and U+FF0E
        // becomes '.', which domain_to_ascii then takes as a separator.
        out += static_cast<char32_t>(ascii::to_lower(static_cast<char>(c - 0xFEE0)));
        return true;
    }
    if (disallowed(c)) return false;
    if (ignored(c)) return true;
    if (maps_to_space(c)) {
        out += U' ';
        return true;
    }
    for (const auto& range : kShiftedCase) {
        if (in(c, range.first, range.last)) {
            out += range.lower_first + (c - range.first);
            return true;
        }
    }
    for (const auto& range : kAlternatingCase) {
        if (in(c, range.first, range.last)) {
            out += (c - range.first) % 2 == 0 ? c + 1 : c;
            return true;
        }
    }
    for (const auto& replacement : kReplacements) {
        if (replacement.from == c) {
            out += replacement.to;
            return true;
        }
    }
    // In no table: lower-case letters and scripts without a mapping here pass unchanged.
    out += c;
    return true;
}

// A label that comes out of Punycode must already be in mapped form.
bool valid_label(std::u32string_view label) {
    std::u32string remapped;
    for (char32_t c : label) {
        if (!map_code_point(c, remapped)) return false;
    }
    // A label holding U+00C9 remaps to U+00E9, differs and is refused. The emptiness test must
    // stay ahead of front().
    return remapped == label && !label.empty() && !combining_mark(label.front());
}

// Comparing with lower case is enough because labels are mapped before they get here.
bool starts_with_ace_prefix(std::u32string_view label) { return label.substr(0, 4) == U"xn--"; }

// Expects a mapped label without separators. An empty one counts as all ASCII and comes back
// empty, so the front() further down never meets it.
Result<std::string> label_to_ascii(std::u32string_view label) {
    bool all_ascii = std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; });
    if (all_ascii) {
        std::string text(label.size(), '\0');
        std::transform(label.begin(), label.end(), text.begin(), [](char32_t c) { return static_cast<char>(c); });
        if (!starts_with_ace_prefix(label)) return text;
        // An encoded label must be the canonical encoding of a valid, non-ASCII label.
        std::string_view encoded = std::string_view(text).substr(4);
        auto decoded = punycode_decode(encoded);
        // The order matters, since each test relies on `decoded` holding a value. "xn--abc-"
        // decodes to plain "abc" and fails for having no non-ASCII code point; the final
        // comparison refuses any other spelling of a valid label.
        bool valid = decoded && valid_label(*decoded) &&
                     std::any_of(decoded->begin(), decoded->end(), [](char32_t c) { return c >= 0x80; }) &&
                     punycode_encode(*decoded) == encoded;
        if (!valid) return error("invalid Punycode label `" + text + "`");
        return text;
    }
    if (starts_with_ace_prefix(label) || combining_mark(label.front())) {
        return error("invalid label `" + utf8::encode(label) + "`");
    }
    // "bücher" encodes to "bcher-kva" and leaves here as "xn--bcher-kva".
    auto encoded = punycode_encode(label);
    if (!encoded) return error("label too long to encode: `" + utf8::encode(label) + "`");
    return "xn--" + *encoded;
}

// --- Punycode (RFC 3492) -------------------------------------------------------------------------

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kInitialBias = 72, kInitialN = 0x80;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// Picks the bias for the next number from the size of the last one. With delta 2000, 5 points and
// not first: 1000, plus 200 is 1200, above 455, so it is divided by 35 to 34 with k = 36, and the
// result is 36 + 36 * 34 / 72 = 53.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// The result stays within 1 to 26, so kBase - t is at least 10 and can be divided by. With bias
// 72, k of 36 and 72 give 1, and 108 gives 26.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    if (k <= bias) return kTMin;
    if (k >= bias + kTMax) return kTMax;
    return k - bias;
}

// 0 to 25 are 'a' to 'z', 26 to 35 are '0' to '9'; digit_value is the inverse and takes upper case
// too.
char digit_char(std::uint32_t digit) { return static_cast<char>(digit < 26 ? 'a' + digit : '0' + (digit - 26)); }

std::optional<std::uint32_t> digit_value(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (ascii::is_digit(c)) return c - '0' + 26;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> punycode_encode(std::u32string_view label) {
    std::string out;
    for (char32_t c : label) {
        if (c < 0x80) out += static_cast<char>(c);
    }
    // Keeps the casts to 32 bits exact and handled + 1 from wrapping.
    if (label.size() >= kMax) return std::nullopt;
    auto basic = static_cast<std::uint32_t>(out.size());
    std::uint32_t handled = basic;
    // Written only after at least one ASCII character, which is why the decoder does not take a
    // leading '-' as the delimiter.
    if (basic > 0) out += '-';
    std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
    while (handled < label.size()) {
        // Finds the smallest code point not yet encoded; those below n are all done.
        std::uint32_t next = kMax;
        for (char32_t c : label) {
            if (c >= n && c < next) next = c;
        }
        // Tested by division, before the multiplication below could wrap.
        if (next - n > (kMax - delta) / (handled + 1)) return std::nullopt;
        delta += (next - n) * (handled + 1);
        n = next;
        for (char32_t c : label) {
            // Each smaller code point is one more position the decoder steps over; a count that
            // wraps to zero has overflowed.
            if (c < n && ++delta == 0) return std::nullopt;
            if (c != n) continue;
            std::uint32_t q = delta;
            // Writes delta with the lowest digit first; a digit below its threshold ends the
            // number. For "bücher" delta is 124 * 6 + 1 = 745: 1 + 744 % 35 = 10 gives 'k', the
            // remaining 21 gives 'v', and 0 gives 'a'.
            for (std::uint32_t k = kBase;; k += kBase) {
                std::uint32_t t = threshold(k, bias);
                if (q < t) break;
                out += digit_char(t + (q - t) % (kBase - t));
                q = (q - t) / (kBase - t);
            }
            out += digit_char(q);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        // Accounts for the step from the end of the label at n to its start at n + 1.
        ++delta;
        ++n;
    }
    return out;
}

std::optional<std::u32string> punycode_decode(std::string_view encoded) {
    if (encoded.size() >= kMax) return std::nullopt;
    std::u32string out;
    std::size_t start = 0;
    if (std::size_t delimiter = encoded.rfind('-'); delimiter != std::string_view::npos && delimiter > 0) {
        for (char c : encoded.substr(0, delimiter)) {
            if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
            out += static_cast<char32_t>(c);
        }
        start = delimiter + 1;
    }
    std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    for (std::size_t at = start; at < encoded.size();) {
        std::uint32_t old_i = i, weight = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            // The text ended inside a number, before a digit below its threshold.
            if (at >= encoded.size()) return std::nullopt;
            auto digit = digit_value(encoded[at++]);
            // Makes sure i + digit * weight still fits before it is computed.
            if (!digit || *digit > (kMax - i) / weight) return std::nullopt;
            i += *digit * weight;
            std::uint32_t t = threshold(k, bias);
            if (*digit < t) break;
            if (weight > kMax / (kBase - t)) return std::nullopt;
            weight *= kBase - t;
        }
        auto points = static_cast<std::uint32_t>(out.size() + 1);
        // i is at least 1 after an insertion, so old_i is 0 for the first number only, matching
        // the encoder's handled == basic.
        bias = adapt(i - old_i, points, old_i == 0);
        if (i / points > kMax - n) return std::nullopt;
        // i counts positions across successive values of n, with `points` possible places in each.
        // For "bcher-kva" i is 745 and points 6: n becomes 0x80 + 124 = U+00FC, and the remainder
        // 1 puts it after the 'b'.
        n += i / points;
        i %= points;
        if ((n >= 0xD800 && n <= 0xDFFF) || n > 0x10FFFF) return std::nullopt;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        // The next number counts from behind the inserted code point.
        ++i;
    }
    return out;
}

Result<std::string> domain_to_ascii(std::string_view domain) {
    auto points = utf8::decode(domain);
    if (!points) return error("the host is not UTF-8");
    std::u32string mapped;
    // The whole host is mapped before it is split, because mapping can create dots, as U+3002
    // does.
    for (char32_t c : *points) {
        if (!map_code_point(c, mapped)) return error("the host has a character not allowed in domain names");
    }
    std::string out;
    std::size_t start = 0;
    while (true) {
        // A trailing dot leaves one last empty label, so "a." stays "a."; an empty host is a
        // single empty label.
        std::size_t dot = mapped.find(U'.', start);
        std::size_t end = dot == std::u32string::npos ? mapped.size() : dot;
        auto label = label_to_ascii(std::u32string_view(mapped).substr(start, end - start));
        if (!label) return label;
        out += *label;
        if (dot == std::u32string::npos) break;
        out += '.';
        start = dot + 1;
    }
    return out;
}

}  // namespace veld::idna
