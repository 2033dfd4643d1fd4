#include "util/registrable_domain.hpp"

#include <algorithm>
#include <cctype>

namespace tarn {
namespace {

// Dotted numbers (an IPv4 address, which the list would cut like a name) or a bracketed IPv6 one.
bool is_address_literal(std::string_view host) {
    if (!host.empty() && host.front() == '[') return true;
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

std::optional<std::string> registrable_domain(std::string_view host) {
    std::string name(host);
    while (!name.empty() && name.back() == '.') name.pop_back();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name.empty() || is_address_literal(name)) return std::nullopt;
    return registrable_domain_by_list(name);
}

}  // namespace tarn
