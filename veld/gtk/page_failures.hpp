#pragma once
// What the window does when its page cannot be shown: the renderer ended, or a load failed for a
// network reason. The program decides what to show; this only reports it.
#include <webkit2/webkit2.h>

#include <vector>

#include "glib/handles.hpp"

namespace veld::gtk {

class GtkWindowImpl;

// Whether a failed load's error is the network's (no route, unresolved name, refused, timed out),
// as opposed to a cancelled load, a certificate error or a refusal by a policy.
bool is_network_error(const GError* error);

// Reports the window's renderer ends and network failures to its options' hooks; the connections
// end with the window.
std::vector<glib::SignalConnection> connect_page_failures(WebKitWebView* view, GtkWindowImpl* window);

}  // namespace veld::gtk
