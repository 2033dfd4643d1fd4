#pragma once
// A later launch as it travels to the running instance over the instance socket: its arguments, its
// working folder and the desktop's activation token, as one JSON object. The reader trusts nothing:
// any process of the user can write to the socket.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veld::detail {

// A launch is a few arguments and a folder: anything longer is not one.
inline constexpr std::size_t kMaxLaunchMessage = 64 * 1024;
inline constexpr std::size_t kMaxLaunchArguments = 1024;

struct LaunchMessage {
    std::vector<std::string> args;
    std::string cwd;
    std::string activation_token;

    bool operator==(const LaunchMessage&) const = default;
};

// Arguments, folders and tokens need not be UTF-8 (a file name in another encoding): what is not
// travels with U+FFFD in place of the bytes that are not text, rather than stopping the launch.
std::string encode_launch_message(const LaunchMessage& launch);

// Anything but an object with an array of at most kMaxLaunchArguments strings under "args" is not
// a launch; "cwd" and "token" are optional strings.
std::optional<LaunchMessage> read_launch_message(std::string_view text);

}  // namespace veld::detail
