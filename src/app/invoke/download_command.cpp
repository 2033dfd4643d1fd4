// "download_file" from the page: the arguments are decoded on the calling thread, the download
// itself runs as a task so that neither the page nor the window waits for it.
#include <future>

#include "app/invoke/dispatchers.hpp"
#include "app/invoke/download_file.hpp"
#include "lib/command_args.hpp"
#include "util/download_destination.hpp"
#include "util/download_messages.hpp"

namespace tarn {
namespace {

// How long a download waits for the window to hand over cookies before it goes on without them.
constexpr auto kCookieWait = std::chrono::seconds(10);

// The calling window, seen from the download's thread.
class WindowDownloadHost final : public DownloadHost {
public:
    WindowDownloadHost(veld::App app, veld::Window window) : app_(std::move(app)), window_(std::move(window)) {}

    veld::Result<std::filesystem::path> destination() override { return resolve_download_destination(app_); }

    std::optional<std::string> current_url() override {
        auto url = window_.webview().url();
        if (!url) return std::nullopt;
        return *url;
    }

    std::optional<std::string> cookies_for(const std::string& url) override {
        // The promise is shared with the callback because the wait below can give up first: an
        // answer that comes after the timeout still finds a live promise, not one that went away
        // with this frame.
        auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
        auto cookies = answer->get_future();
        window_.webview().cookies_for_url(url, [answer](veld::Result<std::string> header) {
            // A failed lookup is passed on as no cookies, so the caller cannot tell it from a
            // timeout.
            answer->set_value(header ? std::optional(std::move(*header)) : std::nullopt);
        });
        // Blocks the calling thread for up to kCookieWait, which is why it belongs in the spawned
        // task and not in the command handler.
        if (cookies.wait_for(kCookieWait) != std::future_status::ready) return std::nullopt;
        return cookies.get();
    }

    void show_toast(std::string_view message) override { tarn::show_toast(window_, message); }

private:
    veld::App app_;
    veld::Window window_;
};

// The keys of `params` decode like top-level arguments, and their errors name `params`.
std::expected<std::optional<std::string>, std::string> params_field(const veld::Invoke& call, const veld::Json& params,
                                                                    const char* key, bool required) {
    // Absence is settled here, so the decoders below see only keys that exist; an explicit null
    // still goes on to them.
    if (!params.contains(key)) {
        if (!required) return std::nullopt;
        return std::unexpected(invalid_args(call.command, "params", std::string("missing field `") + key + "`"));
    }
    // The decoders look in `args`, so a copy of the call carries `params` there and the original
    // stays as it was.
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
    // Swaps the opening of the inner error: "invalid args `url` for command `download_file`:
    // invalid type: null" comes out as "invalid args `params` for command `download_file`: invalid
    // type: null". A message with another opening is kept whole.
    std::string prefix = invalid_args(call.command, key, "");
    std::string message = value.error().starts_with(prefix) ? value.error().substr(prefix.size()) : value.error();
    return std::unexpected(invalid_args(call.command, "params", message));
}

// Rows are decoded in table order and the first failure ends the work, so when both `url` and
// `filename` are bad the page hears about `url`. Each row must set exactly one of its two targets,
// the one that fits `required`.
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
        // A required field that decoded without error holds a text, so the second dereference is
        // valid; an optional one may move in as none.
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
    veld::App app = call.window.app();
    // The task takes its own copies, since `call` is only a reference and this function returns
    // while the download runs. The copied responder gives the page its answer later.
    app.tasks().spawn([app, window = call.window, responder = call.responder, params = std::move(*params)] {
        WindowDownloadHost host(app, window);
        if (auto done = download_file(params, host); done) {
            responder.resolve(nullptr);
        } else {
            responder.reject(done.error());
        }
    });
}

}  // namespace tarn
