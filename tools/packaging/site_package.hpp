#pragma once
// The texts a site is packaged with when they are not written by hand: the identity with the
// site's names in it, each name given or derived and checked.
#include <optional>
#include <string>
#include <string_view>

#include "util/url.hpp"
#include "veld/result.hpp"

namespace tarn::packaging {

struct Names {
    std::optional<std::string> product_name;
    std::optional<std::string> identifier;
    std::optional<std::string> program_name;  // mainBinaryName
};

// The given names, the missing ones derived: the product name from the site's (else the host),
// the identifier from the address's host, the program name from the product name. A derived
// name that cannot be used is refused with a hint at the flag that gives it.
veld::Result<Names> complete_names(const Names& given, const std::optional<std::string>& site_name, const Url& address);

// `identity_text` (a JSON object) with the names that are set written into it.
veld::Result<std::string> identity_with_names(std::string_view identity_text, const Names& names);

}  // namespace tarn::packaging
