#pragma once
#include <webkit2/webkit2.h>

namespace veld::gtk {

// Camera, microphone and screen capture for the page, behind the window's permission prompts, and
// peer-to-peer calls where the engine was built with them. `mock_devices`: the engine's fake
// devices stand in for the real ones (tests).
void enable_media_capture(WebKitSettings* settings, bool mock_devices);

}  // namespace veld::gtk
