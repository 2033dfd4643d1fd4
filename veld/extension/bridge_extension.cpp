// The page bridge inside the web process. Every frame gets a frozen `window.__VELD__` whose calls go
// through a native function bound to that frame and to the document it was installed for; the
// shell learns the caller's URL and origin from the frame itself, never from the page.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <memory>
#include <string>

#include "detail/bridge_wire.hpp"
#include "field_focus.hpp"
#include "glib/handles.hpp"
#include "memory_release.hpp"
#include "scripts/scripts.hpp"

namespace {

WebKitWebExtension* extension_ = nullptr;
std::uint64_t last_document_ = 0;

using veld::glib::GCharPtr;
using veld::glib::Ref;

// A world of the shell's own: the page's changes to its globals do not reach it, so what is read
// there is the engine's answer.
WebKitScriptWorld* private_world() {
    static WebKitScriptWorld* world = webkit_script_world_new_with_name("veld-bridge");
    return world;
}

// Which document a binding or a call belongs to: a number for each window object the frame gets,
// kept on the document's global in the private world. That global comes back with the
// document when the engine restores it from its back-forward cache, while a function kept from an
// earlier document of the frame no longer matches.
constexpr const char* kDocumentProperty = "__veldDocument";

Ref<JSCValue> private_global(WebKitFrame* frame) {
    auto context = Ref<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, private_world()));
    if (!context) return {};
    return Ref<JSCValue>::adopt(jsc_context_get_global_object(context.get()));
}

std::uint64_t current_document(WebKitFrame* frame) {
    Ref<JSCValue> global = private_global(frame);
    if (!global) return 0;
    auto id = Ref<JSCValue>::adopt(jsc_value_object_get_property(global.get(), kDocumentProperty));
    return id && jsc_value_is_number(id.get()) ? static_cast<std::uint64_t>(jsc_value_to_double(id.get())) : 0;
}

void mark_document(WebKitFrame* frame, std::uint64_t document) {
    Ref<JSCValue> global = private_global(frame);
    if (!global) return;
    auto id =
        Ref<JSCValue>::adopt(jsc_value_new_number(jsc_value_get_context(global.get()), static_cast<double>(document)));
    jsc_value_object_define_property_data(global.get(), kDocumentProperty, JSC_VALUE_PROPERTY_CONFIGURABLE, id.get());
}

struct Binding {
    GWeakRef frame;
    std::uint64_t page_id;
    std::uint64_t document;
    // Shared with the document's calls still waiting: the count outlives the binding while they do.
    std::shared_ptr<int> calls_in_flight = std::make_shared<int>(0);
};

void free_binding(gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    g_weak_ref_clear(&binding->frame);
    delete binding;
}

struct PendingCall {
    GWeakRef frame;
    std::uint64_t document;
    Ref<JSCValue> resolve;
    Ref<JSCValue> reject;
    std::shared_ptr<int> calls_in_flight;
    ~PendingCall() {
        --*calls_in_flight;
        g_weak_ref_clear(&frame);
    }
};

// The frame, if it still shows the document the call came from.
Ref<WebKitFrame> live_frame(GWeakRef* ref, std::uint64_t document) {
    auto frame = Ref<WebKitFrame>::adopt(static_cast<WebKitFrame*>(g_weak_ref_get(ref)));
    if (frame && current_document(frame.get()) != document) frame.reset();
    return frame;
}

void settle(JSCValue* function, JSCValue* value) {
    auto ignored = Ref<JSCValue>::adopt(jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE));
}

void reject_with(JSCValue* reject, const std::string& text) {
    auto message = Ref<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(reject), text.c_str()));
    settle(reject, message.get());
}

std::string read_origin(WebKitFrame* frame) {
    Ref<JSCValue> global = private_global(frame);
    if (!global) return "null";
    auto origin = Ref<JSCValue>::adopt(jsc_value_object_get_property(global.get(), "origin"));
    if (!origin || !jsc_value_is_string(origin.get())) return "null";
    GCharPtr text(jsc_value_to_string(origin.get()));
    return text ? text.get() : "null";
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    veld::glib::ErrorSlot failure;
    auto reply = Ref<WebKitUserMessage>::adopt(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, failure.out()));
    // A document that has gone gets nothing: its promises went with it.
    if (!live_frame(&call->frame, call->document)) return;
    if (failure) {
        reject_with(call->reject.get(), "the host did not answer: " + failure.message());
        return;
    }
    GVariant* parameters = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(veld::bridge::kReplyFormat))) {
        reject_with(call->reject.get(), "the host's answer could not be read");
        return;
    }
    gboolean ok = FALSE;
    const char* text = nullptr;
    g_variant_get(parameters, "(b&s)", &ok, &text);
    JSCContext* context = jsc_value_get_context(call->resolve.get());
    auto value = Ref<JSCValue>::adopt(jsc_value_new_from_json(context, text));
    if (!value) {
        jsc_context_clear_exception(context);
        reject_with(call->reject.get(), "the host's answer could not be read");
        return;
    }
    settle(ok ? call->resolve.get() : call->reject.get(), value.get());
}

