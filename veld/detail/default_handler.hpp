#pragma once
// The system's default handler for an address the shell service has already checked; each
// backend has its own. Called on a worker thread.
#include <string>

#include "veld/result.hpp"

namespace veld::detail {

Result<void> open_with_default_handler(const std::string& address);

}  // namespace veld::detail
