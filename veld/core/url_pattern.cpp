/*
 * Turns a URL pattern string into eight compiled component matchers and tests URLs against them.
 * ConstructorParser tokenizes the whole string leniently to find where protocol, host, path and
 * the rest begin and end; compile_component then tokenizes each slice strictly and PartParser
 * makes a list of parts from it. The protocol has to be compiled before the pathname, because
 * whether it matches a special scheme decides how the path is split and encoded. Matching needs no
 * regex engine: a set of reachable input positions is carried through the parts. The components
 * keep one fixed order, protocol to hash, in the tables and arrays indexed here.
 */
#include "veld/url_pattern.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "ascii.hpp"
#include "idna.hpp"

namespace veld {
namespace {

// A protocol pattern counts as special when it matches at least one of these, so `http{s}?` and
// `*` both qualify.
constexpr std::string_view kSpecialSchemes[] = {"ftp", "file", "http", "https", "ws", "wss"};

using ascii::lower;

// The order must agree with slot(), kEncoders and the value table in UrlPattern::matches. There is
// no range check; callers pass 0 to 7.
const char* component_name(std::size_t index) {
    static const char* names[] = {"protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};
    return names[index];
}

// --- tokenizer -----------------------------------------------------------------------------------

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

struct Token {
    TokenType type;
    std::size_t index;  // where the token starts in the input
    // Holds the text without its syntax: a Name loses its colon, a Regexp its outer parentheses
    // and an EscapedChar its backslash.
    std::string value;
};

enum class Policy { Strict, Lenient };

bool is_name_code_point(unsigned char c, bool first) {
    // Non-ASCII bytes belong to identifier characters often enough that rejecting them would refuse
    // reasonable names; they never carry pattern syntax.
    if (c >= 0x80) return true;
    if (ascii::is_alpha(static_cast<char>(c)) || c == '_' || c == '$') return true;
    // Refusing a leading digit keeps the colon in `host:8080` from starting a name, so it can
    // introduce a port.
    return !first && ascii::is_digit(static_cast<char>(c));
}

// Works on bytes, so positions are byte offsets and a non-ASCII character outside a name yields
// several Char tokens. PartParser joins neighbouring text again before encoding it, so the
// encoders see whole characters.
Result<std::vector<Token>> tokenize(std::string_view input, Policy policy) {
    std::vector<Token> tokens;
    std::size_t index = 0;
    // Lenient tokenizing keeps going with an invalid-char token; strict tokenizing stops.
    auto fail = [&](std::size_t at, std::size_t next) -> bool {
        // False tells the caller to return its own error. True means index is already past the bad
        // text, so the caller must continue without advancing it again.
        if (policy == Policy::Strict) return false;
        tokens.push_back({TokenType::InvalidChar, at, std::string(input.substr(at, next - at))});
        index = next;
        return true;
    };
    while (index < input.size()) {
        char c = input[index];
        if (c == '*') {
            tokens.push_back({TokenType::Asterisk, index, "*"});
            ++index;
        } else if (c == '+' || c == '?') {
            // A `?` may be a modifier or the start of the query, and both come out as this token.
            // ConstructorParser::is_search_prefix() decides by looking at the token before it.
            tokens.push_back({TokenType::OtherModifier, index, std::string(1, c)});
            ++index;
        } else if (c == '\\') {
            if (index + 1 == input.size()) {
                if (!fail(index, index + 1)) {
                    return error("a pattern cannot end in `\\`");
                }
                continue;
            }
            tokens.push_back({TokenType::EscapedChar, index, std::string(1, input[index + 1])});
            index += 2;
        } else if (c == '{') {
            tokens.push_back({TokenType::Open, index, "{"});
            ++index;
        } else if (c == '}') {
            tokens.push_back({TokenType::Close, index, "}"});
            ++index;
        } else if (c == ':') {
            std::size_t end = index + 1;
            while (end < input.size() && is_name_code_point(static_cast<unsigned char>(input[end]), end == index + 1)) {
                ++end;
            }
            if (end == index + 1) {
                if (!fail(index, index + 1)) {
                    return error("`:` at position " + std::to_string(index) + " starts a group without a name");
                }
                continue;
            }
            // For `:id` at index 5, end is 8 and the length is 8 - 5 - 1 = 2, which leaves `id`.
            tokens.push_back({TokenType::Name, index, std::string(input.substr(index + 1, end - index - 1))});
            index = end;
        } else if (c == '(') {
            int depth = 1;
            std::size_t position = index + 1;
            bool bad = false;
            while (position < input.size()) {
                unsigned char r = static_cast<unsigned char>(input[position]);
                // The body must be ASCII and may not open with `?`. Nested parentheses follow the
                // opposite rule below: they must be followed by `?`, which keeps plain inner
                // capture groups out.
                if (r >= 0x80 || (position == index + 1 && r == '?')) {
                    bad = true;
                    break;
                }
                if (r == '\\') {
                    if (position + 1 == input.size() || static_cast<unsigned char>(input[position + 1]) >= 0x80) {
                        bad = true;
                        break;
                    }
                    // Skipping the escaped character along with its backslash keeps `\)` from
                    // closing the group and `\(` from deepening it.
                    position += 2;
                    continue;
                }
                if (r == ')') {
                    if (--depth == 0) {
                        ++position;
                        break;
                    }
                } else if (r == '(') {
                    ++depth;
                    if (position + 1 == input.size() || input[position + 1] != '?') {
                        bad = true;
                        break;
                    }
                }
                ++position;
            }
            // A depth above zero means the input ended before the closing parenthesis. Otherwise
            // position is one past it, so `(ab)` at index 0 gives 4 - 0 - 2 = 2 body characters,
            // while `()` gives 0 and is refused.
            if (!bad && (depth != 0 || position - index - 2 == 0)) bad = true;
            if (bad) {
                // A lenient pass consumes just the `(` here; the body is then read again as
                // ordinary tokens.
                if (!fail(index, index + 1)) {
                    return error("malformed regular expression group at position " + std::to_string(index));
                }
                continue;
            }
            tokens.push_back({TokenType::Regexp, index, std::string(input.substr(index + 1, position - index - 2))});
            index = position;
        } else {
            tokens.push_back({TokenType::Char, index, std::string(1, c)});
            ++index;
        }
    }
    // Both parsers rely on this end marker. Its index is the input length, so a component that
    // runs to the end of the string is cut at the right place.
    tokens.push_back({TokenType::End, input.size(), ""});
    return tokens;
}

// --- component canonicalisation (the "encoding callbacks") -------------------------------------

using Encoder = Result<std::string> (*)(std::string_view);

// Escapes controls, space, DEL and non-ASCII bytes, plus the characters in `also`. A `%` passes
// through unless `also` lists it, so existing escapes are not encoded twice. A space becomes
// `%20`, and the two UTF-8 bytes of é become `%C3%A9`.
std::string percent_encode(std::string_view text, std::string_view also) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7F || also.find(static_cast<char>(c)) != std::string_view::npos) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Sees fixed pieces of the pattern rather than a full scheme, for example `http` and then `s` for
// `http{s}?`. It can therefore check characters but not the overall shape.
Result<std::string> encode_protocol(std::string_view text) {
    std::string value = lower(text);
    for (char c : value) {
        if (!ascii::is_alnum(c) && c != '+' && c != '-' && c != '.') return error("invalid protocol `" + value + "`");
    }
    return value;
}

Result<std::string> encode_userinfo(std::string_view text) { return percent_encode(text, "\"#<>?`{}/:;=@[\\]^|"); }

Result<std::string> encode_hostname(std::string_view text) {
    // add_part also encodes the prefix and suffix of a group, which are often empty, so an encoder
    // has to accept empty text.
    if (text.empty()) return std::string();
    for (char c : text) {
        // The explicit length of 18 takes in the literal's terminating zero. A plain literal is
        // needed for the rest because these characters would end or break a host inside a URL.
        if (std::string_view(" #/:<>?@[\\]^|%\t\r\n", 18).find(c) != std::string_view::npos || c == '\0') {
            return error("invalid hostname `" + std::string(text) + "`");
        }
    }
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return lower(text);
    // International names match in their ASCII form, as URLs carry them.
    auto converted = idna::domain_to_ascii(text);
    if (!converted) return error("invalid hostname `" + std::string(text) + "`: " + converted.error());
    return *converted;
}

// The brackets and the digits may arrive in separate pieces when a group stands between them, so
// this checks the character set and not the structure of the address.
Result<std::string> encode_ipv6_hostname(std::string_view text) {
    std::string value = lower(text);
    for (char c : value) {
        if (!ascii::is_hex_digit(c) && c != ':' && c != '[' && c != ']') {
            return error("invalid IPv6 hostname `" + std::string(text) + "`");
        }
    }
    return value;
}

Result<std::string> encode_port(std::string_view text) {
    // The limit of five characters also keeps std::stoi below in range: the largest value it can
    // meet is 99999. Empty text passes and stays empty.
    if (text.size() > 5 || !std::all_of(text.begin(), text.end(), ascii::is_digit)) {
        return error("invalid port `" + std::string(text) + "`");
    }
    if (!text.empty() && std::stoi(std::string(text)) > 65535) return error("invalid port `" + std::string(text) + "`");
    return std::string(text);
}

Result<std::string> encode_pathname(std::string_view text) { return percent_encode(text, "\"#<>?`{}"); }
// With nothing added to the basic set, characters such as `"` and `<` stay literal in the path of
// a non-special scheme.
Result<std::string> encode_opaque_pathname(std::string_view text) { return percent_encode(text, ""); }
Result<std::string> encode_search(std::string_view text) { return percent_encode(text, "\"#<>'"); }
Result<std::string> encode_hash(std::string_view text) { return percent_encode(text, "\"<>`"); }

// --- pattern string → parts ---------------------------------------------------------------------

struct Options {
    // The character a segment wildcard may not cross. Zero lets it run over anything.
    char delimiter = '\0';
    // The character that moves into a group right after it instead of staying fixed text. It makes
    // the second slash of `/a/:id?` optional together with the id.
    char prefix = '\0';
};

// Builds the regular expression a bare named group stands for, so that add_part can recognise a
// pattern that spells it out. The delimiter `/` gives `[^\/]+?`, `.` gives `[^\.]+?`, and no
// delimiter gives `[^]+?`. The comparison is by exact text.
std::string segment_wildcard_regexp(const Options& options) {
    std::string result = "[^";
    if (options.delimiter) {
        if (std::string_view(".+*?^${}()[]|/\\").find(options.delimiter) != std::string_view::npos) result += '\\';
        result += options.delimiter;
    }
    return result + "]+?";
}

// Recursive-descent parser for one component. Use it once, because parse() moves parts_ out. The
// token pointers passed between methods stay valid because tokens_ is not changed after
// construction.
class PartParser {
public:
    PartParser(std::vector<Token> tokens, Encoder encode, Options options, const char* component)
        : tokens_(std::move(tokens)), encode_(encode), options_(options), component_(component) {}

