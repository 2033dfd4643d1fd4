// Claiming the running instance and handing a later launch over to it. This runs before the
// windows and the engine are set up, and every step of the hand-over is bounded: the launch is
// either delivered once or given up within the time limit.
// clang-format off
#include "single_instance.hpp"  // first: windows.h before the headers that need its types
// clang-format on
#include <objbase.h>
#include <sddl.h>
#include <shellapi.h>

#include <memory>
#include <thread>
#include <vector>

#include "com.hpp"
#include "detail/launch_message.hpp"
#include "detail/platform.hpp"
#include "veld/files.hpp"
#include "veld/log.hpp"

namespace veld {

HeldInstance::~HeldInstance() {
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    if (mutex) CloseHandle(mutex);
}

namespace win32 {
namespace {

using Clock = std::chrono::steady_clock;

// The whole hand-over, from the first attempt to the running instance's answer.
constexpr auto kHandOverLimit = std::chrono::milliseconds(4000);
constexpr auto kRetryPause = std::chrono::milliseconds(10);

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

std::string last_error() { return platform::system_error_text(GetLastError()); }

Result<std::wstring> user_of_token(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size ? size : 1);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return error(last_error());
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        return error(last_error());
    }
    std::wstring user(text);
    LocalFree(text);
    return user;
}

// Only the user: a protected list that lets this one account in and nobody else.
struct OwnerOnly {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    explicit OwnerOnly(const std::wstring& user) {
        std::wstring text = L"D:P(A;;GA;;;" + user + L")";
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
            attributes.lpSecurityDescriptor = descriptor;
        }
    }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;
    ~OwnerOnly() {
        if (descriptor) LocalFree(descriptor);
    }
    bool ok() const { return descriptor != nullptr; }
};

// Object names allow no backslash and have a length limit: the identifier is kept to its plain
// characters and, when long, to a hash of it.
std::wstring name_part(const std::string& identifier) {
    std::wstring part;
    for (char c : identifier) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '-' || c == '_';
        part += plain ? static_cast<wchar_t>(c) : L'_';
    }
    if (part.size() <= 96) return part;
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : identifier) hash = (hash ^ c) * 1099511628211ull;
    wchar_t text[17];
    swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return part.substr(0, 64) + L"-" + text;
}

std::vector<std::string> own_arguments() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> list;
    for (int i = 0; i < count && args; ++i) list.push_back(narrow(args[i]));
    if (args) LocalFree(args);
    return list;
}

std::string current_directory() {
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(size, L'\0');
    DWORD length = GetCurrentDirectoryW(size, folder.data());
    folder.resize(length < size ? length : 0);
    return narrow(folder);
}

DWORD remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

// One overlapped read or write, waited for until the deadline and cancelled after it.
bool finish(HANDLE pipe, OVERLAPPED& pending, BOOL started, Clock::time_point deadline, DWORD& moved) {
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    if (WaitForSingleObject(pending.hEvent, remaining_ms(deadline)) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &pending);
        GetOverlappedResult(pipe, &pending, &moved, TRUE);
        return false;
    }
    return GetOverlappedResult(pipe, &pending, &moved, FALSE) != FALSE;
}

// Writes the whole launch as one message and waits for the running instance's answer. Nothing is
// repeated: a launch is sent at most once.
bool deliver(HANDLE pipe, const std::wstring& user, Clock::time_point deadline) {
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) return false;
    // A pipe of this name made by someone else hears nothing of this launch.
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe, &server) || !process_is_user(server, user)) return false;
    // The running instance may bring its window forward: this launch has the user's click.
    AllowSetForegroundWindow(server);
    std::string message = detail::encode_launch_message({own_arguments(), current_directory(), ""});
    if (message.size() > detail::kMaxLaunchMessage) return false;
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return false;
    OVERLAPPED pending{};
    pending.hEvent = event.get();
    DWORD moved = 0;
    BOOL wrote = WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), nullptr, &pending);
    if (!finish(pipe, pending, wrote, deadline, moved) || moved != message.size()) return false;
    char answer = 0;
    ResetEvent(event.get());
    pending = OVERLAPPED{};
    pending.hEvent = event.get();
    BOOL read = ReadFile(pipe, &answer, 1, nullptr, &pending);
    return finish(pipe, pending, read, deadline, moved) && moved == 1;
}

}  // namespace

Result<std::wstring> this_user() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return error(last_error());
    Handle token(raw);
    return user_of_token(token.get());
}

bool process_is_user(DWORD process_id, const std::wstring& user) {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process) return false;
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process.get(), TOKEN_QUERY, &raw)) return false;
    Handle token(raw);
    auto owner = user_of_token(token.get());
    return owner && *owner == user;
}

HANDLE make_pipe_end(const std::wstring& name, const std::wstring& user, bool first) {
    OwnerOnly security(user);
    if (!security.ok()) return INVALID_HANDLE_VALUE;
    DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    return CreateNamedPipeW(
        name.c_str(), open_mode, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, 64, static_cast<DWORD>(detail::kMaxLaunchMessage + 1), 0, &security.attributes);
}

}  // namespace win32

Result<std::shared_ptr<HeldInstance>> claim_single_instance(const std::string& identifier) {
    auto user = win32::this_user();
    if (!user) return error("cannot tell this process's user: " + user.error());
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    const std::wstring base = L"veld-" + win32::name_part(identifier) + L"-" + *user + L"-" + std::to_wstring(session);
    auto held = std::make_shared<HeldInstance>();
    held->pipe_name = L"\\\\.\\pipe\\" + base;
    held->user = *user;
    win32::OwnerOnly security(*user);
    if (!security.ok()) return error("cannot describe the instance's security: " + win32::last_error());

    const auto deadline = win32::Clock::now() + win32::kHandOverLimit;
    bool delivered = false;
    while (true) {
        // Whoever makes the mutex runs; it is asked again while waiting, so a launch racing with
        // the running instance's exit starts in its place.
        HANDLE mutex = CreateMutexW(&security.attributes, FALSE, (L"Local\\" + base).c_str());
        DWORD made = GetLastError();
        if (mutex && made != ERROR_ALREADY_EXISTS) {
            held->mutex = mutex;
            held->pipe = win32::make_pipe_end(held->pipe_name, held->user, true);
            if (held->pipe == INVALID_HANDLE_VALUE) {
                return error("cannot listen for later launches: " + win32::last_error());
            }
            return held;
        }
        if (mutex) CloseHandle(mutex);
        if (!mutex && made != ERROR_ACCESS_DENIED) return error("cannot claim the instance: " + win32::last_error());
        win32::Handle pipe(CreateFileW(held->pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                       nullptr));
        if (pipe) {
            delivered = win32::deliver(pipe.get(), *user, deadline);
            break;
        }
        DWORD failed = GetLastError();
        // Not listening yet, or every end busy with another launch: tried again until the limit.
        bool later = failed == ERROR_FILE_NOT_FOUND || failed == ERROR_PIPE_BUSY;
        if (!later || win32::Clock::now() + win32::kRetryPause >= deadline) break;
        std::this_thread::sleep_for(win32::kRetryPause);
    }
    if (!delivered) veld::log("The running instance of " + identifier + " did not answer; this launch ends.");
    return std::shared_ptr<HeldInstance>();
}

}  // namespace veld
