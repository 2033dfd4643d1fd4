/*
 * Sends the shell's log lines to stderr; the explicit length is needed because a string_view may
 * lack a terminator.
 */
#include <cstdio>
#include <string_view>

#include "launcher/engine.hpp"
#include "veld/log.hpp"

namespace tarn {

void route_shell_lines() {
    veld::set_log_sink([](std::string_view line) {
        std::fprintf(stderr, "[Tarn] %.*s\n", static_cast<int>(line.size()), line.data());
    });
}

}  // namespace tarn
