// Page calls as they arrive from the web process: the page chose the command and its arguments.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "detail/bridge_wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto request = veld::bridge::decode_request(text);
    if (request) {
        // What was read travels again as it was read.
        auto again = veld::bridge::decode_request(
            veld::bridge::encode_request(request->command, request->args.dump(), request->url, request->origin));
        if (!again || again->command != request->command || again->args != request->args ||
            again->url != request->url || again->origin != request->origin) {
            __builtin_trap();
        }
    } else if (request.error().empty()) {
        __builtin_trap();
    }
    return 0;
}
