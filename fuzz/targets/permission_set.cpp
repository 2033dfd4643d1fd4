// Permission set files: which commands which pages may call.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "veld/capability.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto capability = veld::parse_capability(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!capability && capability.error().empty()) __builtin_trap();
    return 0;
}
