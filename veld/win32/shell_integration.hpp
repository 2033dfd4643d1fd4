#pragma once
// The Windows desktop's view of the application: the application id that groups its windows on
// the taskbar (and that its notifications carry), and the taskbar icon taken from the ICO the
// program carries. The Windows backend calls these; they need no engine.
#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "veld/image.hpp"
#include "veld/result.hpp"

namespace veld::win32 {

// The process's explicit application id (the identity's `identifier`). Before the first window.
Result<void> set_application_id(std::string_view identifier);
// The id set for this process.
Result<std::string> application_id();

// An icon handle, destroyed when the last owner goes.
class Icon {
public:
    Icon() = default;
    explicit Icon(HICON icon) : icon_(icon) {}
    Icon(const Icon&) = delete;
    Icon& operator=(const Icon&) = delete;
    Icon(Icon&& other) noexcept : icon_(std::exchange(other.icon_, nullptr)) {}
    Icon& operator=(Icon&& other) noexcept;
    ~Icon();
    HICON get() const { return icon_; }
    explicit operator bool() const { return icon_ != nullptr; }
    // Hands the handle over to a caller that destroys it.
    HICON release() { return std::exchange(icon_, nullptr); }

private:
    HICON icon_ = nullptr;
};

// The entry of an ICO file that suits `size` pixels best (the smallest at least that large, else
// the largest), BMP or PNG, as an icon of that size.
Result<Icon> icon_from_ico(std::span<const std::uint8_t> ico, int size);

// A 32-bit icon with alpha from a picture, at its own size; empty when the picture is no picture.
Icon icon_from_image(const Image& image);
// The same scaled to `size` pixels (the notification area's and the overlay's small icons).
Icon icon_from_image(const Image& image, int size);
// The program's own icon resource at `size` pixels; empty when it carries none.
Icon program_icon(int size);

// A window that is never shown, for what the system tells the application (`parent`
// HWND_MESSAGE: a message-only one); its class is registered on first use, and `owner` is kept
// in its user data for the procedure. Null when it cannot be made.
HWND make_hidden_window(const wchar_t* class_name, WNDPROC procedure, HWND parent, DWORD extended_style, void* owner);

// The window's big icon, the one the taskbar and the window switcher show. User-interface thread.
void set_taskbar_icon(HWND window, const Icon& icon);

// Tells the user something that stops the program, in a message box: started from the Start menu,
// the program has no console to write to. Where no window can be shown (a session without a
// desktop), nothing is shown.
void tell_user(const std::string& title, const std::string& text);

}  // namespace veld::win32
