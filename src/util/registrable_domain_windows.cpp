// Windows has no copy of the Public Suffix List to ask: no registrable domain is known, so only the
// configured host itself counts as the site (the narrow answer, never a wider one).
#include "util/registrable_domain.hpp"

namespace tarn {

std::optional<std::string> registrable_domain(std::string_view) { return std::nullopt; }

}  // namespace tarn
