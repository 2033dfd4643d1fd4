#include <cstdio>
#include <string_view>

#include "program/startup.hpp"
#include "veld/log.hpp"

int main() {
    // The shell's lines appear under the program's name, like the program's own.
    veld::set_log_sink([](std::string_view line) {
        std::fprintf(stderr, "[Tarn] %.*s\n", static_cast<int>(line.size()), line.data());
    });
    return tarn::run_application();
}
