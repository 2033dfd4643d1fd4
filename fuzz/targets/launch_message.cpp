// What arrives on the instance socket: any process of the user can write anything there.
#include "detail/launch_message.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veld::detail;
    auto launch = read_launch_message(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!launch) return 0;
    if (launch->args.size() > kMaxLaunchArguments) __builtin_trap();
    // Whatever was read must survive the way back: sent again, it reads the same.
    if (read_launch_message(encode_launch_message(*launch)) != launch) __builtin_trap();
    return 0;
}
