/*
 * Parses text into a Url, resolves references against a base and writes the result back in one
 * normal form. Input is first cleaned by prepare, then read by the Parser state machine into a
 * Record, whose host goes through the domain, IPv4 or IPv6 routines; to_url turns the Record into
 * the public Url. Resolving takes the way back first: to_record splits the base Url into a Record
 * that the Parser borrows. Record and Url must stay able to express the same things, above all an
 * empty host as against none, or a resolved URL changes meaning.
 */
#include "veld/url.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "ascii.hpp"
#include "idna.hpp"
#include "utf8.hpp"

namespace veld {
namespace {

constexpr std::string_view kSpecialSchemes[] = {"ftp", "file", "http", "https", "ws", "wss"};

bool is_special_scheme(std::string_view scheme) {
    return std::find(std::begin(kSpecialSchemes), std::end(kSpecialSchemes), scheme) != std::end(kSpecialSchemes);
}

// --- percent-encoding ----------------------------------------------------------------------------

// The URL standard's percent-encode sets: controls and non-ASCII bytes always, and in each component
// the characters that would otherwise be read as syntax or be mangled on the way.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// No set contains "%", so an escape already in the input passes unchanged: "a%20b" stays as it is
// and is not encoded a second time.
bool needs_encoding(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    auto one_of = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
    switch (set) {
        case EncodeSet::C0Control:
            return false;
        case EncodeSet::Fragment:
            return one_of(" \"<>`");
        case EncodeSet::Query:
            return one_of(" \"#<>");
        case EncodeSet::SpecialQuery:
            return one_of(" \"#<>'");
        case EncodeSet::Path:
            return one_of(" \"#<>?`{}");
        case EncodeSet::Userinfo:
            return one_of(" \"#<>?`{}/:;=@[\\]^|");
    }
    return true;
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. A space, 0x20,
// gives "%20" in a path and stays a space under C0Control.
void append_encoded(std::string& out, char c, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The cast matters where char is signed: a byte above 0x7F would be negative and index outside
    // kHex.
    auto byte = static_cast<unsigned char>(c);
    if (!needs_encoding(byte, set)) {
        out += c;
        return;
    }
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// One pass, with the output not read again: "%41" gives "A" (4 * 16 + 1 = 65), but "%2541" gives
// "%41". A "%" without two hexadecimal digits after it is kept as it stands.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && ascii::is_hex_digit(text[i + 1]) &&
            ascii::is_hex_digit(text[i + 2])) {
            out += static_cast<char>(ascii::hex_value(text[i + 1]) * 16 + ascii::hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// --- hosts ---------------------------------------------------------------------------------------

bool forbidden_host_code_point(char c) {
    return c == '\0' || std::string_view("\t\n\r #/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

// Applied after percent-decoding and the conversion to ASCII, so a "%" still present here is
// refused instead of being read as an escape later.
bool forbidden_domain_code_point(char c) {
    auto byte = static_cast<unsigned char>(c);
    return forbidden_host_code_point(c) || byte < 0x20 || c == '%' || byte == 0x7F;
}

// An IPv4 part: decimal, "0x" hexadecimal or "0" octal. Values past 2^32 are clamped, as any such
// address is refused anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    // Empty text is no number, but "0x" with nothing after it passes this check and reads as 0.
    if (text.empty()) return std::nullopt;
    unsigned radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        // "010" is 8 and "08" is refused, because 8 is no octal digit. A lone "0" is too short for
        // this branch and is read as decimal.
        radix = 8;
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (radix == 16 && ascii::is_hex_digit(c)) {
            digit = static_cast<unsigned>(ascii::hex_value(c));
        } else if (ascii::is_digit(c) && static_cast<unsigned>(c - '0') < radix) {
            digit = static_cast<unsigned>(c - '0');
        } else {
            return std::nullopt;
        }
        // The cap of 2^33 lies above the largest limit parse_ipv4 tests against, so a clamped
        // value is still refused there, while the multiplication cannot overflow 64 bits however
        // many digits follow.
        value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 33);
    }
    return value;
}

// Whether the host is meant as an IPv4 address: its last label is a number.
bool ends_in_number(std::string_view host) {
    std::vector<std::string_view> labels;
    for (std::size_t start = 0;;) {
        std::size_t dot = host.find('.', start);
        labels.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // One trailing dot is allowed, so "1.2.3.4." is judged by its "4". An empty host has a single
    // empty label and is no number.
    if (labels.back().empty()) {
        if (labels.size() == 1) return false;
        labels.pop_back();
    }
    std::string_view last = labels.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), ascii::is_digit)) return true;
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view host) {
    auto fail = [&] { return error("invalid IPv4 address `" + std::string(host) + "`"); };
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        std::size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Drops the same single trailing dot that ends_in_number ignores. Any other empty part, as in
    // "1..2", fails in parse_ipv4_number.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail();
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return fail();
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return fail();
    }
    // With n parts the last may use 5 - n bytes: below 256 for four parts, below 2^24 for two,
    // below 2^32 for one. Earlier parts were held to one byte above, so the sum below cannot
    // overlap.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return fail();
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// Takes the text between the brackets. Pieces are stored from the left as they are read; if "::"
// occurred, the ones after it are moved to the right end afterwards.
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
    auto fail = [&] { return error("invalid IPv6 address `" + std::string(input) + "`"); };
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t at = 0;
    // Reads as a null character past the end, so looking ahead needs no bounds check. A real null
    // byte looks the same, which is why end() is asked separately.
    auto c = [&](std::size_t i = 0) { return at + i < input.size() ? input[at + i] : '\0'; };
    auto end = [&] { return at >= input.size(); };
    if (c() == ':') {
        if (c(1) != ':') return fail();
        at += 2;
        // "::" takes up one piece itself, so it stands for at least one zero. The index kept is
        // that of the first piece after it.
        compress = ++piece;
    }
    while (!end()) {
        // Input is left although all eight pieces are filled.
        if (piece == 8) return fail();
        if (c() == ':') {
            // A second "::" would leave it open how many zeros each one stands for.
            if (compress) return fail();
            ++at;
            compress = ++piece;
            continue;
        }
        unsigned value = 0, length = 0;
        // Stops after four digits. A fifth one is neither "." nor ":" and so ends in the failure
        // below.
        while (length < 4 && !end() && ascii::is_hex_digit(c())) {
            value = value * 16 + static_cast<unsigned>(ascii::hex_value(c()));
            ++at;
            ++length;
        }
        if (c() == '.' && !end()) {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0 || piece > 6) return fail();
            // The digits just read as hexadecimal are the first decimal part of the IPv4 address,
            // so step back and read them again.
            at -= length;
            int numbers_seen = 0;
            while (!end()) {
                if (numbers_seen > 0) {
                    if (c() != '.' || numbers_seen >= 4) return fail();
                    ++at;
                }
                if (!ascii::is_digit(c()) || end()) return fail();
                // Empty until a digit is read, which tells "no digit yet" from a zero: "0" is
                // accepted, while "01" fails at the second digit.
                std::optional<unsigned> number;
                while (!end() && ascii::is_digit(c())) {
                    unsigned digit = static_cast<unsigned>(c() - '0');
                    if (number && *number == 0) return fail();
                    number = number.value_or(0) * 10 + digit;
                    if (*number > 255) return fail();
                    ++at;
                }
                // Two decimal parts share a 16-bit piece: 192 then 168 gives 192 * 256 + 168 =
                // 0xC0A8. The piece index therefore moves on after the second and fourth part.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *number);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return fail();
            break;
        }
        if (!end() && c() == ':') {
            ++at;
            // A single colon must be followed by another piece, so "1:" is refused. In "1::" the
            // second colon is still there and is handled at the top of the loop.
            if (end()) return fail();
        } else if (!end()) {
            return fail();
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Moves the pieces after "::" to the end, last one first. For "1::2" the 2 was stored at
        // index 2 with compress 2 and piece 3, so one swap puts it at index 7 and a zero in its
        // place.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail();
    }
    return address;
}

// Lower-case hexadecimal pieces with the first longest run of two or more zero pieces as "::".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    std::optional<std::size_t> compress;
    // Starting at 1 means a lone zero piece is written as "0". The strict comparison below keeps
    // the first of equally long runs: 2001:db8:0:0:1:0:0:1 becomes "2001:db8::1:0:0:1".
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t run = 0;
        while (i + run < 8 && address[i + run] == 0) ++run;
        if (run > best) {
            best = run;
            compress = i;
        }
        i += run > 0 ? run : 1;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            // The piece before has already written its own colon, so one more completes the "::".
            // At the start there is no such piece and both are needed.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string piece;
        // The test for an empty piece makes zero come out as "0"; other values get no leading
        // zeros, so 0x0DB8 is written "db8".
        for (unsigned value = address[i]; value > 0 || piece.empty(); value /= 16) piece.insert(0, 1, kHex[value % 16]);
        out += piece;
        if (i != 7) out += ':';
    }
    return out;
}

