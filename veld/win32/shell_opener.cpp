// "plugin:shell|open" and the opener's page handler, and opening a downloaded file or its folder:
// the system's handlers, through the shell. Only addresses that belong to a browser, a mail program
// or a telephone are handed on from a page: a path or a file: address would let a page start any
// program that opens files.
// clang-format off
#include <windows.h>  // first: the shell's header below needs its types
// clang-format on
#include <shellapi.h>
#include <shlobj.h>

#include "backend.hpp"
#include "scripts/scripts.hpp"
#include "veld/download_ui.hpp"
#include "veld/files.hpp"
#include "veld/services.hpp"
#include "veld/url.hpp"

namespace veld {
namespace {

Result<std::string> openable_address(const std::string& text) {
    static constexpr const char* kRefused = "only http, https, mailto and tel addresses can be opened";
    auto url = Url::parse(text);
    if (!url) return error("Not allowed to open `" + text + "`: " + kRefused);
    bool web = url->scheme == "http" || url->scheme == "https";
    if (!web && url->scheme != "mailto" && url->scheme != "tel") {
        return error("Not allowed to open `" + text + "`: " + kRefused);
    }
    if (web && url->host.empty()) return error("Not allowed to open `" + text + "`: the address has no host");
    return url->serialize();
}

Result<void> shell_open(const std::wstring& target) {
    SHELLEXECUTEINFOW info{sizeof info};
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = target.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return error(win32::hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    return {};
}

InitScript service_script(const char* name) { return InitScript{std::string(scripts::find(name)), false}; }

}  // namespace

std::vector<InitScript> ShellService::init_scripts() const { return {service_script("shell_links.js")}; }

bool ShellService::handle_command(std::string_view command, Invoke& call) {
    if (command != "open") return false;
    const Json* path = call.args.is_object() && call.args.contains("path") ? &call.args["path"] : nullptr;
    if (!path || !path->is_string()) {
        call.responder.reject("invalid args `path` for command `open`: expected a string");
        return true;
    }
    auto address = openable_address(path->get<std::string>());
    if (!address) {
        call.responder.reject(address.error());
        return true;
    }
    // Finding and starting the handler may take a while: not on the user-interface thread.
    call.window.app().tasks().spawn([address = *address, responder = call.responder] {
        HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        auto opened = shell_open(win32::wide(address));
        if (SUCCEEDED(apartment)) CoUninitialize();
        if (opened) {
            responder.resolve(nullptr);
        } else {
            responder.reject("Failed to open " + address + ": " + opened.error());
        }
    });
    return true;
}

std::vector<InitScript> OpenerService::init_scripts() const {
    if (!handle_link_clicks_) return {};
    return {service_script("opener_links.js")};
}

void open_with_default_application(const App& app, const std::filesystem::path& file, Opened done) {
    app.tasks().spawn([app, file, done = std::move(done)] {
        HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        auto opened = shell_open(file.wstring());
        if (SUCCEEDED(apartment)) CoUninitialize();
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
