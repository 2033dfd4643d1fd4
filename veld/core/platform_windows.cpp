// The platform layer on Windows (see detail/platform.hpp): wide-character API calls, with UTF-8 and
// std::filesystem::path at the boundary.
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cwctype>
#include <string>
#include <system_error>

#include "detail/platform.hpp"
#include "veld/files.hpp"
#include "veld/locale.hpp"
#include "veld/process.hpp"

namespace veld {
namespace {

// The first call measures, the second converts. With an explicit length no terminator is counted
// or written, and the early return is needed because the API rejects a length of 0.
std::string utf8_from_wide(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), needed, nullptr, nullptr);
    return out;
}

std::string system_text(DWORD code) { return platform::system_error_text(code); }

// Has to run directly after the failed call, as a later API call may overwrite the code.
std::string last_error_text() { return system_text(GetLastError()); }

std::string errno_text(int number) { return std::generic_category().message(number); }

bool holds_nul(const std::filesystem::path& path) { return path.native().find(L'\0') != std::wstring::npos; }

// Names Windows opens as a device in any folder, with or without an extension.
bool is_device_name(std::wstring_view name) {
    // Cut at the first dot, then stripped of spaces: both "nul.txt" and "nul .txt" end up as
    // "NUL".
    std::wstring stem(name.substr(0, name.find(L'.')));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(), [](wchar_t c) { return std::towupper(c); });
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (stem == device) return true;
    }
    // Covers COM1 to COM9 and LPT1 to LPT9.
    return stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")) && stem[3] >= L'1' &&
           stem[3] <= L'9';
}

// The system would store such a last name under another one (it drops trailing dots and spaces) or
// open a device instead of a file.
bool is_unusable_file_name(std::wstring_view name) {
    // "a." would be stored as "a", so the caller would hold a name that is not the file's.
    return !name.empty() && (name.back() == L'.' || name.back() == L' ' || is_device_name(name));
}

// The file index comes in two halves: high 1 and low 2 give 0x100000002. It tells files apart
// within one volume, hence the serial number.
FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Windows 10's class of that name, which these headers declare only for a later version than they know.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Closes the handle on every way out of a scope; setting `handle` to INVALID_HANDLE_VALUE hands
// ownership on. A null handle is not recognised as empty, so process_running checks for null
// first.
struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// In FILETIME units; 0 when the system does not tell. Used only to compare one process with
// another, so it is not converted.
std::uint64_t creation_time(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, const char* what) {
    wchar_t* folder = nullptr;
    HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder);
    std::filesystem::path path = SUCCEEDED(result) && folder ? std::filesystem::path(folder) : std::filesystem::path();
    // The string has to be freed whether or not the call succeeded, and freeing null does nothing.
    // The path above is already a copy.
    CoTaskMemFree(folder);
    if (path.empty())
        return error(std::string("the known folder ") + what +
                     " is unknown: " + system_text(static_cast<DWORD>(result)));
    return path;
}

}  // namespace

// The readers argument has no effect here; with no security descriptor given, the file gets the
// system's default access rules. An empty optional means that the name is taken.
Result<std::optional<NewFile>> create_new_file(const std::filesystem::path& path, NewFileReaders) {
    if (holds_nul(path)) return error("file name contains a NUL character");
    if (is_unusable_file_name(path.filename().native())) return error(system_text(ERROR_INVALID_NAME));
    // CREATE_NEW fails on any entry of that name, a link included; the link itself is never followed.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD failure = GetLastError();
        if (failure == ERROR_FILE_EXISTS || failure == ERROR_ALREADY_EXISTS) return std::nullopt;
        return error(system_text(failure));
    }
    HandleCloser closer{handle};
    // A path can still lead to a device or pipe; such a handle is refused and closed by `closer`.
    if (GetFileType(handle) != FILE_TYPE_DISK) return error(system_text(ERROR_INVALID_NAME));
    NewFile created;
    BY_HANDLE_FILE_INFORMATION info{};
    // A failure here leaves the default identity, and the file is still returned.
    if (GetFileInformationByHandle(handle, &info)) created.identity = identity_of(info);
    // From here on closing the descriptor also closes the handle. Binary mode keeps line ends as
    // they are.
    created.descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    // No descriptor took the handle over, so `closer` still closes it.
    if (created.descriptor < 0) return error(errno_text(errno));
    closer.handle = INVALID_HANDLE_VALUE;  // the descriptor owns it now
    return created;
}

