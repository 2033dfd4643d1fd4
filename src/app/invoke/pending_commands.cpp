// Commands whose work lands with later changes answer that they are not available yet. Each
// dispatcher moves to its own file when its command is built; this file then goes.
#include "app/invoke/dispatchers.hpp"

namespace tarn {
namespace {
void not_available(veld::Invoke& call) { call.responder.reject(call.command + " is not available in this build"); }
}  // namespace

void dispatch_update_theme_mode(veld::Invoke& call) { not_available(call); }
void dispatch_set_zoom(veld::Invoke& call) { not_available(call); }
void dispatch_webview_navigate(veld::Invoke& call) { not_available(call); }
void dispatch_set_title_bar_color(veld::Invoke& call) { not_available(call); }

}  // namespace tarn
