/*
 * Runs one download from the first toast to the finished file, with one request per hop of a
 * redirect chain. Each hop gathers its headers, and the transfer's handlers note in an Exchange
 * what came back: the head, the created file, a create or write error. The loop judges those notes
 * only after the transfer has returned, because a handler that refuses an answer makes the
 * transfer itself fail too. Each Exchange dies before the one TransferReport, so the host sees the
 * file released before it hears how the transfer ended.
 */
#include "commands/download_file.hpp"

#include <cstdio>
#include <utility>
#include <vector>

#include "commands/download_http.hpp"
#include "commands/download_referrer.hpp"
#include "util/download_files.hpp"
#include "util/download_messages.hpp"
#include "util/download_names.hpp"
#include "util/url.hpp"
#include "veld/files.hpp"

namespace tarn {
namespace {

bool is_web(const Url& url) { return url.scheme == "http" || url.scheme == "https"; }

// Other 3xx answers, such as 304, are not followed and end as a failed HTTP status.
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// What one request's answer came to, filled in by the transfer's handlers. The file it created is
// released when the exchange ends, after it has been kept or removed.
struct Exchange {
    explicit Exchange(DownloadHost& host) : host(host) {}
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange() {
        if (file) host.file_released(file->path);
    }
    DownloadHost& host;
    std::optional<ResponseHead> head;
    std::optional<CreatedFile> file;
    std::optional<std::string> create_error;
    std::optional<std::string> write_error;
};

// The file is named by device and inode as well as by path. A failed removal is only logged, so
// the page still gets the error that ended the download.
void remove_partial(const CreatedFile& file) {
    if (auto removed = remove_created_file(file.path, file.device, file.inode); !removed) {
        std::fprintf(stderr, "[Tarn] Failed to remove partial download %s: %s\n",
                     veld::utf8_from_path(file.path).c_str(), removed.error().c_str());
    }
}

// Tells the host how a transfer that started has ended, whichever way the download returns.
class TransferReport {
public:
    explicit TransferReport(DownloadHost& host) : host_(host) {}
    TransferReport(const TransferReport&) = delete;
    TransferReport& operator=(const TransferReport&) = delete;
    // Reports nothing when no body was started. A finished save is tested first, so a cancel that
    // arrives after it still counts as Saved.
    ~TransferReport() {
        if (!started_) return;
        host_.transfer_ended(saved_              ? DownloadOutcome::Saved
                             : host_.cancelled() ? DownloadOutcome::Cancelled
                                                 : DownloadOutcome::Failed);
    }
    void started(const std::filesystem::path& file, std::optional<std::uint64_t> size) {
        started_ = true;
        host_.transfer_started(file, size);
    }
    // Turns piece sizes into a running total: pieces of 1000 and 500 bytes are reported as 1000,
    // then 1500.
    void received(std::size_t size) {
        received_ += size;
        host_.transfer_progress(received_);
    }
    void saved() { saved_ = true; }

private:
    DownloadHost& host_;
    bool started_ = false;
    bool saved_ = false;
    std::uint64_t received_ = 0;
};

}  // namespace

veld::Result<void> download_file(const DownloadFileParams& params, DownloadHost& host) {
    auto toast = [&](DownloadStatus status) { host.show_toast(choose_status_message(status, params.language)); };
    // Without a status the promise is rejected and no second toast follows the Start one.
    auto fail = [&](std::optional<DownloadStatus> status, std::string text) -> veld::Result<void> {
        if (status) toast(*status);
        return veld::error(std::move(text));
    };

    toast(DownloadStatus::Start);
    auto folder = host.destination();
    if (!folder) return fail(DownloadStatus::CannotSave, folder.error());
    std::filesystem::path output = *folder / make_file_name(params.filename);
    if (!path_is_utf8(output)) return fail(std::nullopt, "Invalid output path");
    auto url = parse_url(params.url);
    if (!url) return fail(std::nullopt, "Invalid URL: " + url.error());
    std::optional<std::string> referrer_source;
    if (params.page_url) referrer_source = first_referrer_source(params.page_url, host.current_url());
    // One transfer serves all hops; only the URL, headers and handlers change between them.
    auto transfer = HttpTransfer::open(host.proxy());
    if (!transfer) return fail(DownloadStatus::Failure, "Failed to build download HTTP client: " + transfer.error());

    Url current = *url;
    int redirects = 0;
    TransferReport report(host);
    while (true) {
        // Tested again on each hop, since a redirect may lead to another scheme.
        if (!is_web(current)) return fail(DownloadStatus::Failure, "Downloads require an HTTP(S) URL");

        std::vector<std::pair<std::string, std::string>> headers;
        // Asked for the current address on each hop, so a redirect to another host does not carry
        // the first host's cookies along. A value that cannot stand in a header is left out
        // instead of failing the download.
        auto cookies = host.cookies_for(current.text);
        if (cookies && !cookies->empty() && is_valid_header_value(*cookies)) headers.emplace_back("Cookie", *cookies);
        if (params.user_agent && is_valid_header_value(*params.user_agent)) {
            headers.emplace_back("User-Agent", *params.user_agent);
        }
        auto referrer = referrer_for(referrer_source, current);
        if (referrer && !is_valid_header_value(*referrer)) referrer.reset();
        if (referrer) headers.emplace_back("Referer", *referrer);
        // The next hop starts from what this one sent, so a referrer that was shortened or dropped
        // here is not restored later.
        referrer_source = referrer;

        Exchange exchange(host);
        TransferHandlers handlers;
        handlers.head = [&](const ResponseHead& head) {
            exchange.head = head;
            // A redirect's body is never read; nor is the body of a failed request.
            if (is_redirect(head.status) && head.location) return false;
            if (!is_success(head.status)) return false;
            // Created only once a success head is in, so redirects and error pages leave no file
            // behind.
            auto created = create_free_file(output);
            if (!created) {
                exchange.create_error = created.error();
                return false;
            }
            // Reserved before the first byte is written, and before the move below empties the
            // path it reads.
            host.file_reserved(created->path, {created->device, created->inode});
            exchange.file = std::move(*created);
            report.started(exchange.file->path, head.length);
            return true;
        };
        handlers.chunk = [&](const char* data, std::size_t size) {
            if (auto written = write_all(exchange.file->file.get(), data, size); !written) {
                exchange.write_error = written.error();
                return false;
            }
            report.received(size);
            return true;
        };
        handlers.cancelled = [&host] { return host.cancelled(); };
        auto received = transfer->get(current, headers, handlers);

        // No head means that the request failed or was cancelled before an answer came.
        if (!exchange.head) return fail(DownloadStatus::Failure, received ? "empty response" : received.error());
        const ResponseHead& head = *exchange.head;
        if (is_redirect(head.status) && head.location) {
            // Ten redirects are followed, which makes eleven requests; if the eleventh is answered
            // with a redirect too, the count is already 10 and the download fails.
            if (redirects == kMaxDownloadRedirects)
                return fail(DownloadStatus::Failure, "Download exceeded 10 redirects");
            if (!is_visible_ascii(*head.location)) {
                return fail(DownloadStatus::Failure,
                            "Invalid download redirect: the Location header is not visible ASCII text");
            }
            auto next = resolve_url(current, *head.location);
            if (!next) return fail(DownloadStatus::Failure, "Invalid download redirect: " + next.error());
            current = std::move(*next);
            ++redirects;
            continue;
        }
        // A redirect status without a Location also ends here.
        if (!is_success(head.status)) {
            return fail(DownloadStatus::Failure, "Download failed with HTTP status " + http_status_text(head.status));
        }
        // Must come before exchange.file is used, which is empty when creation failed.
        if (exchange.create_error) {
            return fail(DownloadStatus::CannotSave, "Failed to create file: " + *exchange.create_error);
        }
        CreatedFile& file = *exchange.file;
        // Tested before the transfer's own result, which is an error as well after a refused chunk
        // and would hide the real cause.
        if (exchange.write_error) {
            (void)file.file.close();
            remove_partial(file);
            return fail(DownloadStatus::CannotSave, "Failed to write chunk: " + *exchange.write_error);
        }
        // The connection broke or the download was cancelled midway; the report tells the host
        // which of the two.
        if (!received) {
            (void)file.file.close();
            remove_partial(file);
            return fail(std::nullopt, "Failed to get chunk: " + received.error());
        }
        // Closing can still bring up a write error, so the file counts as saved only after it
        // succeeds.
        if (auto finished = file.file.close(); !finished) {
            remove_partial(file);
            return fail(DownloadStatus::CannotSave, "Failed to finish writing file: " + finished.error());
        }
        report.saved();
        toast(DownloadStatus::Success);
        return {};
    }
}

}  // namespace tarn