    Result<std::vector<UrlPattern::Part>> parse() {
        while (index_ < tokens_.size()) {
            // Taken before it is known whether a group follows, since it may be that group's
            // prefix. If no group follows, it falls through to the fixed-text branch below.
            const Token* char_token = take(TokenType::Char);
            const Token* name_token = take(TokenType::Name);
            const Token* wildcard = take_regexp_or_wildcard(name_token);
            if (name_token || wildcard) {
                std::string prefix = char_token ? char_token->value : "";
                // In a path, `/:id` keeps `/` as the group's prefix. In `a:id` the `a` is not the
                // prefix character, so it goes back to the fixed text and the group starts with an
                // empty prefix.
                if (!prefix.empty() && (prefix.size() != 1 || prefix[0] != options_.prefix)) {
                    pending_ += prefix;
                    prefix.clear();
                }
                // Parts are matched in list order, so text collected before the group has to be
                // stored ahead of it.
                if (auto flushed = flush_pending(); !flushed) return error(flushed.error());
                const Token* modifier = take_modifier();
                if (auto added = add_part(prefix, name_token, wildcard, "", modifier); !added) {
                    return error(added.error());
                }
                continue;
            }
            const Token* fixed = char_token ? char_token : take(TokenType::EscapedChar);
            if (fixed) {
                pending_ += fixed->value;
                continue;
            }
            if (take(TokenType::Open)) {
                // In `{a:id-b}` the text before the group is its prefix and the text after it its
                // suffix. Without a group inside, this first call reads all the text and the
                // suffix stays empty, which is why add_part can ignore the suffix in that case.
                std::string prefix = take_text();
                const Token* inner_name = take(TokenType::Name);
                const Token* inner_wildcard = take_regexp_or_wildcard(inner_name);
                std::string suffix = take_text();
                if (!take(TokenType::Close)) return unexpected();
                const Token* modifier = take_modifier();
                if (auto added = add_part(prefix, inner_name, inner_wildcard, suffix, modifier); !added) {
                    return error(added.error());
                }
                continue;
            }
            // No group, text or opening brace can be read, so this has to be the end marker. A
            // stray `}` or a modifier with nothing before it ends up here and is rejected.
            if (auto flushed = flush_pending(); !flushed) return error(flushed.error());
            if (!take(TokenType::End)) return unexpected();
        }
        return std::move(parts_);
    }

private:
    const Token* take(TokenType type) {
        if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
        return &tokens_[index_++];
    }
    const Token* take_modifier() {
        if (const Token* other = take(TokenType::OtherModifier)) return other;
        return take(TokenType::Asterisk);
    }
    // An asterisk is a wildcard when no name or regexp precedes it. In `:id*` it is left for
    // take_modifier(), and in `**` the first is the wildcard and the second its modifier.
    const Token* take_regexp_or_wildcard(const Token* name) {
        const Token* token = take(TokenType::Regexp);
        if (!name && !token) token = take(TokenType::Asterisk);
        return token;
    }
    std::string take_text() {
        std::string text;
        while (true) {
            const Token* token = take(TokenType::Char);
            if (!token) token = take(TokenType::EscapedChar);
            if (!token) return text;
            text += token->value;
        }
    }
    // index_ still points at the token nobody could consume, because take() advances on a match
    // and not otherwise.
    Result<std::vector<UrlPattern::Part>> unexpected() const {
        const Token& token = tokens_[std::min(index_, tokens_.size() - 1)];
        if (token.type == TokenType::End) return error(std::string("unexpected end of the ") + component_);
        return error("unexpected `" + (token.type == TokenType::Regexp ? "(" + token.value + ")" : token.value) +
                     "` at position " + std::to_string(token.index) + " of the " + component_);
    }
    // Collected text is encoded as a whole and becomes one part, so `/foo` is a single comparison
    // when matching. Calling this with nothing pending does nothing.
    Result<void> flush_pending() {
        if (pending_.empty()) return {};
        auto encoded = encode_(pending_);
        if (!encoded) return error(encoded.error());
        pending_.clear();
        parts_.push_back({UrlPattern::Part::Kind::Fixed, UrlPattern::Part::Modifier::None, *encoded, "", ""});
        return {};
    }
    // Serves both bare groups and braces. A null name and a null wildcard mean braces around plain
    // text.
    Result<void> add_part(const std::string& prefix, const Token* name, const Token* wildcard,
                          const std::string& suffix, const Token* modifier_token) {
        using Part = UrlPattern::Part;
        Part::Modifier modifier = Part::Modifier::None;
        if (modifier_token) {
            if (modifier_token->value == "?") modifier = Part::Modifier::Optional;
            if (modifier_token->value == "*") modifier = Part::Modifier::ZeroOrMore;
            if (modifier_token->value == "+") modifier = Part::Modifier::OneOrMore;
        }
        // Braces without a modifier add no meaning, so their text joins its neighbours: `a{b}c`
        // becomes the single fixed part `abc`.
        if (!name && !wildcard && modifier == Part::Modifier::None) {
            pending_ += prefix;
            return {};
        }
        if (auto flushed = flush_pending(); !flushed) return flushed;
        if (!name && !wildcard) {
            // `{}?` can match nothing but empty text, so it needs no part.
            if (prefix.empty()) return {};
            auto encoded = encode_(prefix);
            if (!encoded) return error(encoded.error());
            parts_.push_back({Part::Kind::Fixed, modifier, *encoded, "", ""});
            return {};
        }
        Part part;
        part.modifier = modifier;
        // A name alone, as in `:id`, matches at least one character up to the next delimiter.
        if (!wildcard) {
            part.kind = Part::Kind::SegmentWildcard;
        } else if (wildcard->type == TokenType::Asterisk || wildcard->value == ".*") {
            part.kind = Part::Kind::FullWildcard;
        } else if (wildcard->value == segment_wildcard_regexp(options_)) {
            part.kind = Part::Kind::SegmentWildcard;
        } else {
            return error("regular expression groups are not supported: `(" + wildcard->value + ")` in the " +
                         component_);
        }
        // Unnamed groups are numbered from 0. The numbers cannot clash with written names, since a
        // name may not start with a digit. The name serves the duplicate check and is not stored
        // in the part.
        std::string group_name = name ? name->value : std::to_string(next_numeric_name_++);
        if (std::find(names_.begin(), names_.end(), group_name) != names_.end()) {
            return error("duplicate group name `" + group_name + "` in the " + component_);
        }
        names_.push_back(group_name);
        auto encoded_prefix = encode_(prefix);
        if (!encoded_prefix) return error(encoded_prefix.error());
        auto encoded_suffix = encode_(suffix);
        if (!encoded_suffix) return error(encoded_suffix.error());
        part.prefix = *encoded_prefix;
        part.suffix = *encoded_suffix;
        parts_.push_back(std::move(part));
        return {};
    }

