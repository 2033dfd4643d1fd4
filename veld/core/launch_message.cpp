/*
 * Packs a launch's arguments, working folder and activation token into one line of JSON and reads
 * such text back, refusing it when the arguments are malformed.
 */
#include "detail/launch_message.hpp"

#include "veld/app.hpp"

namespace veld::detail {

std::string encode_launch_message(const LaunchMessage& launch) {
    Json message{{"args", launch.args}, {"cwd", launch.cwd}, {"token", launch.activation_token}};
    // Invalid UTF-8 is replaced, as dump would otherwise throw on it.
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<LaunchMessage> read_launch_message(std::string_view text) {
    // Malformed text gives a discarded value instead of an exception, and that is no object.
    Json message = Json::parse(text, nullptr, false);
    if (!message.is_object()) return std::nullopt;
    auto args = message.find("args");
    if (args == message.end() || !args->is_array() || args->size() > kMaxLaunchArguments) return std::nullopt;
    LaunchMessage launch;
    for (const auto& arg : *args) {
        if (!arg.is_string()) return std::nullopt;
        launch.args.push_back(arg.get<std::string>());
    }
    // Optional: a missing or mistyped value keeps its default.
    if (auto it = message.find("cwd"); it != message.end() && it->is_string()) launch.cwd = it->get<std::string>();
    if (auto it = message.find("token"); it != message.end() && it->is_string()) {
        launch.activation_token = it->get<std::string>();
    }
    return launch;
}

}  // namespace veld::detail
