#pragma once
// The shell's side of the page bridge: the web process extension that installs `window.__VELD__`
// travels inside the program and is handed to every web context; messages from it are checked
// against the permission sets and routed to the command they name.
#include <webkit2/webkit2.h>

#include <span>

#include "glib/handles.hpp"

namespace veld::gtk {

class GtkWindowImpl;

// Gives the context's web processes the bridge extension. Call before the context's first view.
void enable_page_bridge(WebKitWebContext* context);

// Handles the bridge calls of one window's web view; the connection ends with the window.
glib::SignalConnection connect_page_bridge(WebKitWebView* view, GtkWindowImpl* window);

// The extension module's bytes, embedded at build time.
std::span<const unsigned char> embedded_web_extension();

}  // namespace veld::gtk
