#pragma once
// The application badge: the small count the desktop shows on the application's launcher or window
// button.
#include <cstdint>
#include <optional>

#include "veld/app.hpp"

namespace veld {

// Shows `count` on the badge of `window`'s application, or removes the badge when there is none.
// Desktops without a badge accept it and show nothing. Safe from any thread.
Result<void> set_badge_count(const Window& window, std::optional<std::int64_t> count);

}  // namespace veld