    std::vector<Token> tokens_;
    Encoder encode_;
    Options options_;
    const char* component_;
    std::size_t index_ = 0;
    std::string pending_;
    std::vector<UrlPattern::Part> parts_;
    std::vector<std::string> names_;
    int next_numeric_name_ = 0;
};

// The strict half of parsing. The text is kept as written, before encoding, for
// UrlPattern::component() to return; the delimiter is kept because step() needs it.
Result<UrlPattern::Compiled> compile_component(std::string_view text, Encoder encode, Options options,
                                               const char* component) {
    auto tokens = tokenize(text, Policy::Strict);
    if (!tokens) return error(tokens.error() + " in the " + component);
    PartParser parser(std::move(*tokens), encode, options, component);
    auto parts = parser.parse();
    if (!parts) return error(parts.error());
    UrlPattern::Compiled compiled;
    compiled.text = std::string(text);
    compiled.parts = std::move(*parts);
    compiled.delimiter = options.delimiter;
    return compiled;
}

// --- matching ------------------------------------------------------------------------------------
// Every part only moves forward through the input, so the set of positions reachable after each
// part can be computed in one left-to-right pass: linear in the input for the patterns the shell
// uses, and without recursion.

using Positions = std::vector<char>;

// The bounds check comes first because substr throws for a start beyond the end. A true result
// implies at + text.size() <= input.size(), and callers index position vectors on the strength of
// that.
bool text_at(std::string_view input, std::size_t at, std::string_view text) {
    return at <= input.size() && input.substr(at, text.size()) == text;
}

// A position vector has input.size() + 1 entries, and entry n says that the first n bytes can be
// consumed so far. Matching `ab` from position 0 of `abc` sets entry 2.
Positions shift(std::string_view input, const Positions& from, std::string_view text) {
    Positions to(from.size(), 0);
    for (std::size_t at = 0; at < from.size(); ++at) {
        if (from[at] && text_at(input, at, text)) to[at + text.size()] = 1;
    }
    return to;
}

void merge(Positions& into, const Positions& from) {
    for (std::size_t at = 0; at < into.size(); ++at) into[at] = into[at] || from[at];
}

// Returns the positions reachable after one part, given those reachable before it. An empty set
// means the part cannot match from anywhere.
Positions step(std::string_view input, const UrlPattern::Part& part, char delimiter, const Positions& from) {
    using Part = UrlPattern::Part;
    const std::size_t size = input.size();
    bool repeat = part.modifier == Part::Modifier::ZeroOrMore || part.modifier == Part::Modifier::OneOrMore;
    bool may_skip = part.modifier == Part::Modifier::Optional || part.modifier == Part::Modifier::ZeroOrMore;
    Positions out;
    if (part.kind == Part::Kind::Fixed) {
        if (!repeat) {
            out = shift(input, from, part.value);
        } else {
            out.assign(size + 1, 0);
            for (std::size_t at = 0; at <= size; ++at) {
                // Reading out while filling it chains repetitions in one pass, since each match
                // sets a later position. `{ab}+` on `abab` sets 2 from 0 and then 4 from 2.
                if ((from[at] || out[at]) && text_at(input, at, part.value)) out[at + part.value.size()] = 1;
            }
        }
    } else {
        bool full = part.kind == Part::Kind::FullWildcard;
        // A full wildcard stops at line breaks, as `.` does in a regular expression. A segment
        // wildcard stops at the delimiter, so `:sub` in a hostname does not cross a dot.
        auto allowed = [&](char c) {
            if (full) return c != '\n' && c != '\r';
            return delimiter == '\0' || c != delimiter;
        };
        Positions starts = shift(input, from, part.prefix);
        Positions ends(size + 1, 0);
        // Between two repetitions the input must hold the suffix of one and the prefix of the
        // next. For `/:path+` on `/a/b`, starts holds 1, ends gains 2, the `/` at 2 sets starts 3,
        // and ends gains 4.
        std::string again = part.suffix + part.prefix;
        bool run = false;
        for (std::size_t at = 0; at <= size; ++at) {
            // run says that a wildcard begun at an earlier start reaches this position through
            // allowed characters. One flag covers overlapping starts, because where the run began
            // does not affect what follows.
            if (at > 0) run = (run || starts[at - 1]) && allowed(input[at - 1]);
            // A full wildcard may be empty and so can end where it starts. A segment wildcard
            // needs at least one character.
            ends[at] = run || (full && starts[at]);
            if (repeat && ends[at] && text_at(input, at, again)) {
                // Written before the next iteration reads starts, so a repetition is picked up
                // even when the joining text is empty.
                starts[at + again.size()] = 1;
            }
        }
        out = shift(input, ends, part.suffix);
    }
    // Skipping the part leaves the positions as they were. The prefix and suffix are skipped with
    // it, so `/a/:id?` also matches `/a`.
    if (may_skip) merge(out, from);
    return out;
}

// The whole input must be consumed. With `/:id` on `/ab`, positions 2 and 3 are reachable and 3 is
// the end, so it matches; on `/ab/` the end at 4 is not reached. An empty part list matches empty
// input alone.
bool component_matches(const UrlPattern::Compiled& component, std::string_view input) {
    Positions reached(input.size() + 1, 0);
    reached[0] = 1;
    for (const auto& part : component.parts) {
        reached = step(input, part, component.delimiter, reached);
        if (std::none_of(reached.begin(), reached.end(), [](char c) { return c != 0; })) return false;
    }
    return reached[input.size()] != 0;
}

// --- the constructor string parser -------------------------------------------------------------

enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

struct SplitPattern {
    // An unset entry means the pattern left the component out and it will match anything. An empty
    // string is a real pattern that matches just an empty component.
    std::array<std::optional<std::string>, 8> components;
};

// Gives the component index a state records its text under. Init, Authority and Done own no
// component and give -1.
int slot(State state) {
    switch (state) {
        case State::Protocol:
            return 0;
        case State::Username:
            return 1;
        case State::Password:
            return 2;
        case State::Hostname:
            return 3;
        case State::Port:
            return 4;
        case State::Pathname:
            return 5;
        case State::Search:
            return 6;
        case State::Hash:
            return 7;
        default:
            return -1;
    }
}

// State machine that splits the pattern into components without interpreting them. When it has to
// look ahead, it scans on, rewinds to the start of the component and reads the same tokens again
// in a more specific state.
class ConstructorParser {
public:
    explicit ConstructorParser(std::string_view input) : input_(input) {}

