// Shortcut texts from the configuration, such as "CommandOrControl+Shift+K".
#include "veld/accelerator.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto accelerator = veld::parse_accelerator(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!accelerator && accelerator.error().empty()) __builtin_trap();
    return 0;
}
