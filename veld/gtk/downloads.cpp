#include "downloads.hpp"

#include <optional>

#include "backend.hpp"
#include "detail/guard.hpp"

namespace veld::gtk {
namespace {

// The handler lives on the engine's view object, so a download finds it from the view it started
// in and it goes with the view.
constexpr const char* kHandlerKey = "veld-download-handler";
constexpr const char* kStateKey = "veld-download-state";
constexpr const char* kEngineWorkingSuffix = ".wkdownload";

using SharedHandler = std::shared_ptr<DownloadHandler>;

// One download's bookkeeping, owned by the download object.
struct DownloadState {
    SharedHandler handler;
    std::optional<std::filesystem::path> destination;
    bool failed = false;
    std::vector<glib::SignalConnection> connections;
};

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested_name, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    DownloadRequest request;
    if (const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download))) request.url = uri;
    if (suggested_name) request.suggested_name = suggested_name;
    request.working_suffix = kEngineWorkingSuffix;
    Result<std::filesystem::path> destination = error("no download destination");
    if (state->handler->destination) {
        (void)detail::guarded("The download destination handler",
                              [&] { destination = state->handler->destination(request); });
    }
    if (!destination) {
        webkit_download_cancel(download);
        return TRUE;
    }
    state->destination = *destination;
    if (state->handler->started) {
        // Weak: the download may be over and gone by the time the user asks to stop it.
        auto weak = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* ref) {
            g_weak_ref_clear(ref);
            delete ref;
        });
        g_weak_ref_init(weak.get(), download);
        auto cancel = [weak] {
            glib::Ref<WebKitDownload> running =
                glib::Ref<WebKitDownload>::adopt(static_cast<WebKitDownload*>(g_weak_ref_get(weak.get())));
            if (running) webkit_download_cancel(running.get());
        };
        (void)detail::guarded("The download-started handler",
                              [&] { state->handler->started(*destination, std::move(cancel)); });
    }
    // The handler created the file to hold the name; without this the engine would refuse the
    // existing file and then delete it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, destination->c_str());
    return TRUE;
}

void on_received_data(WebKitDownload* download, guint64, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    if (state->failed || !state->destination || !state->handler->progress) return;
    std::optional<std::uint64_t> size;
    if (WebKitURIResponse* response = webkit_download_get_response(download)) {
        if (guint64 length = webkit_uri_response_get_content_length(response); length > 0) size = length;
    }
    std::uint64_t received = webkit_download_get_received_data_length(download);
    (void)detail::guarded("The download-progress handler",
                          [&] { state->handler->progress(*state->destination, received, size); });
}

void on_failed(WebKitDownload*, GError* failure, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    state->failed = true;
    if (state->destination && state->handler->failed) {
        (void)detail::guarded("The download-failed handler", [&] {
            state->handler->failed(*state->destination, failure ? failure->message : "the download failed");
        });
    }
}

void on_finished(WebKitDownload*, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    // The engine also says "finished" after a failure.
    if (state->failed || !state->destination) return;
    if (state->handler->finished) {
        (void)detail::guarded("The download-finished handler", [&] { state->handler->finished(*state->destination); });
    }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (!view) return;
    auto* handler = static_cast<SharedHandler*>(g_object_get_data(G_OBJECT(view), kHandlerKey));
    if (!handler || !*handler) return;
    auto* state = new DownloadState{*handler};
    g_object_set_data_full(G_OBJECT(download), kStateKey, state,
                           [](gpointer data) { delete static_cast<DownloadState*>(data); });
    state->connections.push_back(glib::connect(download, "decide-destination", on_decide_destination, state));
    state->connections.push_back(glib::connect(download, "failed", on_failed, state));
    state->connections.push_back(glib::connect(download, "received-data", on_received_data, state));
    state->connections.push_back(glib::connect(download, "finished", on_finished, state));
}

}  // namespace

void connect_download_hook(WebKitWebContext* context) {
    // No data travels with the connection, so it may simply live as long as the context does.
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

Result<void> GtkWebViewImpl::set_download_handler_impl(DownloadHandler handler) {
    g_object_set_data_full(G_OBJECT(view_), kHandlerKey,
                           new SharedHandler(std::make_shared<DownloadHandler>(std::move(handler))),
                           [](gpointer data) { delete static_cast<SharedHandler*>(data); });
    return {};
}

}  // namespace veld::gtk