// Returns the host in the form it is stored and compared in. An IPv6 address keeps its brackets,
// which lets serialize put a port after it without ambiguity.
Result<std::string> parse_host(std::string_view input, bool special) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']') || input.size() < 2)
            return error("unclosed IPv6 address `" + std::string(input) + "`");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return error(address.error());
        return "[" + serialize_ipv6(*address) + "]";
    }
    if (!special) {
        // Other schemes' hosts are opaque: kept as written, not lower-cased.
        std::string out;
        for (char c : input) {
            if (forbidden_host_code_point(c)) return error("invalid host `" + std::string(input) + "`");
            // "%" is not touched and nothing is decoded here, so escapes in an opaque host stay as
            // written.
            append_encoded(out, c, EncodeSet::C0Control);
        }
        return out;
    }
    // Decoding comes before the checks, so that an escaped "/" or "@" is refused and escaped
    // digits can still be recognised as an IPv4 address.
    auto domain = idna::domain_to_ascii(percent_decode(input));
    if (!domain) return error("invalid host `" + std::string(input) + "`: " + domain.error());
    if (domain->empty() || std::any_of(domain->begin(), domain->end(), forbidden_domain_code_point)) {
        return error("invalid host `" + std::string(input) + "`");
    }
    // A host whose last label is a number is an IPv4 address or an error; it does not fall back to
    // being a domain.
    if (ends_in_number(*domain)) return parse_ipv4(*domain);
    return domain;
}