// post(command, args, resolve, reject), called only by the installer's `invoke`.
void on_post(GPtrArray* arguments, gpointer data) {
    auto* binding = static_cast<Binding*>(data);
    if (arguments->len < 4) return;
    auto* command = static_cast<JSCValue*>(g_ptr_array_index(arguments, 0));
    auto* args = static_cast<JSCValue*>(g_ptr_array_index(arguments, 1));
    auto* resolve = static_cast<JSCValue*>(g_ptr_array_index(arguments, 2));
    auto* reject = static_cast<JSCValue*>(g_ptr_array_index(arguments, 3));
    if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;

    Ref<WebKitFrame> frame = live_frame(&binding->frame, binding->document);
    if (!frame) {
        reject_with(reject, "the document that made this call is no longer shown");
        return;
    }
    if (!jsc_value_is_string(command)) {
        reject_with(reject, "the command name must be a string");
        return;
    }
    veld::glib::Handle<GBytes, g_bytes_unref> command_bytes(jsc_value_to_string_as_bytes(command));
    gsize command_size = 0;
    const char* command_data =
        command_bytes ? static_cast<const char*>(g_bytes_get_data(command_bytes.get(), &command_size)) : nullptr;
    if (command_size > veld::bridge::kMaxCommandBytes) {
        reject_with(reject, "the command name is too long");
        return;
    }
    std::string command_text(command_data ? command_data : "", command_size);
    // A name cut short at a NUL would be checked and run as another name.
    if (command_text.find('\0') != std::string::npos) {
        reject_with(reject, "the command name is not valid");
        return;
    }
    std::string args_json = "{}";
    if (!jsc_value_is_undefined(args)) {
        JSCContext* context = jsc_value_get_context(args);
        GCharPtr json(jsc_value_to_json(args, 0));
        if (JSCException* exception = jsc_context_get_exception(context)) {
            std::string why = jsc_exception_get_message(exception) ? jsc_exception_get_message(exception) : "";
            jsc_context_clear_exception(context);
            reject_with(reject, "the arguments cannot be sent: " + why);
            return;
        }
        if (!json) {
            reject_with(reject, "the arguments cannot be sent as JSON");
            return;
        }
        args_json = json.get();
    }
    if (args_json.size() > veld::bridge::kMaxMessageBytes - veld::bridge::kMaxCommandBytes - 4096) {
        reject_with(reject, "the arguments are too large to send");
        return;
    }
    WebKitWebPage* page = webkit_web_extension_get_page(extension_, binding->page_id);
    if (!page) {
        reject_with(reject, "the page is closing");
        return;
    }
    if (*binding->calls_in_flight >= veld::bridge::kMaxCallsInFlight) {
        reject_with(reject, "too many calls of this page are waiting for an answer (" +
                                std::to_string(veld::bridge::kMaxCallsInFlight) + "); wait for some to finish");
        return;
    }
    const char* uri = webkit_frame_get_uri(frame.get());
    std::string origin = read_origin(frame.get());
    std::string message_text = veld::bridge::encode_request(command_text, args_json, uri ? uri : "", origin);
    if (!g_utf8_validate(message_text.data(), static_cast<gssize>(message_text.size()), nullptr)) {
        reject_with(reject, "the call cannot be sent: it is not valid text");
        return;
    }
    ++*binding->calls_in_flight;
    auto* call = new PendingCall{
        {}, binding->document, Ref<JSCValue>::borrow(resolve), Ref<JSCValue>::borrow(reject), binding->calls_in_flight};
    g_weak_ref_init(&call->frame, frame.get());
    WebKitUserMessage* message = webkit_user_message_new(
        veld::bridge::kInvokeMessage, g_variant_new_take_string(g_strndup(message_text.data(), message_text.size())));
    webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, call);
}

// The shell logs the line as its own, through the program's sink.
void log_in_host(const std::string& line) {
    webkit_web_extension_send_message_to_context(
        extension_, webkit_user_message_new(veld::bridge::kLogMessage, g_variant_new_string(line.c_str())), nullptr,
        nullptr, nullptr);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    // A frame's first about:blank document hands its window object on to a same-origin document
    // that replaces it: the engine reports a cleared window object, but the global, and the bridge
    // already on it, stay. They belong together, so nothing changes.
    if (current_document(frame) != 0) return;
    std::uint64_t document = ++last_document_;
    mark_document(frame, document);
    veld::extension::watch_first_field_focus(extension_, page, frame, private_world());

    std::string_view source = veld::scripts::find("bridge.js");
    auto context = Ref<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    if (source.empty() || !context) return;
    auto* binding = new Binding{{}, webkit_web_page_get_id(page), document};
    g_weak_ref_init(&binding->frame, frame);
    auto post = Ref<JSCValue>::adopt(jsc_value_new_function_variadic(context.get(), nullptr, G_CALLBACK(on_post),
                                                                     binding, free_binding, G_TYPE_NONE));
    auto installer = Ref<JSCValue>::adopt(jsc_context_evaluate_with_source_uri(
        context.get(), source.data(), static_cast<gssize>(source.size()), "veld://scripts/bridge.js", 1));
    if (installer && jsc_value_is_function(installer.get())) {
        auto done =
            Ref<JSCValue>::adopt(jsc_value_function_call(installer.get(), JSC_TYPE_VALUE, post.get(), G_TYPE_NONE));
    }
    if (JSCException* exception = jsc_context_get_exception(context.get())) {
        const char* reason = jsc_exception_get_message(exception);
        log_in_host(std::string("The page bridge could not be installed: ") + (reason ? reason : ""));
        jsc_context_clear_exception(context.get());
    }
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    extension_ = extension;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) {
                         veld::extension::answer_memory_release(page);
                     }),
                     nullptr);
}
