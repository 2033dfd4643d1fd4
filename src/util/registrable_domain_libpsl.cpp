// The list through libpsl: the system's copy when there is one (Debian's publicsuffix package,
// updated with the system), the library's built-in one otherwise.
#include <libpsl.h>

#include "util/registrable_domain.hpp"

namespace tarn {
namespace {

// Loaded once and kept for the process, as the library intends.
const psl_ctx_t* suffix_list() {
    static const psl_ctx_t* list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

}  // namespace

std::optional<std::string> registrable_domain_by_list(const std::string& name) {
    const psl_ctx_t* list = suffix_list();
    const char* domain = list ? psl_registrable_domain(list, name.c_str()) : nullptr;
    if (!domain) return std::nullopt;
    return std::string(domain);
}

}  // namespace tarn
