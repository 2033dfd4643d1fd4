/*
 * Parses JSON, reads typed fields from the result, and turns a refused field into a message with a
 * position. `parse_strict` stops at the first repeated key; the readers return a `ReadError` that
 * points at the offending node; `describe` then finds that node by walking text and document
 * together. Nodes are known by address alone, so the document has to stay alive and in place from
 * reading until `describe` returns.
 */
#include "util/strict_json.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace tarn::json {
namespace {

// Thrown from the parse callback to abandon the parse. It is no `Json::exception`, so
// `parse_strict` can catch it apart from syntax errors.
struct DuplicateKey {
    std::string key;
};

std::string strip_exception_tag(std::string what) {
    // nlohmann messages start with "[json.exception.parse_error.101] "; the tag helps nobody.
    if (!what.empty() && what.front() == '[') {
        if (auto end = what.find("] "); end != std::string::npos) return what.substr(end + 2);
    }
    return what;
}

// Gives "`width` in windows[0]", or just "`width`" when the path is empty.
std::string where(std::string_view path, const char* key) {
    std::string text = "`";
    text += key;
    text += "`";
    if (!path.empty()) {
        text += " in ";
        text += path;
    }
    return text;
}

ReadError type_error(std::string_view path, const char* key, std::string_view expected, const Json& value) {
    return {"invalid type: " + std::string(value.type_name()) + " for " + where(path, key) + ", expected " +
                std::string(expected),
            &value};
}

// The object stands in for the absent value, and the `true` moves the reported position to its
// closing brace.
ReadError missing_field(std::string_view path, const char* key, const Json& object) {
    return {"missing field " + where(path, key), &object, true};
}

// Where each value of a parsed document stands in its text. The document does not keep positions,
// so an error's position is found again by walking the text beside the document; only errors
// pay for it.
class PositionScanner {
public:
    // Half open: `end` is the offset just past the value's last character.
    struct Span {
        std::size_t begin = 0, end = 0;
    };

    explicit PositionScanner(std::string_view text) : text_(text) {}

    // Walks the whole text; with `root`, records each value's span under its node.
    void scan(const Json* root) { value(root); }

    std::optional<Span> span_of(const Json* node) const {
        auto it = spans_.find(node);
        if (it == spans_.end()) return std::nullopt;
        return it->second;
    }
    // The first key that repeats one before it in the same object.
    std::optional<std::size_t> duplicate_key() const { return duplicate_; }

private:
    bool more() const { return at_ < text_.size(); }
    // The '\0' past the end equals no JSON delimiter, so callers can compare without a bounds
    // check first.
    char peek() const { return more() ? text_[at_] : '\0'; }

    void skip_space() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
    }

    // At an opening quote: the decoded string, as the document keeps its keys.
    std::string string() {
        // A backslash takes the next character with it, so the escaped quote in "a\"b" does not
        // end the string.
        std::size_t begin = at_++;
        while (more() && peek() != '"') at_ += peek() == '\\' ? 2 : 1;
        if (more()) ++at_;
        try {
            return Json::parse(text_.substr(begin, at_ - begin)).get<std::string>();
        } catch (const Json::exception&) {
            return std::string(text_.substr(begin, at_ - begin));
        }
    }

    // Walks one value and recurses into its members, advancing at least one character while text
    // is left, so the loops below end. `node` is the matching part of the document; with null no
    // span is recorded, but repeated keys are still noticed. A missing comma is tolerated, since
    // refusing bad syntax is the parser's work.
    void value(const Json* node) {
        skip_space();
        std::size_t begin = at_;
        if (peek() == '{') {
            ++at_;
            std::set<std::string> keys;
            for (skip_space(); more() && peek() != '}'; skip_space()) {
                std::size_t key_at = at_;
                // Broken syntax ends this object's walk early; the object then gets no span.
                if (peek() != '"') return;
                std::string key = string();
                // Only the first repeat is kept. It is the one the parser stopped at, since both
                // go through the text from front to back.
                if (!keys.insert(key).second && !duplicate_) duplicate_ = key_at;
                skip_space();
                if (peek() != ':') return;
                ++at_;
                const Json* child = nullptr;
                if (node && node->is_object()) {
                    auto it = node->find(key);
                    if (it != node->end()) child = &*it;
                }
                value(child);
                skip_space();
                if (peek() == ',') ++at_;
            }
            if (more()) ++at_;
        } else if (peek() == '[') {
            ++at_;
            std::size_t index = 0;
            for (skip_space(); more() && peek() != ']'; skip_space(), ++index) {
                const Json* child = node && node->is_array() && index < node->size() ? &(*node)[index] : nullptr;
                value(child);
                skip_space();
                if (peek() == ',') ++at_;
            }
            if (more()) ++at_;
        } else if (peek() == '"') {
            string();
        } else {
            while (more() && std::string_view(",]} \t\r\n").find(peek()) == std::string_view::npos) ++at_;
            // A stray "]", "}" or "," where a value belongs: step over it, or the walk of a broken
            // text would stand still.
            if (at_ == begin && more()) ++at_;
        }
        if (node) spans_[node] = Span{begin, at_};
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::map<const Json*, Span> spans_;
    std::optional<std::size_t> duplicate_;
};

std::string position_text(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1);
}

