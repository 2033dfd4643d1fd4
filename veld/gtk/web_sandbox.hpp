#pragma once
// The engine's sandbox for the web processes that run the site's code (bubblewrap, with a filtered
// D-Bus proxy). The engine cannot tell beforehand whether it will start: where it cannot (no
// bubblewrap, user namespaces refused by the system or a container) the whole program aborts at
// the first web process. So the sandbox is tried here first, once, before any web process starts.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace veld::gtk {

// Nothing when the sandbox starts on this system; otherwise why it cannot.
std::optional<std::string> web_sandbox_unavailable();

// Gives the sandbox what the engine does not find by itself: a Wayland display named by its full
// path rather than by a name in the runtime folder, where the engine looks for it.
void add_display_to_sandbox(WebKitWebContext* context);

}  // namespace veld::gtk
