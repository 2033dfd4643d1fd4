/*
 * Looks a command name up in a fixed table and runs the matching dispatcher on the calling thread.
 */
#include "commands/commands.hpp"

#include <string_view>

#include "commands/dispatch.hpp"

namespace tarn {
namespace {

struct Command {
    std::string_view name;
    void (*dispatch)(veld::Invoke&);
};

// A command can be reached only through its row here, and the name must match exactly, case
// included.
constexpr Command kCommands[] = {
    {"download_file", dispatch_download_file},
    {"send_notification", dispatch_send_notification},
    {"close_notification", dispatch_close_notification},
    {"increment_dock_badge", dispatch_increment_dock_badge},
    {"set_dock_badge", dispatch_set_dock_badge},
    {"set_dock_badge_label", dispatch_set_dock_badge_label},
    {"clear_dock_badge", dispatch_clear_dock_badge},
    {"update_theme_mode", dispatch_update_theme_mode},
    {"set_zoom", dispatch_set_zoom},
    {"webview_navigate", dispatch_webview_navigate},
    {"set_title_bar_color", dispatch_set_title_bar_color},
};

}  // namespace

// True says that a dispatcher ran, not that the command succeeded; on false the call is left
// untouched.
bool dispatch_command(veld::Invoke& call) {
    for (const auto& command : kCommands) {
        if (command.name == call.command) {
            command.dispatch(call);
            return true;
        }
    }
    return false;
}

}  // namespace tarn
