/*
 * Turns two WebKit signals, the end of a web process and a failed load, into calls of the window's
 * option hooks. Both handlers get the window as their data, look the hook up at the time of the
 * signal and do nothing of their own without one. A failed load is first sorted by its error, so
 * that only network trouble reaches the hook, whose answer decides whether WebKit still shows its
 * own error page.
 */
#include "page_failures.hpp"

#include "backend.hpp"
#include "detail/guard.hpp"

namespace veld::gtk {
namespace {

// Reasons without a case of their own, including ones a later engine may add, become Other.
RendererEnd renderer_end_of(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return RendererEnd::Crashed;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return RendererEnd::MemoryLimit;
        default:
            return RendererEnd::Other;
    }
}

void on_renderer_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* window = static_cast<GtkWindowImpl*>(data);
    const auto& hook = window->options().on_renderer_ended;
    if (!hook) return;
    (void)detail::guarded("The renderer-ended handler",
                          [&] { hook(WebView(window->gtk_webview()), renderer_end_of(reason)); });
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri, GError* error, gpointer data) {
    auto* window = static_cast<GtkWindowImpl*>(data);
    const auto& hook = window->options().on_network_failure;
    if (!hook || !failing_uri || !is_network_error(error)) return FALSE;
    NetworkFailure failure{failing_uri, error ? error->message : ""};
    // Stays false if the hook ends without an answer, which leaves the failure to the engine. TRUE
    // stops WebKit's own error page.
    bool shown = false;
    (void)detail::guarded("The network-failure handler",
                          [&] { shown = hook(WebView(window->gtk_webview()), failure); });
    return shown ? TRUE : FALSE;
}

}  // namespace

bool is_network_error(const GError* error) {
    // The engine passes the network library's own errors through; certificate errors, cancelled
    // loads and the engine's policy refusals come in its own domains.
    if (!error) return false;
    // Every resolver error counts, whatever its code. The I/O domain is filtered by code because
    // it also holds cancellations and local file errors.
    if (error->domain == G_RESOLVER_ERROR) return true;
    if (error->domain != G_IO_ERROR) return false;
    switch (error->code) {
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_HOST_NOT_FOUND:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
        case G_IO_ERROR_TIMED_OUT:
        case G_IO_ERROR_PROXY_FAILED:
            return true;
        default:
            return false;
    }
}

// The handlers receive the bare window pointer, so the returned connections must be dropped before
// the window is gone.
std::vector<glib::SignalConnection> connect_page_failures(WebKitWebView* view, GtkWindowImpl* window) {
    std::vector<glib::SignalConnection> connections;
    connections.push_back(glib::connect(view, "web-process-terminated", on_renderer_ended, window));
    connections.push_back(glib::connect(view, "load-failed", on_load_failed, window));
    return connections;
}

// --- the program's pages -------------------------------------------------------------------------

Result<void> GtkWebViewImpl::show_page_for_impl(const std::string& html, const std::string& url) {
    // As a substitute for `url`: the engine keeps `url` as the address and a reload fetches it.
    webkit_web_view_load_alternate_html(view_, html.c_str(), url.c_str(), url.c_str());
    return {};
}

}  // namespace veld::gtk
