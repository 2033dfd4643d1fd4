#pragma once
// Key names of the global shortcuts: the X keysym name of an accelerator's key (X11's key grab, and
// the portal's trigger syntax, which takes the same names).
#include <string>

#include "veld/accelerator.hpp"

namespace veld::gtk {

// "KeyA" -> "a", "Digit1" -> "1", "Enter" -> "Return"; empty for a key without a name here.
std::string keysym_name_for(const std::string& code);

// The shortcut in the portal's trigger syntax ("CTRL+SHIFT+k", "LOGO+F9"): modifiers in a fixed
// order, then the key's keysym name.
Result<std::string> portal_trigger(const Accelerator& accelerator);

}  // namespace veld::gtk
