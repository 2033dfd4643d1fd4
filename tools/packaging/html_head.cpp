/*
 * Pulls the title, base address and links out of raw HTML text in one forward pass, without
 * building a document tree. read_page_head walks from one '<' to the next, hands each start tag to
 * read_tag and goes on from the end position that tag reports. Tag and attribute names come out in
 * lower case and attribute values with their entities decoded, so later lookups can compare
 * exactly. Malformed or cut-off markup is not an error: reading stops or runs to the end of the
 * text, and whatever was found until then is returned.
 */
#include "packaging/html_head.hpp"

#include <cstdint>

namespace tarn::packaging {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

// `prefix` must already be in lower case, since only the characters of `text` are folded.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

// Where `</name` starts at or after `from`, ignoring case; npos when it does not.
std::size_t find_end_tag(std::string_view html, std::size_t from, std::string_view name) {
    for (std::size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
        // The match covers two characters, so `at + 2` is at most the length of the text and
        // substr cannot throw.
        if (starts_with_ignoring_case(html.substr(at + 2), name)) return at;
    }
    return std::string_view::npos;
}

void append_utf8(std::string& out, std::uint32_t code) {
    // Zero, surrogates and values above 0x10ffff become U+FFFD, so a numeric reference cannot put
    // a NUL or ill-formed UTF-8 into the output.
    if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) code = 0xfffd;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        // 0x20ac lands here: 0xe0 | 2, 0x80 | 0x02 and 0x80 | 0x2c give the bytes e2 82 ac.
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

std::string collapse_blanks(std::string_view text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (is_blank(c)) {
            // A run of blanks is only noted here and written as one space once another character
            // follows, so leading and trailing runs vanish: "  a  b " becomes "a b".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

struct Tag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t end = 0;  // just past the '>'
};

// The start tag whose name begins at `at` (just past '<').
Tag read_tag(std::string_view html, std::size_t at) {
    Tag tag;
    std::size_t i = at;
    while (i < html.size() && !is_blank(html[i]) && html[i] != '>' && html[i] != '/') tag.name += lower(html[i++]);
    while (i < html.size() && html[i] != '>') {
        if (is_blank(html[i]) || html[i] == '/') {
            ++i;
            continue;
        }
        std::string name;
        // A leading '=' is taken into the name, so the name gets at least one character and the
        // outer loop moves forward on every round.
        while (i < html.size() && !is_blank(html[i]) && html[i] != '>' && html[i] != '/' &&
               (html[i] != '=' || name.empty())) {
            name += lower(html[i++]);
        }
        while (i < html.size() && is_blank(html[i])) ++i;
        std::string value;
        // Without an '=' the value stays empty but the attribute is still kept. has_attribute can
        // therefore tell a bare attribute from a missing one, which attribute() cannot, as it
        // answers an empty string for both.
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && is_blank(html[i])) ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const char quote = html[i++];
                const std::size_t close = html.find(quote, i);
                // A quote that is not closed takes the rest of the text as its value. The tag then
                // ends at the end of the text, and so does the page scan.
                const std::size_t stop = close == std::string_view::npos ? html.size() : close;
                value = html.substr(i, stop - i);
                i = stop == html.size() ? stop : stop + 1;
            } else {
                while (i < html.size() && !is_blank(html[i]) && html[i] != '>') value += html[i++];
            }
        }
        // The first of two attributes of one name counts, as in a browser.
        bool seen = false;
        for (const auto& attribute : tag.attributes) seen = seen || attribute.first == name;
        if (!seen) tag.attributes.emplace_back(std::move(name), decode_entities(value));
    }
    tag.end = i < html.size() ? i + 1 : html.size();
    return tag;
}

std::string attribute(const Tag& tag, std::string_view name) {
    for (const auto& [key, value] : tag.attributes) {
        if (key == name) return value;
    }
    return {};
}

bool has_attribute(const Tag& tag, std::string_view name) {
    for (const auto& attribute : tag.attributes) {
        if (attribute.first == name) return true;
    }
    return false;
}

