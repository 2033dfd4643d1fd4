#pragma once
// Permission sets ("capabilities"): which pages of which web views may call which commands.
#include <string>
#include <string_view>
#include <vector>

#include "veld/result.hpp"

namespace veld {

struct Capability {
    std::string identifier;
    std::string description;
    std::vector<std::string> webviews;     // label patterns; "*" matches any run of characters
    std::vector<std::string> permissions;  // identifiers, in file order
    bool local = true;                     // applies to pages the shell serves itself
    std::vector<std::string> remote_urls;  // URL patterns of remote pages it applies to
};

// Reads a permission set file (JSON). Unknown keys are skipped.
Result<Capability> parse_capability(std::string_view text);

}  // namespace veld