Result<void> write_to_file(int descriptor, std::string_view data) {
    while (!data.empty()) {
        // _write reports its count as an int, so a chunk may not exceed INT_MAX: 3221225472 bytes
        // go as 2147483647 and then 1073741825, if each write is complete.
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(data.size(), INT_MAX));
        int written = _write(descriptor, data.data(), chunk);
        if (written < 0) return error(errno_text(errno));
        // Ends the loop when a write makes no progress, which could otherwise repeat forever.
        if (written == 0) return error(errno_text(EIO));
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> flush_file_to_disk(int descriptor) {
    if (_commit(descriptor) != 0) return error(errno_text(errno));
    return {};
}

Result<void> close_file(int descriptor) {
    if (_close(descriptor) != 0) return error(errno_text(errno));
    return {};
}

// Succeeds without removing anything when the name is gone or now belongs to another file. The
// open flags let it reach folders and links themselves, and the sharing mode tolerates other
// programs that have the file open.
Result<void> remove_file_if_same(const std::filesystem::path& path, const FileIdentity& identity) {
    if (holds_nul(path)) return {};
    // The name is opened once, checked and removed through the same handle: no other file that took
    // the name in between can be removed by mistake.
    HANDLE handle =
        CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD failure = GetLastError();
        if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND) return {};
        return error(system_text(failure));
    }
    HandleCloser closer{handle};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return error(last_error_text());
    if (identity_of(info) != identity) return {};
    // The name goes at once, as on POSIX systems, even while the file is still open somewhere; where
    // the system cannot do that, it goes when the last handle closes.
    FILE_DISPOSITION_INFO_EX at_once{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
    // Failure here is no error yet: a system or file system without this class gets the older
    // request below.
    if (SetFileInformationByHandle(handle, kFileDispositionInfoEx, &at_once, sizeof at_once)) return {};
    FILE_DISPOSITION_INFO on_close{TRUE};
    if (!SetFileInformationByHandle(handle, FileDispositionInfo, &on_close, sizeof on_close)) {
        return error(last_error_text());
    }
    return {};
}

// Creates missing parents too, and an existing folder is a success. No permissions are set, so new
// folders take what the system gives them by default.
Result<void> create_private_folder(const std::filesystem::path& folder) {
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) return error(failure.message());
    return {};
}

// Changes nothing and reports success: access here is governed by access control lists, not by
// mode bits.
Result<void> make_private(const std::filesystem::path&) { return {}; }

bool path_taken(const std::filesystem::path& path) {
    if (holds_nul(path)) return false;
    // The attributes of the entry itself: a link is not followed.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    DWORD failure = GetLastError();
    // Only errors that rule out an entry count as free. Others, such as denied access, read as
    // taken, because something may be there.
    return failure != ERROR_FILE_NOT_FOUND && failure != ERROR_PATH_NOT_FOUND && failure != ERROR_INVALID_NAME &&
           failure != ERROR_BAD_PATHNAME;
}

// Asks for the attributes only, not the data, so a file that another program is using can normally
// still be described. The entry itself is opened, be it a folder or a link.
Result<std::optional<FileFacts>> file_facts(const std::filesystem::path& path) {
    if (holds_nul(path)) return std::nullopt;
    HANDLE handle =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD failure = GetLastError();
        if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND) return std::nullopt;
        return error(system_text(failure));
    }
    HandleCloser closer{handle};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return error(last_error_text());
    // Folders, links and other reparse points, and devices are not regular.
    bool regular = (info.dwFileAttributes &
                    (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
    // FILETIME counts 100 ns from 1601.
    std::uint64_t created =
        (static_cast<std::uint64_t>(info.ftCreationTime.dwHighDateTime) << 32) | info.ftCreationTime.dwLowDateTime;
    constexpr std::uint64_t kFrom1601To1970 = 116444736000000000ull;
    // One second after 1970 began is 116444736010000000, which leaves 10000000 units and gives
    // 1000000000 ns, the same scale as on POSIX systems. Earlier times become 0 instead of
    // wrapping.
    std::uint64_t born = created > kFrom1601To1970 ? (created - kFrom1601To1970) * 100 : 0;
    std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return FileFacts{identity_of(info), regular, born, size};
}

// Closing the old handle releases its lock. `other` keeps kNone, so no handle is closed twice.
FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
}