std::vector<std::string> tokens(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        if (is_blank(c)) {
            if (!current.empty()) out.push_back(std::move(current));
            // A moved-from string is left with an unspecified value, so it is emptied before the
            // next token is gathered.
            current.clear();
        } else {
            current += lower(c);
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

struct Entity {
    std::string_view name;
    std::uint32_t code;
};
constexpr Entity kEntities[] = {{"amp", '&'},      {"lt", '<'},        {"gt", '>'},       {"quot", '"'},
                                {"apos", '\''},    {"nbsp", 0xa0},     {"ndash", 0x2013}, {"mdash", 0x2014},
                                {"middot", 0xb7},  {"bull", 0x2022},   {"copy", 0xa9},    {"reg", 0xae},
                                {"trade", 0x2122}, {"hellip", 0x2026}, {"laquo", 0xab},   {"raquo", 0xbb}};

}  // namespace

std::string decode_entities(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const std::size_t semicolon = text.find(';', i);
        // At most nine characters may stand between '&' and ';', which fits "#x10ffff" and
        // "#1114111" with eight each. An '&' in running text with a semicolon much further on
        // stays plain text.
        if (semicolon != std::string_view::npos && semicolon - i <= 10) {
            const std::string_view name = text.substr(i + 1, semicolon - i - 1);
            if (name.size() >= 2 && name[0] == '#') {
                const bool hex = name[1] == 'x' || name[1] == 'X';
                const std::string_view digits = name.substr(hex ? 2 : 1);
                std::uint32_t code = 0;
                bool valid = !digits.empty();
                for (char c : digits) {
                    const int digit = c >= '0' && c <= '9'                        ? c - '0'
                                      : hex && lower(c) >= 'a' && lower(c) <= 'f' ? lower(c) - 'a' + 10
                                                                                  : -1;
                    // Testing before the multiplication keeps the sum within 32 bits: at most
                    // 0x10ffff * 16 + 15 = 0x10fffff. A value that passes the limit only with its
                    // last digit, such as "&#x110000;", still counts as valid and is replaced in
                    // append_utf8.
                    if (digit < 0 || code > 0x10ffff) {
                        valid = false;
                        break;
                    }
                    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
                }
                if (valid) {
                    append_utf8(out, code);
                    i = semicolon + 1;
                    continue;
                }
            }
            bool known = false;
            for (const Entity& entity : kEntities) {
                if (entity.name == name) {
                    append_utf8(out, entity.code);
                    known = true;
                }
            }
            if (known) {
                i = semicolon + 1;
                continue;
            }
        }
        // For an unknown name or a bad number only the '&' is copied and scanning goes on right
        // behind it. "&foo;" comes out unchanged, and in "&x&amp;" the second reference is still
        // decoded.
        out += text[i++];
    }
    return out;
}

PageHead read_page_head(std::string_view html) {
    PageHead head;
    for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at)) {
        const std::string_view rest = html.substr(at);
        if (rest.starts_with("<!--")) {
            const std::size_t close = html.find("-->", at + 4);
            // An unclosed comment swallows the rest of the page, so the head is returned as read
            // so far.
            if (close == std::string_view::npos) break;
            at = close + 3;
            continue;
        }
        const bool start_tag =
            rest.size() > 1 && ((rest[1] >= 'a' && rest[1] <= 'z') || (rest[1] >= 'A' && rest[1] <= 'Z'));
        if (!start_tag) {
            // An end tag, a doctype or a stray '<': nothing to read inside.
            const std::size_t close = html.find('>', at + 1);
            if (close == std::string_view::npos) break;
            at = close + 1;
            continue;
        }
        Tag tag = read_tag(html, at + 1);
        // Going on from the end of the whole tag keeps a '<' or '>' inside a quoted attribute
        // value from being taken for markup.
        at = tag.end;
        if (tag.name == "body") break;
        // The content of these elements is passed over up to the end tag, so text in a script that
        // looks like a tag, or a link inside a template or noscript, does not reach the result. A
        // title is among them because its content is taken as one piece of text.
        if (tag.name == "script" || tag.name == "style" || tag.name == "template" || tag.name == "textarea" ||
            tag.name == "noscript" || tag.name == "title") {
            const std::size_t close = find_end_tag(html, at, tag.name);
            const std::size_t stop = close == std::string_view::npos ? html.size() : close;
            // Entities are decoded before blanks are collapsed, so blanks written as "&#32;"
            // collapse too. An empty title also counts as the first one and shuts out later
            // titles.
            if (tag.name == "title" && !head.title)
                head.title = collapse_blanks(decode_entities(html.substr(at, stop - at)));
            // This points at the end tag itself, which the next round passes over as something
            // other than a start tag. Without an end tag it is the end of the text, and the search
            // finds nothing more.
            at = stop;
            continue;
        }
        if (tag.name == "base" && !head.base_href && has_attribute(tag, "href")) {
            head.base_href = trimmed(attribute(tag, "href"));
        } else if (tag.name == "link" && has_attribute(tag, "href") && head.links.size() < kMaxLinks) {
            // Links beyond kMaxLinks are dropped while the loop goes on, so a title or base
            // address that follows them is still read.
            head.links.push_back(LinkTag{tokens(attribute(tag, "rel")), trimmed(attribute(tag, "href")),
                                         attribute(tag, "sizes"), lowered(trimmed(attribute(tag, "type")))});
        }
    }
    return head;
}

}  // namespace tarn::packaging
