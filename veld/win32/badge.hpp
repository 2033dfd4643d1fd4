#pragma once
// The badge on the taskbar: the count drawn into the overlay icon on the window's button, and the
// button's flashing while a count is up and the user is elsewhere.
#include <windows.h>
// clang-format off
#include <shobjidl.h>  // after windows.h: it needs its types
// clang-format on

#include <cstdint>
#include <functional>
#include <string>

#include "com.hpp"
#include "shell_integration.hpp"

namespace veld::win32 {

// The count as the overlay shows it: at most two digits, "99+" above.
std::wstring badge_text(std::int64_t count);
// A round mark with the text, `size` pixels square.
Icon badge_icon(const std::wstring& text, int size);

// Where the overlay goes: the taskbar's own list, unless a test put another in its place.
using TaskbarListSource = std::function<Ref<ITaskbarList3>()>;
void set_taskbar_list_source(TaskbarListSource source);

// The message the taskbar sends a window once its button exists (again): the overlay is set anew.
UINT taskbar_button_created_message();
void badge_button_created(HWND window);

}  // namespace veld::win32
