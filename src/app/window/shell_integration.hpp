#pragma once
// The desktop's touches on every window: the application icon each time a window is shown, and
// the password-saving setting of each web view.
#include "veld/app.hpp"

namespace tarn {

// Re-applies the default window icon, then the program's own icon (decoded once per process).
void apply_taskbar_icon(const veld::Window& window);

void configure_password_autosave(const veld::Window& window, bool enabled);

}  // namespace tarn