// --- the parser ----------------------------------------------------------------------------------

// A URL while it is being parsed: hosts may be null, paths are lists of segments unless opaque.
struct Record {
    std::string scheme, username, password;
    std::optional<std::string> host;
    // Stays null when the port written is the scheme's default.
    std::optional<int> port;
    // When set, the path is the single string in opaque and the segment list stays empty.
    bool opaque_path = false;
    std::string opaque;
    std::vector<std::string> path;
    // Null means no "?" or "#" was written; empty means it was, with nothing after it. Both
    // survive being written back.
    std::optional<std::string> query, fragment;

    bool special() const { return is_special_scheme(scheme); }
};

// With normalized set, "C|" does not count, only "C:". Stored paths are tested that way, because
// the parser rewrites the "|" form when it stores a first segment.
bool is_windows_drive_letter(std::string_view text, bool normalized) {
    return text.size() == 2 && ascii::is_alpha(text[0]) && (text[1] == ':' || (!normalized && text[1] == '|'));
}

// The letter must end the text or its segment: "C:/x" and "C|" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view text) {
    return text.size() >= 2 && is_windows_drive_letter(text.substr(0, 2), false) &&
           (text.size() == 2 || std::string_view("/\\?#").find(text[2]) != std::string_view::npos);
}

bool single_dot(std::string_view segment) { return segment == "." || ascii::iequals(segment, "%2e"); }

