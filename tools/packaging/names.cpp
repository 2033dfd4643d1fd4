/*
 * Checks names from an identity before they become file names or package fields, and makes text
 * fit to print. Each check returns an unchanged copy or an error that says which rule failed; the
 * Debian package name is the exception, as it is converted. Refused names are quoted in the
 * messages through the same escaping that is offered to callers, so a bad name cannot send control
 * characters to the terminal.
 */
#include "packaging/names.hpp"

#include <cstdint>

namespace tarn::packaging {
namespace {

// Spelled out because std::isalnum depends on the locale and is undefined for negative char
// values.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Where char is signed, bytes from 0x80 up are negative and would pass as below 0x20 without the
// cast.
bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

std::string quoted(std::string_view text) { return "\"" + printable(text) + "\""; }

// The length of the UTF-8 sequence at the start of `text` for a character that is not a control
// character (C1 controls, U+0080 to U+009F, included); 0 when there is none.
std::size_t printable_sequence(std::string_view text) {
    // Reads without a bounds check: the text must not be empty, and later bytes are read only once
    // the length is known to fit.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return lead >= 0x20 && lead != 0x7f ? 1 : 0;
    // Bytes 0x80 to 0xbf only continue a sequence, and 0xc0 and 0xc1 could only start overlong
    // ones, so neither counts as a lead.
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
    if (length == 0 || lead > 0xf4 || text.size() < length) return 0;
    // The shift leaves the lead's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for four.
    // The bytes c3 a9 give 0x03, then (0x03 << 6) | 0x29 = 0xe9.
    std::uint32_t code = lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3f);
    }
    // Indexed by length, the smallest code that needs that many bytes. The sequence e0 80 80
    // decodes to 0, below 0x800, and is refused as overlong; surrogates are refused as well.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return code <= 0x9f ? 0 : length;
}

}  // namespace

// Escapes one byte at a time and then tries again, so valid text after a bad byte survives. The C1
// control c2 85 comes out as "\xc2\x85". Backslashes are not escaped, so the result cannot be
// turned back reliably.
std::string printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    while (!text.empty()) {
        if (const std::size_t length = printable_sequence(text)) {
            out += text.substr(0, length);
            text.remove_prefix(length);
            continue;
        }
        const auto byte = static_cast<unsigned char>(text.front());
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xf];
        text.remove_prefix(1);
    }
    return out;
}

// The empty check must come before front() is used. A leading '_' is allowed here, though it rules
// out a Debian package name later.
veld::Result<std::string> checked_identifier(std::string_view identifier) {
    const std::string why = "identifier " + quoted(identifier) + " ";
    if (identifier.empty()) return veld::error("the identity has no identifier");
    if (identifier.size() > 200) return veld::error(why + "is longer than 200 characters");
    for (char c : identifier) {
        if (!is_ascii_alnum(c) && c != '.' && c != '-' && c != '_') {
            return veld::error(why + "may only hold letters, digits, '.', '-' and '_'");
        }
    }
    if (identifier.front() == '.' || identifier.front() == '-') {
        return veld::error(why + "may not start with '.' or '-'");
    }
    if (identifier.find("..") != std::string_view::npos) return veld::error(why + "may not hold \"..\"");
    return std::string(identifier);
}

// Looser than the identifier: spaces and bytes outside ASCII pass. Refusing a leading '.' also
// covers "." and "..".
veld::Result<std::string> checked_file_name(std::string_view name) {
    const std::string why = "mainBinaryName " + quoted(name) + " ";
    if (name.empty()) return veld::error("mainBinaryName is empty");
    if (name.size() > 200) return veld::error(why + "is longer than 200 characters");
    for (char c : name) {
        if (c == '/' || is_control(c)) return veld::error(why + "must be a plain file name");
        // The desktop looks the program up by the Exec word as it stands, where '%' is doubled.
        if (c == '%') return veld::error(why + "may not hold '%'");
    }
    if (name.front() == '.' || name.front() == '-') return veld::error(why + "may not start with '.' or '-'");
    return std::string(name);
}

veld::Result<std::string> checked_display_name(std::string_view name) {
    if (name.empty()) return veld::error("productName is empty");
    for (char c : name) {
        if (is_control(c)) return veld::error("productName " + quoted(name) + " holds a control character");
    }
    return std::string(name);
}

// "My_App" becomes "my-app". The mapping is not unique: "my-app" gives the same package name.
veld::Result<std::string> debian_package_name(std::string_view identifier) {
    auto checked = checked_identifier(identifier);
    if (!checked) return checked;
    std::string name;
    for (char c : *checked) {
        if (c >= 'A' && c <= 'Z') {
            name += static_cast<char>(c - 'A' + 'a');
        } else if (c == '_') {
            name += '-';
        } else {
            name += c;
        }
    }
    if (name.size() < 2) return veld::error("identifier " + quoted(identifier) + " is too short for a package name");
    // Reached by an identifier such as "_app", which is valid but turns into "-app".
    if (!is_ascii_alnum(name.front())) {
        return veld::error("identifier " + quoted(identifier) + " must start with a letter or digit to name a package");
    }
    return name;
}

// A ':' is not in the allowed set, so an epoch cannot slip in. "1.2-3" passes, with 3 as the
// revision.
veld::Result<std::string> debian_version(std::string_view version) {
    const std::string why = "version " + quoted(version) + " ";
    if (version.empty()) return veld::error("the identity has no version");
    if (version.front() < '0' || version.front() > '9') return veld::error(why + "must start with a digit");
    for (char c : version) {
        if (!is_ascii_alnum(c) && c != '.' && c != '+' && c != '~' && c != '-') {
            return veld::error(why + "may only hold letters, digits, '.', '+', '~' and '-'");
        }
    }
    // What follows the last '-' is read as the package's revision, which may not be empty.
    if (version.back() == '-') return veld::error(why + "may not end with '-'");
    return std::string(version);
}

}  // namespace tarn::packaging
