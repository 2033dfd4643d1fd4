#pragma once
// The language the user runs the desktop in.
#include <string>

namespace veld {

// The user's first interface locale as the platform names it ("zh_TW.UTF-8", "fr_FR", "C"); empty
// when the platform names none. Any thread.
std::string user_interface_locale();

}  // namespace veld