    Result<SplitPattern> parse() {
        auto tokens = tokenize(input_, Policy::Lenient);
        if (!tokens) return error(tokens.error());
        tokens_ = std::move(*tokens);
        while (index_ < tokens_.size()) {
            // The step is reset each round. rewind() and change_state() set it to 0 because they
            // have already placed index_.
            increment_ = 1;
            if (tokens_[index_].type == TokenType::End) {
                // The end came without a protocol colon, so the pattern is relative. It is still
                // split here; UrlPattern::parse then refuses it for lack of a protocol.
                if (state_ == State::Init) {
                    rewind();
                    if (is_char(index_, '#')) {
                        change_state(State::Hash, 1);
                    } else if (is_search_prefix()) {
                        change_state(State::Search, 1);
                    } else {
                        change_state(State::Pathname, 0);
                    }
                    index_ += increment_;
                    continue;
                }
                if (state_ == State::Authority) {
                    rewind();
                    state_ = State::Hostname;
                    index_ += increment_;
                    continue;
                }
                change_state(State::Done, 0);
                break;
            }
            // Tokens inside braces are skipped, so a `/` or `:` there does not end a component and
            // `http{s}?` stays in one piece.
            if (group_depth_ > 0) {
                if (tokens_[index_].type == TokenType::Close) {
                    --group_depth_;
                } else {
                    index_ += increment_;
                    continue;
                }
            }
            if (tokens_[index_].type == TokenType::Open) {
                ++group_depth_;
                index_ += increment_;
                continue;
            }
            if (auto handled = handle_token(); !handled) return error(handled.error());
            index_ += increment_;
        }
        // A pattern that names a host and no port means the URL's own (or default) port only.
        if (result_.components[3] && !result_.components[4]) result_.components[4] = "";
        return result_;
    }

private:
    Result<void> handle_token() {
        switch (state_) {
            case State::Init:
                if (is_char(index_, ':')) {
                    rewind();
                    state_ = State::Protocol;
                }
                break;
            case State::Protocol:
                if (is_char(index_, ':')) {
                    // Must run before change_state(), which moves component_start_ off the
                    // protocol text and needs protocol_special_ for later path defaults.
                    auto special = protocol_is_special();
                    if (!special) return error(special.error());
                    State next = State::Pathname;
                    std::size_t skip = 1;
                    if (is_char(index_ + 1, '/') && is_char(index_ + 2, '/')) {
                        next = State::Authority;
                        skip = 3;
                    } else if (*special) {
                        next = State::Authority;
                    }
                    change_state(next, skip);
                }
                break;
            case State::Authority:
                // An `@` proves that user information came first, so the scan restarts to read it.
                // The component start is already right, which is why the state is set directly
                // instead of through change_state().
                if (is_char(index_, '@')) {
                    rewind();
                    state_ = State::Username;
                } else if (is_char(index_, '/') || is_search_prefix() || is_char(index_, '#')) {
                    rewind();
                    state_ = State::Hostname;
                }
                break;
            case State::Username:
                if (is_char(index_, ':')) {
                    change_state(State::Password, 1);
                } else if (is_char(index_, '@')) {
                    change_state(State::Hostname, 1);
                }
                break;
            case State::Password:
                if (is_char(index_, '@')) change_state(State::Hostname, 1);
                break;
            case State::Hostname:
                // Colons inside square brackets belong to an IPv6 address and must not start the
                // port.
                if (is_char(index_, '[')) {
                    ++ipv6_depth_;
                } else if (is_char(index_, ']')) {
                    --ipv6_depth_;
                } else if (is_char(index_, ':') && ipv6_depth_ == 0) {
                    change_state(State::Port, 1);
                } else if (is_char(index_, '/')) {
                    // The slash is part of the pathname and is not skipped, unlike the `:`, `?`
                    // and `#` that introduce other components.
                    change_state(State::Pathname, 0);
                } else if (is_search_prefix()) {
                    change_state(State::Search, 1);
                } else if (is_char(index_, '#')) {
                    change_state(State::Hash, 1);
                }
                break;
            case State::Port:
                if (is_char(index_, '/')) {
                    change_state(State::Pathname, 0);
                } else if (is_search_prefix()) {
                    change_state(State::Search, 1);
                } else if (is_char(index_, '#')) {
                    change_state(State::Hash, 1);
                }
                break;
            case State::Pathname:
                if (is_search_prefix()) {
                    change_state(State::Search, 1);
                } else if (is_char(index_, '#')) {
                    change_state(State::Hash, 1);
                }
                break;
            case State::Search:
                if (is_char(index_, '#')) change_state(State::Hash, 1);
                break;
            case State::Hash:
            case State::Done:
                break;
        }
        return {};
    }

