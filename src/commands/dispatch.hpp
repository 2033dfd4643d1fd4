#pragma once
// One dispatcher per host command: it decodes the arguments in their listed order, answers an
// invalid-args rejection on the first failure, and otherwise runs the command (inline or as a
// task) and answers through the call's responder.
#include "veld/app.hpp"

namespace tarn {

void dispatch_download_file(veld::Invoke& call);
void dispatch_send_notification(veld::Invoke& call);
void dispatch_close_notification(veld::Invoke& call);
void dispatch_increment_dock_badge(veld::Invoke& call);
void dispatch_set_dock_badge(veld::Invoke& call);
void dispatch_set_dock_badge_label(veld::Invoke& call);
void dispatch_clear_dock_badge(veld::Invoke& call);
void dispatch_update_theme_mode(veld::Invoke& call);
void dispatch_set_zoom(veld::Invoke& call);
void dispatch_webview_navigate(veld::Invoke& call);
void dispatch_set_title_bar_color(veld::Invoke& call);

}  // namespace tarn
