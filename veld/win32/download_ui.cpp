// What the window shows of downloads on this system. The engine keeps its own download list for the
// downloads it makes, so the window adds no rows of its own; the taskbar button carries the
// progress of all of them.
#include "veld/download_ui.hpp"

#include <shobjidl.h>

#include "backend.hpp"

namespace veld {

struct DownloadRow::Native {};

DownloadRow::DownloadRow() = default;
DownloadRow::~DownloadRow() = default;
DownloadRow::DownloadRow(DownloadRow&&) noexcept = default;
DownloadRow& DownloadRow::operator=(DownloadRow&&) noexcept = default;
DownloadRow::DownloadRow(std::unique_ptr<Native> native) : native_(std::move(native)) {}
void DownloadRow::set_progress(std::string_view, std::optional<double>) {}
void DownloadRow::set_state(DownloadRowState, std::string_view) {}
bool DownloadRow::shown() const { return false; }

Result<DownloadRow> add_download_row(const Window&, std::string_view, DownloadRowTexts, DownloadRowActions) {
    return error("the engine lists its downloads itself");
}

Result<void> set_launcher_progress(const App& app, std::optional<double> progress) {
    win32::Ref<ITaskbarList3> taskbar;
    HRESULT made = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                    reinterpret_cast<void**>(taskbar.put()));
    if (FAILED(made) || FAILED(taskbar->HrInit())) return error("the taskbar is unavailable");
    for (const auto& window : app.windows()) {
        auto impl = std::static_pointer_cast<win32::Win32WindowImpl>(window.impl());
        HWND hwnd = impl->hwnd();
        if (!hwnd) continue;
        if (progress) {
            taskbar->SetProgressState(hwnd, TBPF_NORMAL);
            taskbar->SetProgressValue(hwnd, static_cast<ULONGLONG>(*progress * 1000.0), 1000);
        } else {
            taskbar->SetProgressState(hwnd, TBPF_NOPROGRESS);
        }
    }
    return {};
}

bool window_is_attended(const Window& window) {
    auto impl = std::static_pointer_cast<win32::Win32WindowImpl>(window.impl());
    HWND hwnd = impl->hwnd();
    return hwnd && IsWindowVisible(hwnd) && !IsIconic(hwnd) && GetForegroundWindow() == hwnd;
}

}  // namespace veld
