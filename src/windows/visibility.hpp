#pragma once
// Showing and hiding the application's windows as the user asks for it. A failed request on one
// window is dropped and the operation goes on with the next.
#include "veld/app.hpp"

namespace tarn {

void hide_all_windows(const veld::App& app);
// Shows every window with its icon, then focuses the main one (or the first).
void show_all_windows(const veld::App& app);
// Hides everything when some window is visible and not minimised, else shows everything.
void toggle_all_windows(const veld::App& app);
// Shows a window that is still hidden, with its icon, and focuses it.
void reveal_window(const veld::Window& window);

}  // namespace tarn
