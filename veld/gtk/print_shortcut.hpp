#pragma once
// Ctrl+P prints the page, as in a browser: the system print dialog for the whole page.
#include <webkit2/webkit2.h>

#include "glib/handles.hpp"

namespace veld::gtk {

// The shortcut acts only on a key press the page left alone: the engine hands a press back to the
// widget only when the page did not cancel it (nor an editor take it).
glib::SignalConnection connect_print_shortcut(WebKitWebView* view);

}  // namespace veld::gtk
