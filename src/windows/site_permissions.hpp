#pragma once
// Sites' permission requests (camera, microphone, location, ...): a remembered answer decides at
// once; otherwise the window asks the user, and the answer is kept per origin and kind in the
// application's data folder, or only for the run with `incognito`.
#include <functional>

#include "veld/app.hpp"

namespace tarn {

std::function<void(const veld::PermissionRequest&)> make_permission_hook(const veld::App& app, bool incognito);

// The engine's fake capture devices, for tests only: set by the test environment variable.
bool mock_capture_devices_requested();

}  // namespace tarn
