#pragma once
// The shell's own page scripts, embedded at build time (see cmake/veld_embed.cmake).
#include <string_view>

namespace veld::scripts {

// The file's text by its name ("bridge.js"); empty when there is no such script.
std::string_view find(std::string_view name);

}  // namespace veld::scripts