// The path is not decoded, so the escaped spellings have to be recognised here; otherwise "%2e%2e"
// would stay in the path as an ordinary segment.
bool double_dot(std::string_view segment) {
    return segment == ".." || ascii::iequals(segment, ".%2e") || ascii::iequals(segment, "%2e.") ||
           ascii::iequals(segment, "%2e%2e");
}

// A state machine over the bytes of the input. Each step handles one byte, or the end, in the
// current state and may change the state or move the pointer. Stepping back by one makes the next
// state read the same byte again. An object serves for one run: its state is not reset and the
// result is moved out.
class Parser {
public:
    // The base is borrowed, not copied, and must outlive run(). It is null when the input has to
    // be absolute.
    Parser(std::string input, const Record* base) : input_(std::move(input)), base_(base) {}

    Result<Record> run() {
        for (;;) {
            int c = pointer_ >= 0 && static_cast<std::size_t>(pointer_) < input_.size()
                        ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
                        : kEof;
            if (auto stepped = step(c); !stepped) return error(stepped.error());
            if (pointer_ >= 0 && static_cast<std::size_t>(pointer_) >= input_.size()) break;
            ++pointer_;
        }
        return std::move(url_);
    }

private:
    static constexpr int kEof = -1;
    enum class State {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        Port,
        File,
        FileSlash,
        FileHost,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment,
    };

    // What follows the current code point.
    std::string_view remaining() const {
        auto next = static_cast<std::size_t>(pointer_ + 1);
        return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
    }
    // Unlike remaining(), this includes the current byte. The pointer must not be negative, which
    // holds when a step begins.
    std::string_view from_here() const {
        auto here = static_cast<std::size_t>(pointer_);
        return here < input_.size() ? std::string_view(input_).substr(here) : std::string_view();
    }
    bool special() const { return url_.special(); }
    // Ends an authority, host or port: "/", "?", "#", the end, and "\" in special URLs.
    bool ends_authority(int c) const {
        return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
    }
    void shorten_path() {
        if (url_.scheme == "file" && url_.path.size() == 1 && is_windows_drive_letter(url_.path[0], true)) return;
        if (!url_.path.empty()) url_.path.pop_back();
    }
    // Needs a base. The relative states that call it are entered only after a base was found.
    void copy_authority_from_base() {
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
    }
    // Overwrites a query copied from the base, so a reference of "?" alone replaces the base's
    // query with an empty one.
    void start_query() {
        url_.query = "";
        state_ = State::Query;
    }
    void start_fragment() {
        url_.fragment = "";
        state_ = State::Fragment;
    }

