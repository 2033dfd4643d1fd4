/*
 * Thin forwards to `veld`: each function passes its arguments and its result, errors included,
 * through unchanged.
 */
#include "util/url.hpp"

namespace tarn {

std::expected<Url, std::string> parse_url(std::string_view text) { return veld::Url::parse(text); }

std::expected<Url, std::string> resolve_url(const Url& base, std::string_view reference) {
    return veld::Url::resolve(base, reference);
}

std::optional<int> default_port(std::string_view scheme) { return veld::default_port(scheme); }

}  // namespace tarn
