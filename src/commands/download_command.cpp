// "download_file" from the page: the arguments are decoded on the calling thread, the download
// itself runs as a task so that neither the page nor the window waits for it.
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>

#include "commands/command_args.hpp"
#include "commands/dispatch.hpp"
#include "commands/download_file.hpp"
#include "commands/http_proxy.hpp"
#include "util/download_messages.hpp"
#include "windows/download_folder.hpp"
#include "windows/download_progress.hpp"
#include "windows/downloads_in_progress.hpp"
#include "windows/page_toast.hpp"

namespace tarn {
namespace {

// How long a download waits for the window to hand over cookies before it goes on without them.
constexpr auto kCookieWait = std::chrono::seconds(10);
constexpr auto kCookieSlice = std::chrono::milliseconds(100);

// Downloads still running when the process ends stop, and remove what they had written, before
// it is gone: the end of the process (the destruction of static objects) waits a little while for
// them. The count itself is never destroyed, so a download that takes longer is still safe.
struct RunningDownloads {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
    bool stopping = false;
};

RunningDownloads& running_downloads() {
    static auto* downloads = new RunningDownloads;
    return *downloads;
}

struct WaitForDownloadsAtExit {
    ~WaitForDownloadsAtExit() {
        auto& downloads = running_downloads();
        std::unique_lock lock(downloads.mutex);
        downloads.stopping = true;
        downloads.ended.wait_for(lock, std::chrono::seconds(5), [&] { return downloads.count == 0; });
    }
};

bool downloads_stopping() {
    auto& downloads = running_downloads();
    std::lock_guard lock(downloads.mutex);
    return downloads.stopping;
}

// Counted from its creation until it is gone.
struct RunningDownload {
    RunningDownload() {
        static WaitForDownloadsAtExit wait_at_exit;
        auto& downloads = running_downloads();
        std::lock_guard lock(downloads.mutex);
        ++downloads.count;
    }
    ~RunningDownload() {
        auto& downloads = running_downloads();
        std::lock_guard lock(downloads.mutex);
        --downloads.count;
        downloads.ended.notify_all();
    }
    RunningDownload(const RunningDownload&) = delete;
    RunningDownload& operator=(const RunningDownload&) = delete;
};

// The calling window, seen from the download's thread. It is held weakly: a download must not
// keep the program alive, and one still running when the program ends stops at once.
class WindowDownloadHost final : public DownloadHost {
public:
    WindowDownloadHost(const veld::Window& window, const std::optional<std::string>& language)
        : app_(window.app().weak()),
          window_(window.weak()),
          journal_(download_journal(window.app())),
          proxy_(request_proxy(window.app())),
          chinese_(messages_in_chinese(language, [](const char* name) { return std::getenv(name); })) {}

    veld::Result<std::filesystem::path> destination() override {
        auto app = app_.lock();
        if (!app) return veld::error("the application has ended");
        return resolve_download_destination(*app);
    }

    std::optional<std::string> current_url() override {
        auto window = window_.lock();
        if (!window) return std::nullopt;
        auto url = window->webview().url();
        if (!url) return std::nullopt;
        return *url;
    }

