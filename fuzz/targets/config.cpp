// The packaged configuration: a packager's file, read strictly.
#include "util/config.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto config = tarn::read_tarn_config(std::string_view(reinterpret_cast<const char*>(data), size));
    if (config) {
        // A configuration that reads has a first window whenever it has windows.
        if (!config->windows.empty() && !tarn::first_window_config(*config)) __builtin_trap();
    } else if (config.error().empty()) {
        __builtin_trap();  // a refusal always says why
    }
    return 0;
}
