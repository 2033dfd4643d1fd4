// The badge as the Windows taskbar shows it: an overlay icon with the count on the main window's
// button (ITaskbarList3::SetOverlayIcon), set again whenever the button is made anew, and the
// button flashing (FlashWindowEx) while a count is up and the window is not in front.
#include "badge.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "backend.hpp"
#include "veld/badge.hpp"

namespace veld::win32 {
namespace {

struct BadgeState {
    TaskbarListSource source;
    Ref<ITaskbarList3> taskbar;
    std::map<HWND, std::int64_t> shown;  // the count on each button that carries one
};

// Kept for the whole process, like the taskbar it talks to: never released after COM has gone.
BadgeState& badge_state() {
    static auto* state = new BadgeState;
    return *state;
}

Ref<ITaskbarList3> system_taskbar_list() {
    Ref<ITaskbarList3> taskbar;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(taskbar.put()))) ||
        !taskbar || FAILED(taskbar->HrInit())) {
        return {};
    }
    return taskbar;
}

ITaskbarList3* taskbar_list() {
    auto& state = badge_state();
    if (!state.taskbar) state.taskbar = state.source ? state.source() : system_taskbar_list();
    return state.taskbar.get();
}

Result<void> apply(HWND window, std::optional<std::int64_t> count) {
    ITaskbarList3* taskbar = taskbar_list();
    if (!taskbar) return error("the taskbar is unavailable");
    HRESULT set = S_OK;
    if (count) {
        std::wstring text = badge_text(*count);
        Icon icon = badge_icon(text, GetSystemMetrics(SM_CXSMICON));
        if (!icon) return error("the badge's icon cannot be drawn");
        // The taskbar keeps its own copy: the icon may go once the call is done.
        set = taskbar->SetOverlayIcon(window, icon.get(), text.c_str());
    } else {
        set = taskbar->SetOverlayIcon(window, nullptr, nullptr);
    }
    return checked(set, "the taskbar refused the badge");
}

// Draws attention while a count is up and the user is elsewhere; the flashing stops by itself
// when the window comes to the front.
void flash(HWND window, bool on) {
    FLASHWINFO info{sizeof info, window, static_cast<DWORD>(on ? FLASHW_TRAY | FLASHW_TIMERNOFG : FLASHW_STOP), 0, 0};
    if (on && GetForegroundWindow() == window) return;
    FlashWindowEx(&info);
}

}  // namespace

std::wstring badge_text(std::int64_t count) { return count > 99 ? L"99+" : std::to_wstring(count); }

Icon badge_icon(const std::wstring& text, int size) {
    if (size <= 0) return Icon();
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC canvas = CreateCompatibleDC(screen);
    HBITMAP text_layer = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!canvas || !text_layer) {
        if (canvas) DeleteDC(canvas);
        if (text_layer) DeleteObject(text_layer);
        return Icon();
    }
    // The text in white on black: its brightness is how much of each pixel it covers.
    HGDIOBJ old_bitmap = SelectObject(canvas, text_layer);
    RECT all{0, 0, size, size};
    FillRect(canvas, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    int height = text.size() > 2 ? size * 9 / 16 : size * 3 / 4;
    HFONT font = CreateFontW(-height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Segoe UI");
    HGDIOBJ old_font = SelectObject(canvas, font);
    SetBkMode(canvas, TRANSPARENT);
    SetTextColor(canvas, RGB(255, 255, 255));
    DrawTextW(canvas, text.c_str(), static_cast<int>(text.size()), &all, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    GdiFlush();
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(size) * size);
    const auto* drawn = static_cast<const std::uint8_t*>(bits);
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        coverage[i] = std::max({drawn[i * 4], drawn[i * 4 + 1], drawn[i * 4 + 2]});
    }
    SelectObject(canvas, old_font);
    SelectObject(canvas, old_bitmap);
    DeleteObject(font);
    DeleteObject(text_layer);
    DeleteDC(canvas);

    // A red disc, its edge smoothed over one pixel, and the text on it in white.
    Image picture{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
    const double radius = size / 2.0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double distance = std::hypot(x + 0.5 - radius, y + 0.5 - radius);
            double disc = std::clamp(radius - distance, 0.0, 1.0);
            double ink = coverage[static_cast<std::size_t>(y) * size + x] / 255.0;
            std::uint8_t* pixel = &picture.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            pixel[0] = static_cast<std::uint8_t>(std::lround(0xD9 + (255 - 0xD9) * ink));
            pixel[1] = static_cast<std::uint8_t>(std::lround(0x25 + (255 - 0x25) * ink));
            pixel[2] = static_cast<std::uint8_t>(std::lround(0x2B + (255 - 0x2B) * ink));
            pixel[3] = static_cast<std::uint8_t>(std::lround(255 * std::max(disc, ink)));
        }
    }
    return icon_from_image(picture);
}

void set_taskbar_list_source(TaskbarListSource source) {
    auto& state = badge_state();
    state.source = std::move(source);
    state.taskbar = Ref<ITaskbarList3>();
    state.shown.clear();
}

UINT taskbar_button_created_message() {
    static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

void badge_button_created(HWND window) {
    auto& state = badge_state();
    auto found = state.shown.find(window);
    if (found != state.shown.end()) (void)apply(window, found->second);
}

}  // namespace veld::win32

namespace veld {

Result<void> set_badge_count(const Window& window, std::optional<std::int64_t> count) {
    auto impl = std::static_pointer_cast<win32::Win32WindowImpl>(window.impl());
    auto app = impl->app();
    return detail::call_on_ui<void>(*app, [impl, count]() -> Result<void> {
        HWND hwnd = impl->hwnd();
        if (!hwnd) return error("the window is closed");
        auto& state = win32::badge_state();
        if (count) {
            state.shown[hwnd] = *count;
        } else {
            state.shown.erase(hwnd);
        }
        win32::flash(hwnd, count.has_value());
        return win32::apply(hwnd, count);
    });
}

}  // namespace veld