    Result<void> step(int c) {
        // At the end ch is a null character and matches no punctuation below. An actual null byte
        // gives the same ch, so branches that must tell the two apart test c.
        const char ch = c == kEof ? '\0' : static_cast<char>(c);
        switch (state_) {
            case State::SchemeStart:
                if (c != kEof && ascii::is_alpha(ch)) {
                    buffer_ += ascii::to_lower(ch);
                    state_ = State::Scheme;
                } else {
                    state_ = State::NoScheme;
                    --pointer_;
                }
                break;
            case State::Scheme:
                if (c != kEof && (ascii::is_alnum(ch) || ch == '+' || ch == '-' || ch == '.')) {
                    buffer_ += ascii::to_lower(ch);
                } else if (ch == ':') {
                    url_.scheme = std::move(buffer_);
                    buffer_.clear();
                    if (url_.scheme == "file") {
                        // Tested before the other special schemes: a file URL may lack a host and
                        // has drive letter rules, which the File states handle.
                        state_ = State::File;
                    } else if (special() && base_ && base_->scheme == url_.scheme) {
                        // The scheme alone does not make the input absolute: "http:a" against an
                        // http base is read as the relative reference "a".
                        state_ = State::SpecialRelativeOrAuthority;
                    } else if (special()) {
                        state_ = State::SpecialAuthoritySlashes;
                    } else if (remaining().starts_with('/')) {
                        state_ = State::PathOrAuthority;
                        // Skips the slash just looked at, so the next state sees what follows it:
                        // another "/" starts an authority, anything else the path.
                        ++pointer_;
                    } else {
                        url_.opaque_path = true;
                        state_ = State::OpaquePath;
                    }
                } else {
                    // Not a scheme after all: read the input again as a relative reference.
                    buffer_.clear();
                    state_ = State::NoScheme;
                    // The loop adds one after the step, so -1 puts the next read at the first
                    // byte. "a/b" gets here at its slash and starts over without a scheme.
                    pointer_ = -1;
                }
                break;
            case State::NoScheme:
                if (!base_) return error("not an absolute URL");
                // An opaque path has no segments to replace, so a fragment is the one thing that
                // can be changed: against "mailto:a", "#x" works and "b" fails.
                if (base_->opaque_path && ch != '#') {
                    return error("a relative reference cannot be resolved against a URL without a hierarchical path");
                }
                if (base_->opaque_path) {
                    url_.scheme = base_->scheme;
                    url_.opaque_path = true;
                    url_.opaque = base_->opaque;
                    url_.query = base_->query;
                    start_fragment();
                } else {
                    state_ = base_->scheme == "file" ? State::File : State::Relative;
                    --pointer_;
                }
                break;
            case State::SpecialRelativeOrAuthority:
                if (ch == '/' && remaining().starts_with('/')) {
                    state_ = State::SpecialAuthorityIgnoreSlashes;
                    ++pointer_;
                } else {
                    state_ = State::Relative;
                    --pointer_;
                }
                break;
            case State::PathOrAuthority:
                if (ch == '/') {
                    state_ = State::Authority;
                } else {
                    state_ = State::Path;
                    --pointer_;
                }
                break;
            case State::Relative:
                // Set first, because special() in the next test looks at the scheme of the URL
                // being built.
                url_.scheme = base_->scheme;
                if (ch == '/' || (special() && ch == '\\')) {
                    state_ = State::RelativeSlash;
                } else {
                    copy_authority_from_base();
                    url_.path = base_->path;
                    url_.query = base_->query;
                    if (ch == '?') {
                        start_query();
                    } else if (ch == '#') {
                        start_fragment();
                    } else if (c != kEof) {
                        url_.query.reset();
                        shorten_path();
                        state_ = State::Path;
                        --pointer_;
                    }
                }
                break;
            case State::RelativeSlash:
                if (special() && (ch == '/' || ch == '\\')) {
                    state_ = State::SpecialAuthorityIgnoreSlashes;
                } else if (ch == '/') {
                    state_ = State::Authority;
                } else {
                    copy_authority_from_base();
                    state_ = State::Path;
                    --pointer_;
                }
                break;
            case State::SpecialAuthoritySlashes:
                state_ = State::SpecialAuthorityIgnoreSlashes;
                if (ch == '/' && remaining().starts_with('/')) {
                    ++pointer_;
                } else {
                    --pointer_;
                }
                break;
            case State::SpecialAuthorityIgnoreSlashes:
                if (ch != '/' && ch != '\\') {
                    state_ = State::Authority;
                    --pointer_;
                }
                break;
            case State::Authority:
                if (ch == '@') {
                    // Only the last "@" ends the credentials; earlier ones belong to them.
                    if (at_sign_seen_) buffer_ = "%40" + buffer_;
                    at_sign_seen_ = true;
                    for (char b : buffer_) {
                        // The first ":" separates name and password and is dropped; later ones
                        // belong to the password and are encoded: "a:b:c@h" has the name "a" and
                        // the password "b%3Ac".
                        if (b == ':' && !password_token_seen_) {
                            password_token_seen_ = true;
                            continue;
                        }
                        append_encoded(password_token_seen_ ? url_.password : url_.username, b, EncodeSet::Userinfo);
                    }
                    buffer_.clear();
                } else if (ends_authority(c)) {
                    if (at_sign_seen_ && buffer_.empty()) return error("credentials without a host");
                    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
                    buffer_.clear();
                    state_ = State::Host;
                } else {
                    buffer_ += ch;
                }
                break;
            case State::Host:
                // A colon inside brackets is part of an IPv6 address and does not start the port.
                if (ch == ':' && !inside_brackets_) {
                    if (buffer_.empty()) return error("a port without a host");
                    auto host = parse_host(buffer_, special());
                    if (!host) return error(host.error());
                    url_.host = std::move(*host);
                    buffer_.clear();
                    state_ = State::Port;
                } else if (ends_authority(c)) {
                    --pointer_;
                    if (special() && buffer_.empty()) return error("missing host");
                    auto host = parse_host(buffer_, special());
                    if (!host) return error(host.error());
                    url_.host = std::move(*host);
                    buffer_.clear();
                    state_ = State::PathStart;
                } else {
                    if (ch == '[') inside_brackets_ = true;
                    if (ch == ']') inside_brackets_ = false;
                    buffer_ += ch;
                }
                break;
            case State::Port:
                if (c != kEof && ascii::is_digit(ch)) {
                    buffer_ += ch;
                } else if (ends_authority(c)) {
                    if (!buffer_.empty()) {
                        long value = 0;
                        // The cap is one past the largest port, so any number of digits still ends
                        // in the range error without overflowing.
                        for (char digit : buffer_) value = std::min(value * 10 + (digit - '0'), 65536L);
                        if (value > 65535) return error("port out of range");
                        if (value == default_port(url_.scheme)) {
                            url_.port.reset();
                        } else {
                            url_.port = static_cast<int>(value);
                        }
                        buffer_.clear();
                    }
                    state_ = State::PathStart;
                    --pointer_;
                } else {
                    return error("invalid port");
                }
                break;
            case State::File:
                url_.scheme = "file";
                // Empty rather than null, so that the URL is written with "//" even when no host
                // follows.
                url_.host = "";
                if (ch == '/' || ch == '\\') {
                    state_ = State::FileSlash;
                } else if (base_ && base_->scheme == "file") {
                    url_.host = base_->host;
                    url_.path = base_->path;
                    url_.query = base_->query;
                    if (ch == '?') {
                        start_query();
                    } else if (ch == '#') {
                        start_fragment();
                    } else if (c != kEof) {
                        url_.query.reset();
                        // A reference that names its own drive discards the base's path entirely;
                        // any other one replaces only the last segment.
                        if (!starts_with_windows_drive_letter(from_here())) {
                            shorten_path();
                        } else {
                            url_.path.clear();
                        }
                        state_ = State::Path;
                        --pointer_;
                    }
                } else {
                    state_ = State::Path;
                    --pointer_;
                }
                break;
            case State::FileSlash:
                if (ch == '/' || ch == '\\') {
                    state_ = State::FileHost;
                } else {
                    if (base_ && base_->scheme == "file") {
                        url_.host = base_->host;
                        if (!starts_with_windows_drive_letter(from_here()) && !base_->path.empty() &&
                            is_windows_drive_letter(base_->path[0], true)) {
                            url_.path.push_back(base_->path[0]);
                        }
                    }
                    state_ = State::Path;
                    --pointer_;
                }
                break;
            case State::FileHost:
                if (c == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
                    --pointer_;
                    if (is_windows_drive_letter(buffer_, false)) {
                        // "file://C:/x" names a drive, not a host: the buffer starts the path.
                        state_ = State::Path;
                    } else if (buffer_.empty()) {
                        url_.host = "";
                        state_ = State::PathStart;
                    } else {
                        auto host = parse_host(buffer_, true);
                        if (!host) return error(host.error());
                        url_.host = *host == "localhost" ? "" : std::move(*host);
                        buffer_.clear();
                        state_ = State::PathStart;
                    }
                } else {
                    buffer_ += ch;
                }
                break;
            case State::PathStart:
                if (special()) {
                    state_ = State::Path;
                    if (ch != '/' && ch != '\\') --pointer_;
                } else if (ch == '?') {
                    start_query();
                } else if (ch == '#') {
                    start_fragment();
                } else if (c != kEof) {
                    state_ = State::Path;
                    if (ch != '/') --pointer_;
                }
                break;
            case State::Path:
                if (c == kEof || ch == '/' || (special() && ch == '\\') || ch == '?' || ch == '#') {
                    bool slash = ch == '/' || (special() && ch == '\\');
                    // The buffer is already encoded, but "%" was left alone, so the escaped dots
                    // can still be matched.
                    if (double_dot(buffer_)) {
                        shorten_path();
                        // Without a slash after it, a dot segment ends the path, and the empty
                        // segment keeps the trailing slash: "/a/b/.." becomes "/a/", not "/a".
                        if (!slash) url_.path.emplace_back();
                    } else if (single_dot(buffer_)) {
                        if (!slash) url_.path.emplace_back();
                    } else {
                        // Only the first segment of a file path can be a drive; there "C|" is
                        // stored as "C:", the form shorten_path looks for.
                        if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_, false)) {
                            buffer_[1] = ':';
                        }
                        url_.path.push_back(std::move(buffer_));
                    }
                    buffer_.clear();
                    if (ch == '?') start_query();
                    if (ch == '#') start_fragment();
                } else {
                    append_encoded(buffer_, ch, EncodeSet::Path);
                }
                break;
            case State::OpaquePath:
                if (ch == '?') {
                    start_query();
                } else if (ch == '#') {
                    start_fragment();
                } else if (c != kEof) {
                    // Spaces and punctuation stay as written; only controls, DEL and non-ASCII
                    // bytes are escaped.
                    append_encoded(url_.opaque, ch, EncodeSet::C0Control);
                }
                break;
            case State::Query:
                if (ch == '#') {
                    start_fragment();
                } else if (c != kEof) {
                    // A further "?" is ordinary text here. Special URLs also escape the
                    // apostrophe.
                    append_encoded(*url_.query, ch, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
                }
                break;
            case State::Fragment:
                if (c != kEof) append_encoded(*url_.fragment, ch, EncodeSet::Fragment);
                break;
        }
        return {};
    }

    std::string input_;
    const Record* base_;
    Record url_;
    State state_ = State::SchemeStart;
    // Signed, because stepping back from the first byte gives -1 until the loop adds one.
    std::ptrdiff_t pointer_ = 0;
    // Text of the part being read: scheme, authority, host, port or path segment. Each state must
    // leave it empty for the next one; the exception is a drive letter found in FileHost, which
    // Path takes over.
    std::string buffer_;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    // Kept across several "@", so once a ":" was seen all later text goes to the password.
    bool password_token_seen_ = false;
};

