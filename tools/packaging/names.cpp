#include "packaging/names.hpp"

namespace tarn::packaging {
namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (is_control(c)) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[static_cast<unsigned char>(c) >> 4];
            out += kHex[static_cast<unsigned char>(c) & 0xf];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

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

veld::Result<std::string> checked_file_name(std::string_view name) {
    const std::string why = "mainBinaryName " + quoted(name) + " ";
    if (name.empty()) return veld::error("mainBinaryName is empty");
    if (name.size() > 200) return veld::error(why + "is longer than 200 characters");
    for (char c : name) {
        if (c == '/' || is_control(c)) return veld::error(why + "must be a plain file name");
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
    if (!is_ascii_alnum(name.front())) {
        return veld::error("identifier " + quoted(identifier) + " must start with a letter or digit to name a package");
    }
    return name;
}

veld::Result<std::string> debian_version(std::string_view version) {
    const std::string why = "version " + quoted(version) + " ";
    if (version.empty()) return veld::error("the identity has no version");
    if (version.front() < '0' || version.front() > '9') return veld::error(why + "must start with a digit");
    for (char c : version) {
        if (!is_ascii_alnum(c) && c != '.' && c != '+' && c != '~' && c != '-') {
            return veld::error(why + "may only hold letters, digits, '.', '+', '~' and '-'");
        }
    }
    return std::string(version);
}

}  // namespace tarn::packaging
