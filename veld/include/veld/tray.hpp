#pragma once
// Tray icons with a menu, in the desktop's notification area.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veld/app.hpp"

namespace veld {

struct TrayMenuItem {
    std::string id;
    std::string label;
    bool enabled = true;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    Kind kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
};

struct TrayOptions {
    std::string id;  // empty: the service makes one
    std::optional<Image> icon;
    std::vector<TrayMenuItem> menu;
    std::function<void(const App&, const std::string& item_id)> on_menu_event;
    std::function<void(const App&, const TrayIconEvent&)> on_icon_event;
    // Told each time a panel starts or stops showing the icon (false at first when none does): with
    // no panel, a window hidden away could not be brought back from the tray.
    std::function<void(const App&, bool shown)> on_shown_change;
};

// Builds a tray icon; answers its id. User-interface thread.
Result<std::string> add_tray(const App& app, TrayOptions options);
// Removes the tray icon with this id; false when there was none.
bool remove_tray(const App& app, std::string_view id);

}  // namespace veld