// Leading and trailing C0 controls and spaces go, tabs and newlines anywhere go, and bytes that are
// not UTF-8 become U+FFFD, as they do before a browser's parser sees the text.
std::string prepare(std::string_view input) {
    // Compared as unsigned, or the bytes of non-ASCII characters would count as controls where
    // char is signed and be trimmed.
    auto trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!input.empty() && trimmed(input.front())) input.remove_prefix(1);
    while (!input.empty() && trimmed(input.back())) input.remove_suffix(1);
    std::string kept;
    kept.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') kept += c;
    }
    // Done last, on the text the parser will really see: dropping a tab or newline can bring
    // together bytes it had separated.
    return utf8::replace_invalid(kept);
}

// A non-empty host counts even if has_host is not set; the flag is needed for a host that is
// present but empty.
bool host_present(const Url& url) { return url.has_host || !url.host.empty(); }

Url to_url(Record&& record) {
    Url url;
    url.scheme = std::move(record.scheme);
    url.username = std::move(record.username);
    url.password = std::move(record.password);
    url.has_host = record.host.has_value();
    url.host = record.host.value_or("");
    url.port = record.port;
    if (record.opaque_path) {
        url.path = std::move(record.opaque);
    } else {
        // Each segment brings its slash: no segments give "", one empty segment gives "/", and "a"
        // followed by an empty one gives "/a/".
        for (const auto& segment : record.path) url.path += "/" + segment;
    }
    url.query = std::move(record.query);
    url.fragment = std::move(record.fragment);
    // Must come after the other fields are filled in, since it is built from them.
    url.text = url.serialize();
    return url;
}

