// The download command's HTTP side on Windows: the system's HTTP client. One session for the
// process (it keeps name lookups, connections and TLS sessions); a request per GET, redirects left
// to the command.
#include <windows.h>
#include <winhttp.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "commands/download_http.hpp"

namespace tarn {
namespace {

constexpr DWORD kReceiveBufferSize = 256 * 1024;
constexpr int kConnectTimeoutMs = 30'000;
constexpr int kReceiveTimeoutMs = 60'000;

// Sole owner of one WinHTTP handle. Null means there is nothing to close, as after a default
// construction, a move or a failed open.
class Handle {
public:
    Handle() = default;
    explicit Handle(HINTERNET handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~Handle() {
        if (handle_) WinHttpCloseHandle(handle_);
    }
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_ = nullptr;
};

// UTF-8 to UTF-16 by way of a path built from char8_t text, so the process's code page plays no
// part. wstring() returns the native form, which leaves slashes as they are.
std::wstring wide(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
}

std::string narrow(std::wstring_view text) {
    auto bytes = std::filesystem::path(std::wstring(text)).u8string();
    return std::string(bytes.begin(), bytes.end());
}

std::string last_error_text(const char* what) {
    // Read first, before another system call can replace it. Callers likewise have to ask for the
    // text right after the call that failed.
    DWORD code = GetLastError();
    wchar_t* text = nullptr;
    // WinHTTP's own codes, from 12000 up, have their texts in its library and not in the system's
    // table, so both are searched.
    HMODULE module = GetModuleHandleW(L"winhttp.dll");
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  module, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length ? narrow(std::wstring_view(text, length)) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return std::string(what) + ": " + message;
}

veld::Result<HINTERNET> download_session() {
    // A static local is initialised once even when several threads arrive together, so all
    // transfers share this session or its error.
    static const veld::Result<HINTERNET> session = []() -> veld::Result<HINTERNET> {
        HINTERNET made =
            WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        // A system too old for automatic proxy detection refuses the first flag; the machine's
        // WinHTTP proxy setting serves instead.
        if (!made)
            made =
                WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (!made) return veld::error(last_error_text("the HTTP client cannot start"));
        // In order: name lookup, connect, send, receive. The 0 sets no limit on the name lookup.
        WinHttpSetTimeouts(made, 0, kConnectTimeoutMs, kReceiveTimeoutMs, kReceiveTimeoutMs);
        return made;  // kept for the life of the process
    }();
    return session;
}

// Asks twice, first for the size and then for the value. Sizes are in bytes and only the first
// counts the ending null: "1234" gives 10, so room for 5 characters is made, then 8, so the string
// is cut to 4. A header the response lacks fails with a different error and gives nullopt.
std::optional<std::wstring> header_value(HINTERNET request, DWORD which,
                                         const wchar_t* name = WINHTTP_HEADER_NAME_BY_INDEX) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, which, name, WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, which, name, value.data(), &size, WINHTTP_NO_HEADER_INDEX)) return std::nullopt;
    value.resize(size / sizeof(wchar_t));
    return value;
}

}  // namespace

// The session is borrowed from download_session, so destroying or moving a transfer does not close
// it.
struct HttpTransfer::State {
    HINTERNET session = nullptr;
    std::optional<std::wstring> proxy;  // "host:port" of the configured proxy
};

