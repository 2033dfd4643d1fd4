/*
 * Logs the exception now being handled and returns its text, empty if it is not a std::exception.
 * Call it only while handling one: a bare `throw` otherwise terminates the program.
 */
#include "detail/guard.hpp"

#include <exception>

#include "veld/log.hpp"

namespace veld::detail {

std::string report_failure(std::string_view what) noexcept {
    std::string reason;
    bool described = false;
    try {
        throw;
    } catch (const std::exception& failure) {
        reason = failure.what();
        described = true;
    } catch (...) {
    }
    std::string line(what);
    line += " failed";
    if (described) line += ": " + reason;
    log(line);
    return reason;
}

}  // namespace veld::detail
