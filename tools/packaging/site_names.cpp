/*
 * Turns text that comes from a site into names a package can carry. Each function walks its input
 * once, byte by byte, and builds a new string instead of editing the old one. The identifier and
 * the program name then go through the same checks as names given by hand, so a result can still
 * be refused.
 */
#include "packaging/site_names.hpp"

#include <optional>
#include <vector>

#include "packaging/names.hpp"

namespace tarn::packaging {
namespace {

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

veld::Result<std::string> identifier_for_host(std::string_view host, std::string_view fallback) {
    // "[::1]" becomes "::1"; its empty groups are dropped below and the result is "_1.app" with
    // the default fallback.
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    std::vector<std::string> parts;
    std::string part;
    const auto finish = [&] {
        // Empty parts are skipped, so the trailing dot of "example.com." adds nothing.
        if (part.empty()) return;
        if (part[0] >= '0' && part[0] <= '9') part.insert(part.begin(), '_');
        parts.push_back(std::move(part));
        part.clear();
    };
    for (char c : host) {
        c = lower(c);
        // An IPv6 address has no dots: its groups become the parts.
        if (c == '.' || c == ':') {
            finish();
        } else {
            part += is_lower_alnum(c) || c == '-' ? c : '_';
        }
    }
    finish();
    if (parts.empty()) return veld::error("the address has no host to name the app by; give --identifier");
    std::string identifier;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!identifier.empty()) identifier += '.';
        identifier += *it;
    }
    if (parts.size() == 1) identifier += "." + std::string(fallback);
    return checked_identifier(identifier);
}

veld::Result<std::string> program_name_for(std::string_view product_name, std::string_view fallback) {
    constexpr std::size_t kMaxLength = 40;
    std::string name;
    bool gap = false;
    for (char c : product_name) {
        c = lower(c);
        if (is_lower_alnum(c)) {
            // The dash waits for the next letter or digit, so "Foo & Bar!" gives "foo-bar" with
            // none at either end.
            if (gap && !name.empty()) name += '-';
            gap = false;
            name += c;
        } else {
            gap = true;
        }
        if (name.size() >= kMaxLength) break;
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    if (name.empty()) name = fallback;
    return checked_file_name(name);
}

std::optional<std::string> product_name_from_site(std::string_view text) {
    std::string name;
    bool blank = false;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) {
            // A leading blank is forgotten here, and a trailing one is not written because no
            // character follows it.
            blank = !name.empty();
            continue;
        }
        if (blank) name += ' ';
        blank = false;
        name += c;
    }
    // Invalid UTF-8 or C1 controls: not a name a desktop can show.
    if (name.empty() || printable(name) != name) return std::nullopt;
    if (name.size() > kMaxProductName) {
        // If a three-byte character starts at byte 98, byte 100 is its last, so the cut moves back
        // to 98 and drops the character whole.
        std::size_t cut = kMaxProductName;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;
        name.resize(cut);
        while (!name.empty() && name.back() == ' ') name.pop_back();
    }
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace tarn::packaging
