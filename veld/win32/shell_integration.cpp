/*
 * Gives the process its taskbar identity and turns pictures into icon handles, whether they come
 * from ICO bytes, raw RGBA pixels or the program's own resources. Each handle made here ends up in
 * an Icon, which moves but never copies, so it is destroyed once. ICO bytes are checked against
 * their own directory before a picture is chosen and handed to Windows. The rest makes hidden
 * windows that carry an owner pointer, sets a window's big icon and shows a message box. Failures
 * come back as an error, an empty Icon or a null window.
 */
#include "shell_integration.hpp"

#include <shlobj.h>

#include <utility>
#include <vector>

#include "detail/platform.hpp"
#include "veld/files.hpp"

namespace veld::win32 {
namespace {

std::string hresult_text(HRESULT result) { return platform::system_error_text(static_cast<std::uint32_t>(result)); }

// Reads from the highest byte down, so the bytes 10 27 (hex) give 0x2710, which is 10000. Nothing
// is checked here: the caller makes sure that `at + size` lies within the bytes.
std::uint32_t little_endian(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// `data` is a view into the caller's ICO bytes and is valid only as long as they are.
struct IcoEntry {
    int size;  // pixels; 0 in the file stands for 256
    std::span<const std::uint8_t> data;
};

// The file's directory: a 6-byte header (reserved 0, type 1, count), then 16 bytes per entry
// (width, height, colours, reserved, planes, bit count, data size, data offset).
Result<std::vector<IcoEntry>> ico_entries(std::span<const std::uint8_t> ico) {
    if (ico.size() < 6 || little_endian(ico, 0, 2) != 0 || little_endian(ico, 2, 2) != 1) {
        return error("not an ICO file");
    }
    const std::size_t count = little_endian(ico, 4, 2);
    // The count is a 16-bit number, so this product cannot overflow. Once it passes, every
    // directory entry can be read without a further check.
    if (ico.size() < 6 + 16 * count) return error("the ICO file is truncated");
    std::vector<IcoEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * i;
        const std::size_t bytes = little_endian(ico, at + 8, 4);
        const std::size_t offset = little_endian(ico, at + 12, 4);
        // The offset is tested first so that the subtraction cannot wrap; adding offset and size
        // instead could overflow where size_t has 32 bits.
        if (offset > ico.size() || bytes > ico.size() - offset) return error("the ICO file is truncated");
        entries.push_back({ico[at] == 0 ? 256 : ico[at], ico.subspan(offset, bytes)});
    }
    if (entries.empty()) return error("the ICO file holds no picture");
    return entries;
}

}  // namespace

// The path conversion serves only to turn UTF-8 into the wide text Windows takes; the identifier
// is not a file.
Result<void> set_application_id(std::string_view identifier) {
    const auto wide = path_from_utf8(identifier);
    if (HRESULT result = SetCurrentProcessExplicitAppUserModelID(wide.c_str()); FAILED(result)) {
        return error(hresult_text(result));
    }
    return {};
}

Result<std::string> application_id() {
    wchar_t* id = nullptr;
    HRESULT result = GetCurrentProcessExplicitAppUserModelID(&id);
    if (FAILED(result)) return error(hresult_text(result));
    std::string text = id ? utf8_from_path(std::filesystem::path(id)) : std::string();
    // Windows allocates the text and the caller frees it, so it is copied out first. Freeing null
    // does nothing.
    CoTaskMemFree(id);
    return text;
}

// The icon held so far is destroyed before the other's is taken; without the self-test, moving an
// icon onto itself would destroy the handle.
Icon& Icon::operator=(Icon&& other) noexcept {
    if (this != &other) {
        if (icon_) DestroyIcon(icon_);
        icon_ = std::exchange(other.icon_, nullptr);
    }
    return *this;
}

Icon::~Icon() {
    if (icon_) DestroyIcon(icon_);
}

Result<Icon> icon_from_ico(std::span<const std::uint8_t> ico, int size) {
    auto entries = ico_entries(ico);
    if (!entries) return error(entries.error());
    const IcoEntry* best = nullptr;
    for (const auto& entry : *entries) {
        const bool fits = entry.size >= size;
        // An entry wins if it fits and the best so far is too small or larger than it, or if
        // nothing fits yet and it is larger. For 40 pixels among 16, 32, 48 and 256, the best goes
        // 16, 32, 48 and stays there; for 300 it ends at 256. Between equal sizes the first stays.
        if (!best || (fits && (best->size < size || entry.size < best->size)) ||
            (!fits && best->size < size && entry.size > best->size)) {
            best = &entry;
        }
    }
    // The entry's bytes are what an icon resource holds: a BMP without its file header, or a PNG.
    HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(best->data.data()), static_cast<DWORD>(best->data.size()),
                                          TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
    if (!icon)
        return error("the ICO file's picture of " + std::to_string(best->size) +
                     " pixels cannot be read: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    return Icon(icon);
}

Icon icon_from_image(const Image& image) {
    // The width is widened before multiplying, so the product is not computed in int. The copy
    // loop below relies on the pixel data having exactly this length.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return Icon();
    }
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = image.width;
    // A negative height makes the bitmap top-down, so its first row is the picture's first row.
    header.bV5Height = -image.height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color) return Icon();
    auto* pixels = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        // The masks above put blue in the lowest byte, so red and blue change places: RGBA 10 20
        // 30 FF is stored as 30 20 10 FF.
        pixels[i] = image.rgba[i + 2];
        pixels[i + 1] = image.rgba[i + 1];
        pixels[i + 2] = image.rgba[i];
        pixels[i + 3] = image.rgba[i + 3];
    }
    HBITMAP mask = CreateBitmap(image.width, image.height, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded.
    DeleteObject(color);
    DeleteObject(mask);
    return Icon(icon);
}

