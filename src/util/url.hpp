#pragma once
// Absolute URLs, parsed and serialised the way browsers do: the shell's URL type under the
// program's name, so that what the program derives from configured addresses and what the shell
// matches page addresses against come from one parser.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "veld/url.hpp"

namespace tarn {

using Url = veld::Url;

std::expected<Url, std::string> parse_url(std::string_view text);

// Resolves `reference` against the absolute `base`.
std::expected<Url, std::string> resolve_url(const Url& base, std::string_view reference);

std::optional<int> default_port(std::string_view scheme);

}  // namespace tarn