    const Token& safe_token(std::size_t index) const {
        return index < tokens_.size() ? tokens_[index] : tokens_.back();
    }
    // Invalid characters count too, because a lenient `:` with no name after it arrives as one.
    // Modifiers do not count, which is why `?` needs is_search_prefix().
    bool is_char(std::size_t index, char value) const {
        const Token& token = safe_token(index);
        if (token.value.size() != 1 || token.value[0] != value) return false;
        return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
               token.type == TokenType::InvalidChar;
    }
    bool is_search_prefix() const {
        if (is_char(index_, '?')) return true;
        // After a name, regexp, closing brace or asterisk the `?` is a modifier, as in `/:id?`.
        // After plain text it opens the query, as in `/a?x=1`.
        if (safe_token(index_).value != "?") return false;
        if (index_ == 0) return true;
        TokenType previous = tokens_[index_ - 1].type;
        return previous != TokenType::Name && previous != TokenType::Regexp && previous != TokenType::Close &&
               previous != TokenType::Asterisk;
    }
    // Cuts the original text by token offsets, so escapes and braces survive for the strict pass.
    // The text runs up to the current token and excludes it.
    std::string component_text() const {
        std::size_t start = safe_token(component_start_).index;
        std::size_t end = safe_token(index_).index;
        return std::string(input_.substr(start, end > start ? end - start : 0));
    }
    void rewind() {
        index_ = component_start_;
        increment_ = 0;
    }
    // Records the finished component, fills in those that were passed over, and moves on by skip
    // tokens. The text has to be taken first, because index_ and component_start_ change at the
    // end.
    void change_state(State next, std::size_t skip) {
        if (int at = slot(state_); at >= 0) result_.components[static_cast<std::size_t>(at)] = component_text();
        if (state_ != State::Init && next != State::Done) {
            bool before_host = state_ == State::Protocol || state_ == State::Authority || state_ == State::Username ||
                               state_ == State::Password;
            if (before_host &&
                (next == State::Port || next == State::Pathname || next == State::Search || next == State::Hash) &&
                !result_.components[3]) {
                result_.components[3] = "";
            }
            bool before_path = before_host || state_ == State::Hostname || state_ == State::Port;
            if (before_path && (next == State::Search || next == State::Hash) && !result_.components[5]) {
                result_.components[5] = protocol_special_ ? "/" : "";
            }
            if ((before_path || state_ == State::Pathname) && next == State::Hash && !result_.components[6]) {
                result_.components[6] = "";
            }
        }
        state_ = next;
        index_ += skip;
        component_start_ = index_;
        increment_ = 0;
    }
    Result<bool> protocol_is_special() {
        // The slice is a pattern, not a plain scheme, so it is compiled and tried against the
        // special schemes. Errors in it surface here, before the split is finished.
        auto compiled = compile_component(component_text(), encode_protocol, {}, "protocol");
        if (!compiled) return error(compiled.error());
        protocol_special_ = std::any_of(std::begin(kSpecialSchemes), std::end(kSpecialSchemes),
                                        [&](std::string_view scheme) { return component_matches(*compiled, scheme); });
        return protocol_special_;
    }

