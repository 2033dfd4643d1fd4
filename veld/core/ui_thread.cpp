/*
 * Logs the file, line and function it is given, then aborts the process, so it does not return.
 */
#include "detail/ui_thread.hpp"

#include <cstdlib>
#include <string>

#include "veld/log.hpp"

namespace veld::detail {

void ui_thread_violated(const char* file, int line, const char* function) noexcept {
    log(std::string(file) + ":" + std::to_string(line) + ": " + function +
        " must run on the user-interface thread, and does not");
    std::abort();
}

}  // namespace veld::detail