const Json* find(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::expected<Json, std::string> parse_strict(std::string_view text) {
    // One key set for each object still open, innermost last, so {"a":{"a":1}} passes while
    // {"a":1,"a":2} does not.
    std::vector<std::set<std::string>> open_objects;
    auto watch_keys = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                open_objects.pop_back();
                break;
            case Json::parse_event_t::key: {
                auto key = parsed.get<std::string>();
                if (!open_objects.back().insert(key).second) throw DuplicateKey{key};
                break;
            }
            default:
                break;
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), watch_keys);
    } catch (const DuplicateKey& duplicate) {
        // The callback is given no text offset, so the repeat is looked for again by a walk with
        // no document beside it.
        PositionScanner scanner(text);
        scanner.scan(nullptr);
        std::string message = "duplicate field `" + duplicate.key + "`";
        if (auto at = scanner.duplicate_key()) message += position_text(text, *at);
        return std::unexpected(message);
    } catch (const Json::exception& error) {
        return std::unexpected(strip_exception_tag(error.what()));
    }
}

// For a key missing from {"a":1}, the span 0 to 7 gives offset 6, shown as column 7. Without a
// node or a span, the message goes out without a position.
std::string describe(const ReadError& error, std::string_view text, const Json& root) {
    if (!error.node) return error.message;
    PositionScanner scanner(text);
    scanner.scan(&root);
    auto span = scanner.span_of(error.node);
    if (!span) return error.message;
    // A missing key was due just before the object's closing brace.
    std::size_t offset = error.at_end && span->end > span->begin ? span->end - 1 : span->begin;
    return error.message + position_text(text, offset);
}

// The result has two layers: the outer one holds the reader's error, and the inner optional is
// empty when the key is absent, which the `required_` readers turn into an error.
Read<bool> required_bool(const Json& object, std::string_view path, const char* key) {
    auto value = optional_bool(object, path, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(missing_field(path, key, object));
    return **value;
}

Read<std::string> required_string(const Json& object, std::string_view path, const char* key) {
    auto value = optional_string(object, path, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(missing_field(path, key, object));
    return std::move(**value);
}

Read<double> required_number(const Json& object, std::string_view path, const char* key) {
    auto value = optional_number(object, path, key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(missing_field(path, key, object));
    return **value;
}

Read<std::optional<bool>> optional_bool(const Json& object, std::string_view path, const char* key) {
    const Json* value = find(object, key);
    // This is a success holding an empty optional, not an error.
    if (!value) return std::nullopt;
    if (!value->is_boolean()) return std::unexpected(type_error(path, key, "a boolean", *value));
    return value->get<bool>();
}

Read<std::optional<std::string>> optional_string(const Json& object, std::string_view path, const char* key) {
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) return std::unexpected(type_error(path, key, "a string", *value));
    return value->get<std::string>();
}

Read<std::optional<double>> optional_number(const Json& object, std::string_view path, const char* key) {
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    // Integers pass as well: 3 reads as 3.0.
    if (!value->is_number()) return std::unexpected(type_error(path, key, "a number", *value));
    return value->get<double>();
}

Read<std::optional<std::uint32_t>> optional_u32(const Json& object, std::string_view path, const char* key) {
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    // The parser stores integers without a minus sign as unsigned, so -1 falls through to the
    // signed case below. Reading 64 bits before the check refuses 4294967296 instead of wrapping
    // it to 0.
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        if (number > UINT32_MAX) {
            return std::unexpected(ReadError{
                "invalid value: integer `" + std::to_string(number) + "` for " + where(path, key) + ", expected u32",
                value});
        }
        return static_cast<std::uint32_t>(number);
    }
    if (value->is_number_integer()) {
        return std::unexpected(ReadError{
            "invalid value: integer `" + value->dump() + "` for " + where(path, key) + ", expected u32", value});
    }
    // A fraction such as 1.5 lands here, and so does 1.0, which the parser stores as floating
    // point.
    return std::unexpected(type_error(path, key, "u32", *value));
}

Read<std::optional<std::string>> optional_nullable_string(const Json& object, std::string_view path, const char* key) {
    const Json* value = find(object, key);
    // Null must be let through before the string test, which would refuse it.
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) return std::unexpected(type_error(path, key, "a string or null", *value));
    return value->get<std::string>();
}

}  // namespace tarn::json