    std::string_view input_;
    std::vector<Token> tokens_;
    SplitPattern result_;
    std::size_t component_start_ = 0;
    std::size_t index_ = 0;
    std::size_t increment_ = 1;
    int group_depth_ = 0;
    int ipv6_depth_ = 0;
    bool protocol_special_ = false;
    State state_ = State::Init;
};

// Looks at the raw pattern text, so the bracket may also sit behind an opening brace or a
// backslash.
bool hostname_is_ipv6(std::string_view text) {
    if (text.size() < 2) return false;
    return text[0] == '[' || (text[0] == '{' && text[1] == '[') || (text[0] == '\\' && text[1] == '[');
}

}  // namespace

Result<UrlPattern> UrlPattern::parse(std::string_view pattern) {
    auto fail = [&](const std::string& why) {
        return error("invalid URL pattern `" + std::string(pattern) + "`: " + why);
    };
    auto split = ConstructorParser(pattern).parse();
    if (!split) return fail(split.error());
    auto& given = split->components;
    if (!given[0]) return fail("a pattern without a base URL must start with a protocol");
    // Components the pattern leaves out match anything.
    std::array<std::string, 8> text;
    // The `*` compiles to a full wildcard, which also accepts an empty component.
    for (std::size_t i = 0; i < 8; ++i) text[i] = given[i].value_or("*");
    if (auto port = default_port(lower(text[0])); port && text[4] == std::to_string(*port)) text[4] = "";

    UrlPattern result;
    static constexpr Encoder kEncoders[] = {encode_protocol, encode_userinfo, encode_userinfo, encode_hostname,
                                            encode_port,     encode_pathname, encode_search,   encode_hash};
    // These five do not depend on the scheme. The remaining three wait until the compiled protocol
    // can be tested.
    for (std::size_t i : {0u, 1u, 2u, 3u, 4u}) {
        Encoder encode = kEncoders[i];
        Options options;
        if (i == 3) {
            options.delimiter = '.';
            if (hostname_is_ipv6(text[i])) encode = encode_ipv6_hostname;
        }
        auto compiled = compile_component(text[i], encode, options, component_name(i));
        if (!compiled) return fail(compiled.error());
        result.components_[i] = std::move(*compiled);
    }
    bool special = std::any_of(std::begin(kSpecialSchemes), std::end(kSpecialSchemes), [&](std::string_view scheme) {
        return component_matches(result.components_[0], scheme);
    });
    for (std::size_t i : {5u, 6u, 7u}) {
        Encoder encode = kEncoders[i];
        Options options;
        if (i == 5) {
            // In a special scheme `:id` stops at the next slash and takes the slash before it as
            // prefix. In other schemes the path is one opaque string, and a named group may run
            // across slashes.
            if (special) {
                options.delimiter = '/';
                options.prefix = '/';
            } else {
                encode = encode_opaque_pathname;
            }
        }
        auto compiled = compile_component(text[i], encode, options, component_name(i));
        if (!compiled) return fail(compiled.error());
        result.components_[i] = std::move(*compiled);
    }
    return result;
}

// A string that does not parse as a URL matches no pattern, not even one made of wildcards.
bool UrlPattern::matches(std::string_view url) const {
    auto parsed = Url::parse(url);
    return parsed && matches(*parsed);
}

bool UrlPattern::matches(const Url& url) const {
    const std::string none;
    const std::string port = url.port ? std::to_string(*url.port) : "";
    // Points into the URL and the two locals above, so nothing is copied. A missing query or
    // fragment is matched as empty text, the same as one that is present but empty.
    const std::string* values[] = {&url.scheme,
                                   &url.username,
                                   &url.password,
                                   &url.host,
                                   &port,
                                   &url.path,
                                   url.query ? &*url.query : &none,
                                   url.fragment ? &*url.fragment : &none};
    for (std::size_t i = 0; i < 8; ++i) {
        if (!component_matches(components_[i], *values[i])) return false;
    }
    return true;
}

// Returns the pattern text, not the encoded form. The enumerator's value is used directly as the
// index, so the enum must follow the component order.
const std::string& UrlPattern::component(UrlComponent which) const {
    return components_[static_cast<std::size_t>(which)].text;
}

}  // namespace veld
