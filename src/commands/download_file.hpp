#pragma once
// The "download_file" command: fetches what the page points at over the host's own HTTP client,
// with the page's cookies, user agent and referrer, following redirects itself, and streams the
// body into a new file in the download folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/download_progress.hpp"
#include "veld/files.hpp"
#include "veld/result.hpp"

namespace tarn {

struct DownloadFileParams {
    std::string url;
    std::string filename;
    std::optional<std::string> language;
    std::optional<std::string> user_agent;
    std::optional<std::string> page_url;
};

// What a download needs from the window that asked for it. Called from the download's own
// thread; implementations must not block it for long.
class DownloadHost {
public:
    virtual ~DownloadHost() = default;
    virtual veld::Result<std::filesystem::path> destination() = 0;
    // The address of the page the web view shows, when it can be read.
    virtual std::optional<std::string> current_url() = 0;
    // The Cookie header value for `url`, asked afresh; nothing when there are none or the lookup fails.
    virtual std::optional<std::string> cookies_for(const std::string& url) = 0;
    // The proxy the requests go through (see request_proxy); nothing for the system's settings.
    virtual std::optional<std::string> proxy() { return std::nullopt; }
    virtual void show_toast(std::string_view message) = 0;
    // True once the download should stop at once (the program is ending, the user cancelled it).
    virtual bool cancelled() { return false; }
    // The body has begun to arrive into `file`; `size` when the server announced it.
    virtual void transfer_started(const std::filesystem::path& file, std::optional<std::uint64_t> size) {
        (void)file;
        (void)size;
    }
    // Bytes written so far, after every piece: must cost next to nothing.
    virtual void transfer_progress(std::uint64_t received) { (void)received; }
    // The transfer that started has ended so.
    virtual void transfer_ended(DownloadOutcome outcome) { (void)outcome; }
    // The download created `file` and answers for it until it is released (kept whole, or
    // removed): a program killed in between leaves a record, and its next start removes the file.
    virtual void file_reserved(const std::filesystem::path& file, const veld::FileIdentity& identity) {
        (void)file;
        (void)identity;
    }
    virtual void file_released(const std::filesystem::path& file) { (void)file; }
};

inline constexpr int kMaxDownloadRedirects = 10;

// Runs one download to its end on the calling thread. The error is the text the page's promise
// is rejected with; the toasts have been shown by then.
veld::Result<void> download_file(const DownloadFileParams& params, DownloadHost& host);

}  // namespace tarn