    std::optional<std::string> cookies_for(const std::string& url) override {
        auto window = window_.lock();
        if (!window) return std::nullopt;
        auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
        auto cookies = answer->get_future();
        window->webview().cookies_for_url(url, [answer](veld::Result<std::string> header) {
            answer->set_value(header ? std::optional(std::move(*header)) : std::nullopt);
        });
        window.reset();
        // Waited for in slices: a program that is ending answers no more, and its download stops
        // rather than wait out the whole time.
        for (auto waited = std::chrono::milliseconds(0); waited < kCookieWait; waited += kCookieSlice) {
            if (cookies.wait_for(kCookieSlice) == std::future_status::ready) return cookies.get();
            if (cancelled()) return std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<std::string> proxy() override { return proxy_; }

    void show_toast(std::string_view message) override {
        if (auto window = window_.lock()) tarn::show_toast(*window, message);
    }

    bool cancelled() override {
        return (ticket_ && ticket_->cancel_requested()) || !app_.lock() || downloads_stopping();
    }

    void transfer_started(const std::filesystem::path& file, std::optional<std::uint64_t> size) override {
        ticket_ = std::make_shared<DownloadTicket>();
        ticket_->report(0, size);
        // The ticket's cancel request is all that stops this transfer: it is asked after every piece.
        on_ui([window = window_, file, chinese = chinese_, ticket = ticket_](const veld::App&) {
            if (auto shown = window.lock()) track_download(*shown, file, chinese, ticket, nullptr);
        });
    }

    void transfer_progress(std::uint64_t received) override { ticket_->report_received(received); }

    void transfer_ended(DownloadOutcome outcome) override {
        on_ui([ticket = ticket_, outcome](const veld::App& app) { finish_download(app, ticket, outcome); });
    }

    void file_reserved(const std::filesystem::path& file, const veld::FileIdentity& identity) override {
        if (journal_) log_journal_failure(journal_->reserve(file, identity));
    }

    void file_released(const std::filesystem::path& file) override {
        if (journal_) log_journal_failure(journal_->release(file));
    }

private:
    void on_ui(std::function<void(const veld::App&)> work) {
        auto app = app_.lock();
        if (!app) return;
        app->post([weak = app_, work = std::move(work)] {
            if (auto app = weak.lock()) work(*app);
        });
    }

    veld::WeakApp app_;
    veld::WeakWindow window_;
    std::shared_ptr<DownloadJournal> journal_;
    std::optional<std::string> proxy_;
    bool chinese_;
    std::shared_ptr<DownloadTicket> ticket_;
};

// The keys of `params` decode like top-level arguments, and their errors name `params`.
std::expected<std::optional<std::string>, std::string> params_field(const veld::Invoke& call, const veld::Json& params,
                                                                    const char* key, bool required) {
    if (!params.contains(key)) {
        if (!required) return std::nullopt;
        return std::unexpected(invalid_args(call.command, "params", std::string("missing field `") + key + "`"));
    }
    veld::Invoke inner = call;
    inner.args = params;
    std::expected<std::optional<std::string>, std::string> value;
    if (required) {
        auto text = string_arg(inner, key);
        if (text) return std::optional(std::move(*text));
        value = std::unexpected(text.error());
    } else {
        value = nullable_string_arg(inner, key);
        if (value) return value;
    }
    std::string prefix = invalid_args(call.command, key, "");
    std::string message = value.error().starts_with(prefix) ? value.error().substr(prefix.size()) : value.error();
    return std::unexpected(invalid_args(call.command, "params", message));
}

std::expected<DownloadFileParams, std::string> decode_download_params(const veld::Invoke& call) {
    auto params = object_arg(call, "params");
    if (!params) return std::unexpected(params.error());
    DownloadFileParams decoded;
    struct Field {
        const char* key;
        bool required;
        std::optional<std::string>* optional_target;
        std::string* target;
    };
    const Field fields[] = {
        {"url", true, nullptr, &decoded.url},
        {"filename", true, nullptr, &decoded.filename},
        {"language", false, &decoded.language, nullptr},
        {"user_agent", false, &decoded.user_agent, nullptr},
        {"page_url", false, &decoded.page_url, nullptr},
    };
    for (const auto& field : fields) {
        auto value = params_field(call, *params, field.key, field.required);
        if (!value) return std::unexpected(value.error());
        if (field.target) {
            *field.target = std::move(**value);
        } else {
            *field.optional_target = std::move(*value);
        }
    }
    return decoded;
}

}  // namespace

void dispatch_download_file(veld::Invoke& call) {
    auto params = decode_download_params(call);
    if (!params) {
        call.responder.reject(params.error());
        return;
    }
    auto host = std::make_shared<WindowDownloadHost>(call.window, params->language);
    // Counted until the task is gone, whether it ran or not.
    auto running = std::make_shared<RunningDownload>();
    call.window.app().tasks().spawn([host, running, responder = call.responder, params = std::move(*params)] {
        if (auto done = download_file(params, *host); done) {
            responder.resolve(nullptr);
        } else {
            responder.reject(done.error());
        }
    });
}

}  // namespace tarn
