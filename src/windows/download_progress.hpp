#pragma once
// Downloads as the user follows them: a row on the strip of the window that started the download
// once it has run for a second, the combined progress on the launcher entry, and a notification
// when one ends while its window is hidden or not active. Both kinds of downloads, the command's
// and the engine's, report here.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "util/download_progress.hpp"
#include "veld/app.hpp"

namespace tarn {

// One download's latest amounts and the user's wish to stop it, shared between the thread that
// runs the download and the user-interface thread. Thread-safe; reporting costs two stores.
class DownloadTicket {
public:
    void report(std::uint64_t received, std::optional<std::uint64_t> size) {
        received_.store(received, std::memory_order_relaxed);
        size_.store(size ? static_cast<std::int64_t>(*size) : -1, std::memory_order_relaxed);
    }
    void report_received(std::uint64_t received) { received_.store(received, std::memory_order_relaxed); }
    DownloadAmount amount() const;
    void request_cancel() { cancel_.store(true); }
    bool cancel_requested() const { return cancel_.load(); }

private:
    std::atomic<std::uint64_t> received_{0};
    std::atomic<std::int64_t> size_{-1};
    std::atomic<bool> cancel_{false};
};

// Follows a download that has begun writing `path` for `window`; `cancel` stops it (its end is then
// reported as Cancelled). User-interface thread.
void track_download(const veld::Window& window, const std::filesystem::path& path, bool chinese,
                    std::shared_ptr<DownloadTicket> ticket, std::function<void()> cancel);

// The download has ended. User-interface thread.
void finish_download(const veld::App& app, const std::shared_ptr<DownloadTicket>& ticket, DownloadOutcome outcome);

}  // namespace tarn
