// Page calls arriving from the bridge extension. The caller is named by what the engine says about
// the frame that sent the call (its URL and origin, carried by the extension) and by the web view it
// arrived on (its label): never by anything the page wrote itself.
#include "bridge.hpp"

#include <string>

#include "backend.hpp"
#include "detail/access.hpp"
#include "detail/bridge_routes.hpp"
#include "detail/bridge_wire.hpp"
#include "detail/guard.hpp"
#include "detail/reply_once.hpp"
#include "web_context.hpp"

namespace veld::gtk {
namespace {

// Answers go back as the reply to the extension's message.
struct MessageRoute {
    glib::Ref<WebKitUserMessage> message;

    std::string encode(bool, const Json& value) const { return bridge::encode_value(value); }
    void deliver(bool ok, const std::string& text) const {
        GVariant* parameters = g_variant_new(bridge::kReplyFormat, ok ? TRUE : FALSE, text.c_str());
        webkit_user_message_send_reply(message.get(), webkit_user_message_new("veld:reply", parameters));
    }
    void release() const {}
};

std::string local_origin() { return std::string(kLocalOrigin); }

void handle_call(GtkWindowImpl& window, GtkAppImpl& app, WebKitUserMessage* message, const Responder& responder) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
        responder.reject("malformed bridge message");
        return;
    }
    gsize length = 0;
    const char* text = g_variant_get_string(parameters, &length);
    auto request = bridge::decode_request(std::string_view(text, length));
    if (!request) {
        responder.reject(request.error());
        return;
    }
    detail::AccessRequest access{window.label(), request->url, request->origin, request->command};
    if (!detail::command_allowed(app.capabilities(), access, local_origin())) {
        responder.reject(detail::not_allowed_text(request->command));
        return;
    }
    Invoke call{std::move(request->command), std::move(request->args), Window(window.shared_from_this()),
                std::move(request->url), responder};
    detail::route_call(app.hooks().services, app.hooks().invoke_handler, call);
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), bridge::kInvokeMessage) != 0) return FALSE;
    auto* window = static_cast<GtkWindowImpl*>(data);
    auto app = std::static_pointer_cast<GtkAppImpl>(window->app());
    auto channel = std::make_shared<detail::ReplyOnce<MessageRoute>>(
        MessageRoute{glib::Ref<WebKitUserMessage>::borrow(message)}, app);
    Responder responder([channel](bool ok, Json value) { channel->send(ok, value); });
    // Nothing a command does may take the process down with it; the page learns what went wrong.
    if (auto done = detail::guarded("A page call", [&] { handle_call(*window, *app, message, responder); }); !done) {
        responder.reject(done.error().empty() ? "the command failed" : "the command failed: " + done.error());
    }
    return TRUE;
}

}  // namespace

glib::SignalConnection connect_page_bridge(WebKitWebView* view, GtkWindowImpl* window) {
    return glib::connect(view, "user-message-received", on_user_message, window);
}

}  // namespace veld::gtk
