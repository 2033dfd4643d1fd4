#pragma once
// The download command's HTTP side: one process-wide client, and a transfer per download that
// sends plain GET requests and hands the body over chunk by chunk. Redirects are not followed
// here; the command follows them itself.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/url.hpp"
#include "veld/result.hpp"

namespace tarn {

// Where the program's own HTTP client is a shared library (Linux), it is loaded at the first
// transfer, not linked: most runs never download through the program, and the library with what
// it brings (TLS, LDAP, SSH, ...) would cost every run over a MiB. Packages name it among what the
// program needs.
inline constexpr const char* kHttpLibrary = "libcurl.so.4";

struct ResponseHead {
    long status = 0;
    std::optional<std::string> location;      // the raw value, surrounding blanks removed
    std::optional<std::uint64_t> length;      // the body's announced size
    std::optional<std::string> content_type;  // the Content-Type value as sent
};

struct TransferHandlers {
    // Once the head of the final response is in (informational 1xx answers are skipped); false
    // stops the transfer and drops the body.
    std::function<bool(const ResponseHead&)> head;
    // Each piece of the body, in order; false stops the transfer.
    std::function<bool(const char* data, std::size_t size)> chunk;
    // Asked now and then, also while nothing arrives; true stops the transfer.
    std::function<bool()> cancelled;
};

class HttpTransfer {
public:
    // Builds the process-wide client on first use; a failed build is kept and answered again.
    // The error is the client library's message. Every request goes through `proxy` when one is
    // given (see request_proxy), whatever the environment says; otherwise as the environment says.
    static veld::Result<HttpTransfer> open(const std::optional<std::string>& proxy);

    HttpTransfer(HttpTransfer&&) noexcept;
    HttpTransfer& operator=(HttpTransfer&&) noexcept;
    ~HttpTransfer();

    // One GET of `url` with exactly these extra headers (name, value). Fails with the transport's
    // message, also when a handler stopped it.
    veld::Result<void> get(const Url& url, const std::vector<std::pair<std::string, std::string>>& headers,
                           TransferHandlers& handlers);

private:
    struct State;
    explicit HttpTransfer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// "404 Not Found"; "599 <unknown status code>" for a code without a standard phrase.
std::string http_status_text(long status);

// A value that may be sent in a header: no control characters other than tab.
bool is_valid_header_value(std::string_view value);

// Visible ASCII and tab: the only Location values that are read as text.
bool is_visible_ascii(std::string_view value);

// The address as sent on the wire: without its fragment, and with the characters that may not
// appear in a request line percent-encoded.
std::string request_url_text(const Url& url);

}  // namespace tarn
