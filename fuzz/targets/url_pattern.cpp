// Address patterns from the configuration and permission files, matched against page addresses.
// Input: the pattern, a newline, the address.
#include "veld/url_pattern.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "veld/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto split = text.find('\n');
    std::string_view pattern_text = text.substr(0, split);
    std::string_view address = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
    auto pattern = veld::UrlPattern::parse(pattern_text);
    if (!pattern) return 0;
    bool by_text = pattern->matches(address);
    if (auto url = veld::Url::parse(address)) {
        // The text and its parsed address are the same address to a pattern.
        if (pattern->matches(*url) != by_text) __builtin_trap();
    }
    return 0;
}
