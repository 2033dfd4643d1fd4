#pragma once
// A status toast inside a window's page, through the page's `window.tarnToast`.
#include <string_view>

#include "veld/app.hpp"

namespace tarn {

// Fire and forget; any thread.
void show_toast(const veld::Window& window, std::string_view message);

}  // namespace tarn
