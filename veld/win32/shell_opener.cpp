// The system's handlers, through the shell: for an address the shell service hands on, and for a
// downloaded file or its folder.
// clang-format off
#include <windows.h>  // first: the shell's header below needs its types
// clang-format on
#include <shellapi.h>
#include <shlobj.h>

#include "backend.hpp"
#include "detail/default_handler.hpp"
#include "veld/download_ui.hpp"
#include "veld/files.hpp"

namespace veld {
namespace {

// On a worker thread: the shell's handlers may need an apartment of their own.
Result<void> shell_open(const std::wstring& target) {
    HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{sizeof info};
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = target.c_str();
    info.nShow = SW_SHOWNORMAL;
    Result<void> opened;
    if (!ShellExecuteExW(&info)) opened = error(win32::hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    if (SUCCEEDED(apartment)) CoUninitialize();
    return opened;
}

}  // namespace

namespace detail {

Result<void> open_with_default_handler(const std::string& address) { return shell_open(win32::wide(address)); }

}  // namespace detail

void open_with_default_application(const App& app, const std::filesystem::path& file, Opened done) {
    app.tasks().spawn([app, file, done = std::move(done)] {
        auto opened = shell_open(file.wstring());
        app.run_on_ui([done, opened] { done(opened); });
    });
}

void show_in_folder(const App& app, const std::filesystem::path& file, Opened done) {
    app.tasks().spawn([app, file, done = std::move(done)] {
        HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        Result<void> shown;
        PIDLIST_ABSOLUTE item = ILCreateFromPathW(file.c_str());
        if (!item) {
            shown = error("the file is gone: " + utf8_from_path(file));
        } else {
            HRESULT opened = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
            ILFree(item);
            if (FAILED(opened)) shown = error(win32::hresult_text(opened));
        }
        if (SUCCEEDED(apartment)) CoUninitialize();
        app.run_on_ui([done, shown] { done(shown); });
    });
}

}  // namespace veld
