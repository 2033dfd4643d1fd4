// Windows carries no copy of the list: the program carries the one it was built with.
#include "util/embedded.hpp"
#include "util/public_suffix_list.hpp"
#include "util/registrable_domain.hpp"

namespace tarn {

std::optional<std::string> registrable_domain_by_list(const std::string& name) {
    static const PublicSuffixList list(
        find_embedded(embedded_suffix_list(), "public_suffix_list.dat").value_or(std::string_view()));
    return list.registrable_domain(name);
}

}  // namespace tarn