// The reverse of to_url, needed because the parser works on a base in segments. The text field is
// not read: the separate fields decide.
Record to_record(const Url& url) {
    Record record;
    record.scheme = url.scheme;
    record.username = url.username;
    record.password = url.password;
    if (host_present(url)) record.host = url.host;
    record.port = url.port;
    if (url.has_opaque_path()) {
        record.opaque_path = true;
        record.opaque = url.path;
    } else {
        // Starts behind the leading slash. "/a/" gives "a" and an empty segment, "/" gives one
        // empty segment, and an empty path gives none, so to_url restores the same path.
        for (std::size_t start = 1; start <= url.path.size();) {
            std::size_t slash = url.path.find('/', start);
            if (slash == std::string::npos) slash = url.path.size();
            record.path.push_back(url.path.substr(start, slash - start));
            start = slash + 1;
        }
    }
    record.query = url.query;
    record.fragment = url.fragment;
    return record;
}

Result<Url> parse_with_base(std::string_view input, const Record* base) {
    // The cleaned input is moved into a temporary Parser, and the Record it returns owns its
    // strings, so nothing refers to the input afterwards.
    auto record = Parser(prepare(input), base).run();
    if (!record) return error(record.error());
    return to_url(std::move(*record));
}

}  // namespace

bool Url::is_special() const { return is_special_scheme(scheme); }