HttpTransfer::HttpTransfer(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpTransfer::HttpTransfer(HttpTransfer&&) noexcept = default;
HttpTransfer& HttpTransfer::operator=(HttpTransfer&&) noexcept = default;
HttpTransfer::~HttpTransfer() = default;

veld::Result<HttpTransfer> HttpTransfer::open(const std::optional<std::string>& proxy) {
    auto session = download_session();
    if (!session) return veld::error(session.error());
    auto state = std::make_unique<State>();
    state->session = *session;
    if (proxy) {
        // This client speaks to HTTP proxies only: another kind is refused, never gone around.
        auto address = Url::parse(*proxy);
        if (!address || address->scheme != "http" || address->host.empty()) {
            return veld::error("the proxy " + *proxy + " cannot be used by this system's HTTP client");
        }
        // Only host and port are passed on, with 80 when the address names no port: the host
        // "cache" alone becomes "cache:80".
        state->proxy = wide(address->host + ":" + std::to_string(address->port.value_or(80)));
    }
    return HttpTransfer(std::move(state));
}

veld::Result<void> HttpTransfer::get(const Url& url, const std::vector<std::pair<std::string, std::string>>& headers,
                                     TransferHandlers& handlers) {
    const std::wstring address = wide(request_url_text(url));
    URL_COMPONENTS parts{sizeof parts};
    // A length of -1 with a null pointer asks for a pointer into the address text instead of a
    // copy. The parts are not null-terminated, so they are copied out by length below, while that
    // text still lives.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(address.c_str(), static_cast<DWORD>(address.size()), 0, &parts)) {
        return veld::error(last_error_text("the address cannot be requested"));
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    // Connection before request: locals are destroyed in reverse order, so the request is closed
    // first on each way out.
    Handle connection(WinHttpConnect(state_->session, host.c_str(), parts.nPort, 0));
    if (!connection) return veld::error(last_error_text("cannot connect"));
    Handle request(WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return veld::error(last_error_text("cannot make the request"));
    if (state_->proxy) {
        WINHTTP_PROXY_INFO through{WINHTTP_ACCESS_TYPE_NAMED_PROXY, state_->proxy->data(), const_cast<wchar_t*>(L"")};
        if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_PROXY, &through, sizeof through)) {
            return veld::error(last_error_text("the proxy cannot be set"));
        }
    }
    // The command follows redirects itself, checking each address.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    // The session is shared, so its cookie store would carry cookies from one transfer to the
    // next. With it off, a request has just the Cookie header its caller gives.
    DWORD no_cookies = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_cookies, sizeof no_cookies);
    std::wstring extra;
    // Nothing is checked here: names and values must already be free of line breaks, which would
    // end the header early. The -1 below lets WinHTTP measure the null-terminated text.
    for (const auto& [name, value] : headers) extra += wide(name) + L": " + wide(value) + L"\r\n";
    if (!WinHttpSendRequest(request.get(), extra.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra.c_str(),
                            extra.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        return veld::error(last_error_text("the request failed"));
    }
    ResponseHead head;
    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    head.status = static_cast<long>(status);
    if (auto location = header_value(request.get(), WINHTTP_QUERY_LOCATION)) {
        std::string text = narrow(*location);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
        // Trailing blanks are gone by now, so npos means an empty text. substr would throw on
        // npos; the size gives an empty string instead.
        head.location = text.substr(text.find_first_not_of(" \t") == std::string::npos ? text.size()
                                                                                       : text.find_first_not_of(" \t"));
    }
    if (auto type = header_value(request.get(), WINHTTP_QUERY_CONTENT_TYPE)) head.content_type = narrow(*type);
    if (auto length = header_value(request.get(), WINHTTP_QUERY_CONTENT_LENGTH)) {
        // Text that is no number, or one beyond 64 bits, throws; the length then stays unknown and
        // the transfer goes on.
        try {
            head.length = std::stoull(narrow(*length));
        } catch (...) {
        }
    }
    // Called for redirects and error statuses too. A refusal comes back as an error, so a handler
    // that needs the head afterwards must keep a copy, as download_icon does.
    if (!handlers.head(head)) return veld::error("the transfer was stopped");

    std::vector<char> buffer(kReceiveBufferSize);
    for (;;) {
        if (handlers.cancelled && handlers.cancelled()) return veld::error("the transfer was stopped");
        DWORD read = 0;
        if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
            return veld::error(last_error_text("the transfer failed"));
        }
        // A successful read of zero bytes marks the end of the body.
        if (read == 0) return {};
        if (!handlers.chunk(buffer.data(), read)) return veld::error("the transfer was stopped");
    }
}

}  // namespace tarn
