#pragma once
// The permission check the shell makes before any page message reaches a command: which sets apply
// to the calling web view (by label) and to the page (by the URL and origin the engine reports for
// the frame that sent the message), and whether one of them grants the command.
#include <string>
#include <string_view>
#include <vector>

#include "veld/capability.hpp"

namespace veld::detail {

struct AccessRequest {
    std::string_view label;    // the web view's label, as the shell knows it
    std::string_view url;      // the sending frame's URL, as the engine knows it
    std::string_view origin;   // the sending frame's origin, as the engine knows it ("null" when opaque)
    std::string_view command;  // as the page named it
};

// "set_zoom" -> "allow-set-zoom"; "plugin:shell|open" -> "shell:allow-open";
// "plugin:window|start_dragging" -> "core:window:allow-start-dragging". Empty when the name cannot
// carry a permission.
std::string permission_for_command(std::string_view command, bool allow = true);

// Label patterns: "*" stands for any run of characters.
bool label_matches(std::string_view pattern, std::string_view label);

// `local_origin` is the origin of the pages the shell serves itself, e.g. "veld://localhost".
bool command_allowed(const std::vector<Capability>& capabilities, const AccessRequest& request,
                     std::string_view local_origin);

std::string not_allowed_text(std::string_view command);

}  // namespace veld::detail