Icon icon_from_image(const Image& image, int size) {
    Icon full = icon_from_image(image);
    if (!full || (image.width == size && image.height == size)) return full;
    auto* scaled = static_cast<HICON>(CopyImage(full.get(), IMAGE_ICON, size, size, 0));
    // The copy is a separate handle, and the full-size icon is destroyed on return. If scaling
    // fails, the caller gets the icon at its original size.
    return scaled ? Icon(scaled) : std::move(full);
}

Icon program_icon(int size) {
    // Loaded without LR_SHARED, the handle is the caller's own, so Icon may destroy it.
    return Icon(static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
}

HWND make_hidden_window(const wchar_t* class_name, WNDPROC procedure, HWND parent, DWORD extended_style, void* owner) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW known{sizeof(WNDCLASSEXW)};
    // The class is registered once per name, so a later call with the same name keeps the first
    // call's procedure.
    if (!GetClassInfoExW(instance, class_name, &known)) {
        WNDCLASSEXW type{sizeof(WNDCLASSEXW)};
        type.lpfnWndProc = procedure;
        type.hInstance = instance;
        type.lpszClassName = class_name;
        if (!RegisterClassExW(&type)) return nullptr;
    }
    HWND window = CreateWindowExW(extended_style, class_name, L"", parent == HWND_MESSAGE ? 0 : WS_POPUP, 0, 0, 0, 0,
                                  parent, nullptr, instance, nullptr);
    // The owner is stored only after creation, so the procedure finds null user data in the
    // messages sent while the window is being made.
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    return window;
}

void set_taskbar_icon(HWND window, const Icon& icon) {
    // The window does not take the handle over: the caller keeps the icon alive while the window
    // shows it.
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon.get()));
}

void tell_user(const std::string& title, const std::string& text) {
    // A hidden window first: it fails where there is no desktop, where a message box would wait
    // for an answer nobody can give.
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (!probe) return;
    DestroyWindow(probe);
    MessageBoxW(nullptr, path_from_utf8(text).c_str(), path_from_utf8(title).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace veld::win32
