// Addresses: from pages, servers, the configuration and the last-address file.
#include "veld/url.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto url = veld::Url::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!url) return 0;
    // A serialised address reads back as itself, as browsers keep it.
    std::string text = url->serialize();
    auto again = veld::Url::parse(text);
    if (!again || again->serialize() != text || again->origin() != url->origin()) __builtin_trap();
    return 0;
}
