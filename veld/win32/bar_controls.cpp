// The rows a window shows above its page (a prompt, the site bar): a line of text on the left and
// buttons on the right, made of the window's own controls rather than of the page, so nothing a
// site does can hide or imitate them.
#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>

#include "backend.hpp"

namespace veld::win32 {
namespace {

constexpr int kBarHeight = 40;
constexpr int kButtonWidth = 96;
constexpr int kButtonPadding = 12;
constexpr int kMargin = 6;

std::wstring text_of(HWND control) {
    int length = GetWindowTextLengthW(control);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The character after a lone "&" ("&&" is an ampersand of the label's own).
std::optional<wchar_t> access_key_of(const std::wstring& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != L'&') continue;
        if (text[i + 1] != L'&') return static_cast<wchar_t>(std::towupper(text[i + 1]));
        ++i;
    }
    return std::nullopt;
}

int dpi_of(HWND window) {
    UINT dpi = GetDpiForWindow(window);
    return dpi ? static_cast<int>(dpi) : 96;
}

// Wide enough for its label, and never narrower than the bars' usual button.
int button_width(HWND button, int dpi) {
    int width = MulDiv(kButtonWidth, dpi, 96);
    std::wstring label = text_of(button);
    if (label.empty()) return width;
    std::erase(label, L'&');  // the access key's mark takes no room
    HDC dc = GetDC(button);
    if (!dc) return width;
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(button, WM_GETFONT, 0, 0));
    HGDIOBJ before = font ? SelectObject(dc, font) : nullptr;
    SIZE extent{};
    if (GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &extent)) {
        width = std::max(width, static_cast<int>(extent.cx) + 2 * MulDiv(kButtonPadding, dpi, 96));
    }
    if (before) SelectObject(dc, before);
    ReleaseDC(button, dc);
    return width;
}

}  // namespace

std::wstring access_key_text(const std::string& label) {
    std::wstring text;
    for (wchar_t c : wide(label)) {
        if (c == L'&')
            text += L"&&";
        else if (c == L'_')
            text += L'&';
        else
            text += c;
    }
    return text;
}

HWND make_bar_text(HWND parent, const std::string& text, DWORD style) {
    return CreateWindowExW(0, L"STATIC", wide(text).c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | style,
                           0, 0, 0, 0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

HWND make_bar_button(HWND parent, const std::string& label, WORD command) {
    return CreateWindowExW(0, L"BUTTON", access_key_text(label).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0,
                           parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(command)), GetModuleHandleW(nullptr),
                           nullptr);
}

int bar_height(HWND window) { return MulDiv(kBarHeight, dpi_of(window), 96); }

void layout_bar_row(HWND window, int top, HWND text, std::initializer_list<HWND> buttons) {
    RECT client{};
    GetClientRect(window, &client);
    int dpi = dpi_of(window);
    int height = bar_height(window), margin = MulDiv(kMargin, dpi, 96);
    int right = client.right - margin;
    for (HWND button : buttons) {
        int width = button_width(button, dpi);
        MoveWindow(button, right - width, top + margin, width, height - 2 * margin, TRUE);
        right -= width + margin;
    }
    MoveWindow(text, margin, top + margin, std::max(0, right - margin), height - 2 * margin, TRUE);
}

bool press_access_key(HWND window, UINT key) {
    // Letters and digits are their own key codes; the layout names the rest.
    auto pressed =
        static_cast<wchar_t>(std::towupper(static_cast<wint_t>(MapVirtualKeyW(key, MAPVK_VK_TO_CHAR) & 0xFFFF)));
    for (HWND button = FindWindowExW(window, nullptr, L"BUTTON", nullptr); button;
         button = FindWindowExW(window, button, L"BUTTON", nullptr)) {
        auto mark = access_key_of(text_of(button));
        if (!mark || (*mark != static_cast<wchar_t>(key) && *mark != pressed)) continue;
        // What a click sends, after the engine's call has returned.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
        return true;
    }
    return false;
}

}  // namespace veld::win32
