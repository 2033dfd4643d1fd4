#pragma once
// The application icon of every window, applied each time a window is shown.
#include "veld/app.hpp"

namespace tarn {

// Re-applies the default window icon, then the program's own icon (decoded once per process).
void apply_taskbar_icon(const veld::Window& window);

}  // namespace tarn