// Derived from the other fields, not stored. The parser does not produce an opaque path that
// starts with "/", because a slash after the scheme leads to the segmented states.
bool Url::has_opaque_path() const { return !host_present(*this) && !path.starts_with('/'); }

std::string Url::origin() const {
    if (scheme == "blob") {
        auto inner = parse(path);
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
        return "null";
    }
    if (scheme == "file" || host.empty()) return "null";
    std::string text = scheme + "://" + host;
    if (port) text += ":" + std::to_string(*port);
    return text;
}

// Writes the fields without encoding them; the parser has already done that. Fields set by hand
// must be encoded beforehand.
std::string Url::serialize() const {
    std::string out = scheme + ":";
    if (host_present(*this)) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += host;
        if (port) out += ":" + std::to_string(*port);
    } else if (path.starts_with("//")) {
        // Without the "/." a path starting with "//" would read back as a host.
        out += "/.";
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

Result<Url> Url::parse(std::string_view input) { return parse_with_base(input, nullptr); }

// An absolute reference mostly ignores the base. The Record made from the base lives on this stack
// frame, which is long enough, as the parser is done with it before the return.
Result<Url> Url::resolve(const Url& base, std::string_view reference) {
    if (base.scheme.empty()) return error("the base is not an absolute URL");
    Record record = to_record(base);
    return parse_with_base(reference, &record);
}

// Used by the Port state to drop a redundant port. "file" and schemes not listed have no default,
// so their ports are not dropped.
std::optional<int> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

}  // namespace veld
