// The runtime's loader, carried inside the program (the SDK's loader library, embedded at build
// time). It is written once per version to the user's local application data and loaded from
// there: the copy is compared with the one carried, byte for byte, while no one else may write to
// it, so what is loaded is always what the program brought.
#include "engine.hpp"

#include <shlobj.h>

#include <filesystem>
#include <mutex>
#include <span>
#include <vector>

#include "com.hpp"

namespace veld::win32 {

std::span<const unsigned char> embedded_loader();  // generated at build time
extern const char* const kLoaderVersion;           // generated at build time

namespace {

using CreateEnvironment = HRESULT(STDMETHODCALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using AvailableVersion = HRESULT(STDMETHODCALLTYPE*)(PCWSTR, LPWSTR*);

// Closes its file handle exactly once, which is why it cannot be copied. Validity is tested
// against INVALID_HANDLE_VALUE because CreateFileW reports failure with that value, not with null.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (valid()) CloseHandle(handle_);
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

Result<std::filesystem::path> loader_folder() {
    PWSTR folder = nullptr;
    HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder);
    // The text is copied before the system's buffer is freed; the free runs after a failed call
    // too, where a null pointer does no harm.
    std::wstring text = SUCCEEDED(found) && folder ? folder : L"";
    CoTaskMemFree(folder);
    if (text.empty()) return error("the local application data folder is unknown: " + hresult_text(found));
    return std::filesystem::path(text) / L"Veld";
}

// Compares the sizes first, so a file one byte longer or shorter is refused without being read.
// Reading begins at the handle's current position, so the handle must be freshly opened.
bool holds_exactly(HANDLE file, std::span<const unsigned char> expected) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || static_cast<std::uint64_t>(size.QuadPart) != expected.size()) return false;
    std::vector<unsigned char> read(expected.size());
    DWORD got = 0;
    if (!ReadFile(file, read.data(), static_cast<DWORD>(read.size()), &got, nullptr) || got != read.size()) {
        return false;
    }
    return std::equal(read.begin(), read.end(), expected.begin());
}

// Writes beside the destination and then renames, so another process never finds a half-written
// loader under the final name. The process id keeps simultaneous launches apart: process 1234
// writes to the final name plus .1234.tmp.
Result<void> write_copy(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
    std::filesystem::path temporary = path;
    temporary += L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    {
        // Opened without sharing, so the inner block must close this handle before the rename
        // below, which would otherwise fail.
        FileHandle out(
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out.valid()) return error("cannot write " + narrow(temporary.wstring()));
        DWORD written = 0;
        if (!WriteFile(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size()) {
            return error("cannot write " + narrow(temporary.wstring()));
        }
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temporary.c_str());
        return error("cannot place " + narrow(path.wstring()));
    }
    return {};
}

// Checks and loads the copy in at most two passes. With no file present, the first pass fails to
// open it and writes it, and the second opens, compares and loads it. If the second pass still
// finds no matching file, the result is an error and not another write.
Result<HMODULE> load_carried_loader() {
    auto folder = loader_folder();
    if (!folder) return error(folder.error());
    // A failure here is not reported on its own: without the folder, writing the copy fails and
    // names the path.
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
    // The version in the name lets programs that carry different loaders share the folder without
    // overwriting each other's copy.
    const auto path = *folder / (L"WebView2Loader-" + wide(kLoaderVersion) + L".dll");
    const auto bytes = embedded_loader();
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            // Readers only while this handle is open: the copy checked is the copy loaded.
            FileHandle held(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
            if (held.valid() && holds_exactly(held.get(), bytes)) {
                // Loaded while the handle is still open; closing it first would let the file be
                // changed between comparison and loading.
                HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
                if (!module) {
                    return error("cannot load " + narrow(path.wstring()) + ": " +
                                 hresult_text(HRESULT_FROM_WIN32(GetLastError())));
                }
                return module;
            }
        }
        // Absent, or not the carried one: written anew, once.
        if (attempt == 0) {
            // The new file is not loaded straight away: the next pass compares it again under a
            // handle that shuts out writers.
            if (auto written = write_copy(path, bytes); !written) return error(written.error());
        }
    }
    return error("the engine loader at " + narrow(path.wstring()) + " keeps changing");
}

// The two entry points may be called only when the module holds a value; until then it carries the
// reason for the failure.
struct Loader {
    Result<HMODULE> module = error("not loaded");
    CreateEnvironment create = nullptr;
    AvailableVersion version = nullptr;
};

const Loader& loader() {
    // Runs once per process, even when several threads ask together. A failure is kept as well, so
    // a retry needs a restart. The module is never unloaded, which keeps the entry points valid.
    static const Loader loaded = [] {
        Loader found;
        found.module = load_carried_loader();
        if (!found.module) return found;
        found.create = reinterpret_cast<CreateEnvironment>(
            reinterpret_cast<void*>(GetProcAddress(*found.module, "CreateCoreWebView2EnvironmentWithOptions")));
        found.version = reinterpret_cast<AvailableVersion>(
            reinterpret_cast<void*>(GetProcAddress(*found.module, "GetAvailableCoreWebView2BrowserVersionString")));
        // A library missing either entry point counts as not loaded, so callers need to test only
        // the module.
        if (!found.create || !found.version) found.module = error("the engine loader lacks its entry points");
        return found;
    }();
    return loaded;
}

// Building this engine touches no file; the loader is written and loaded at the first call of
// either function.
Engine runtime_engine() {
    Engine engine;
    engine.create_environment = [](const std::wstring& data_folder, ICoreWebView2EnvironmentOptions* options,
                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) -> HRESULT {
        const Loader& found = loader();
        // The reason is lost in this plain code; asking for the runtime version returns it as
        // text.
        if (!found.module) return E_FAIL;
        // The null browser folder makes the loader look for the installed runtime.
        return found.create(nullptr, data_folder.c_str(), options, done);
    };
    engine.runtime_version = []() -> Result<std::string> {
        const Loader& found = loader();
        if (!found.module) return error(found.module.error());
        CoText version;
        HRESULT asked = found.version(nullptr, version.put());
        if (FAILED(asked)) return error(hresult_text(asked));
        // A successful call with an empty version also counts as no runtime.
        if (!*version.get()) return error("no runtime is installed");
        return narrow(version.get());
    };
    return engine;
}

std::mutex engine_mutex;
// Built at first use; both callers hold the mutex while they reach it.
Engine& current() {
    static Engine engine = runtime_engine();
    return engine;
}

}  // namespace

// The reference names the one shared object, so a reference taken earlier sees a later replacement
// too.
const Engine& engine() {
    std::lock_guard lock(engine_mutex);
    return current();
}

// If this comes before the first engine call, the carried loader is never written or loaded.
void set_engine(Engine replacement) {
    std::lock_guard lock(engine_mutex);
    current() = std::move(replacement);
}

// The reason lands inside parentheses in mid-sentence, so it should be a short phrase without a
// full stop, such as "no runtime is installed".
std::string missing_runtime_text(const std::string& reason) {
    return "The WebView2 Runtime, which shows this app's pages, is not available (" + reason +
           "). Install it from https://developer.microsoft.com/microsoft-edge/webview2/ and start the app again.";
}

}  // namespace veld::win32
