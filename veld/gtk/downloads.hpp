#pragma once
#include <webkit2/webkit2.h>

namespace veld::gtk {

// Sends every download the engine starts in this context to the handler of the web view it
// started in (WebView::set_download_handler); views without one keep the engine's own behaviour.
void connect_download_hook(WebKitWebContext* context);

}  // namespace veld::gtk