FileLock::~FileLock() {
    if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Blocks until the lock is free, and the returned object holds it. Sharing reads and writes lets
// other processes open the file and wait their turn; deletion is not shared, so the file cannot be
// removed or renamed while a handle is open.
Result<FileLock> lock_file(const std::filesystem::path& path) {
    if (holds_nul(path)) return error("file name contains a NUL character");
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return error(last_error_text());
    FileLock lock;
    // Stored before locking, so that a failed lock closes the handle through the destructor.
    lock.handle_ = reinterpret_cast<std::intptr_t>(handle);
    // Zeroed, so the locked range starts at offset 0; the two MAXDWORD halves make it as long as a
    // range can be.
    OVERLAPPED whole{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return error(last_error_text());
    return lock;
}

ProcessIdentity this_process() { return {GetCurrentProcessId(), creation_time(GetCurrentProcess())}; }

bool process_running(const ProcessIdentity& process) {
    // A larger number would be cut by the cast and name some other process.
    if (process.id == 0 || process.id > MAXDWORD) return false;
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process.id));
    // A process of another user that the system will not open still runs.
    if (!handle) return GetLastError() == ERROR_ACCESS_DENIED;
    HandleCloser closer{handle};
    DWORD code = 0;
    // An ended process can still be opened while somebody holds a handle to it, hence the exit
    // code. The creation time rules out a later process that was given the same id.
    return GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE && creation_time(handle) == process.started;
}

Result<std::filesystem::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return error(last_error_text());
        // A name that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller one is complete. The buffer grows from 260 to 520, 1040 and so on.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Measures, then converts, like utf8_from_wide in the other direction; empty text returns early
// because the API rejects a length of 0.
std::filesystem::path path_from_utf8(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), needed);
    return std::filesystem::path(wide);
}

std::string utf8_from_path(const std::filesystem::path& path) { return utf8_from_wide(path.native()); }

// The user's interface language as a locale name ("zh-TW", "fr-FR").
std::string user_interface_locale() {
    std::array<wchar_t, LOCALE_NAME_MAX_LENGTH> name{};
    LCID language = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    // The returned count includes the terminator, so the name is read up to its NUL instead. On
    // failure the result is empty.
    if (LCIDToLocaleName(language, name.data(), static_cast<int>(name.size()), 0) <= 0) return {};
    return utf8_from_wide(name.data());
}

namespace platform {

Result<std::filesystem::path> home_folder() { return known_folder(FOLDERID_Profile, "Profile"); }

Result<std::filesystem::path> downloads_folder() { return known_folder(FOLDERID_Downloads, "Downloads"); }

Result<std::filesystem::path> roaming_folder() { return known_folder(FOLDERID_RoamingAppData, "RoamingAppData"); }

Result<std::filesystem::path> local_folder() { return known_folder(FOLDERID_LocalAppData, "LocalAppData"); }

std::uint64_t process_id() { return GetCurrentProcessId(); }

// The system allocates the text, which is copied and then released with LocalFree. Inserts are
// ignored because no arguments are passed for placeholders in the message.
std::string system_error_text(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // A code without a message still yields text: 12345 would read "error 12345". System messages
    // end in a line break, which is trimmed below so the text fits inside a sentence.
    std::wstring text = length ? std::wstring(buffer, length) : L"error " + std::to_wstring(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return utf8_from_wide(text);
}

}  // namespace platform
}  // namespace veld
