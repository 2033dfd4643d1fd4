#pragma once
// The token a desktop hands over with the user's action (a click on a notification or on the tray
// icon). Compositors that ask for one (Wayland's activation protocol) let a window take the focus
// only with it; on X11 it is the startup-notification id. It is current while the action's handler
// runs, and a window that handler brings forward presents itself with it. User-interface thread.
#include <string>

namespace veld::gtk {

class ActivationTokenScope {
public:
    explicit ActivationTokenScope(std::string token);
    ~ActivationTokenScope();
    ActivationTokenScope(const ActivationTokenScope&) = delete;
    ActivationTokenScope& operator=(const ActivationTokenScope&) = delete;

private:
    std::string previous_;
};

// The token of the action being handled; empty when there is none.
const std::string& current_activation_token();

}  // namespace veld::gtk
