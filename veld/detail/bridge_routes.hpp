#pragma once
// Where an admitted page call goes: the shell's own window commands ("plugin:window|..."), a service
// ("plugin:<service>|<command>"), or the program's command handler. Whatever nobody takes is
// answered with the unknown-command text, so every call gets its one answer.
#include <memory>
#include <vector>

#include "veld/app.hpp"

namespace veld::detail {

void route_call(const std::vector<std::shared_ptr<Service>>& services, const CommandHandler& program, Invoke& call);

std::string unknown_command_text(std::string_view command);

}  // namespace veld::detail
