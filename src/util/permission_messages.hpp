#pragma once
// The words of the permission prompt, in English or Chinese.
#include <string>
#include <string_view>

#include "veld/permission.hpp"

namespace tarn {

// "<host> wants to use your camera and microphone" and its kin.
std::string permission_question(veld::PermissionKind kind, std::string_view host, bool chinese);

// The button texts, with the keyboard access key marked by an underscore.
std::string_view allow_label(bool chinese);
std::string_view deny_label(bool chinese);

// The host[:port] shown for an origin; the text itself when it is no URL (a bare domain).
std::string host_for_prompt(std::string_view origin);

}  // namespace tarn
