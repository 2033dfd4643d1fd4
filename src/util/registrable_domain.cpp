// The registrable domain through libpsl, with the system's copy of the list when there is one
// (Debian's publicsuffix package, updated with the system) and the library's built-in one otherwise.
#include "util/registrable_domain.hpp"

#include <libpsl.h>

#include <algorithm>
#include <cctype>

namespace tarn {
namespace {

// The list is loaded once and kept for the process, as the library intends.
const psl_ctx_t* suffix_list() {
    static const psl_ctx_t* list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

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
    const psl_ctx_t* list = suffix_list();
    if (!list) return std::nullopt;
    const char* domain = psl_registrable_domain(list, name.c_str());
    if (!domain) return std::nullopt;
    return std::string(domain);
}

}  // namespace tarn
