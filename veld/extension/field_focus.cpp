#include "field_focus.hpp"

#include <cstdint>
#include <string>

#include "detail/bridge_wire.hpp"
#include "glib/handles.hpp"

namespace veld::extension {
namespace {

using glib::GCharPtr;
using glib::Ref;

constexpr const char* kAskedKey = "veld-spelling-wanted";

struct Watch {
    WebKitWebExtension* extension;
    std::uint64_t page_id;
};

Ref<JSCValue> property(JSCValue* object, const char* name) {
    return Ref<JSCValue>::adopt(jsc_value_object_get_property(object, name));
}

bool boolean_property(JSCValue* object, const char* name) {
    Ref<JSCValue> value = property(object, name);
    return value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
}

std::string string_property(JSCValue* object, const char* name) {
    Ref<JSCValue> value = property(object, name);
    if (!value || !jsc_value_is_string(value.get())) return {};
    GCharPtr text(jsc_value_to_string(value.get()));
    return text ? text.get() : "";
}

// The element the focus went to, inside open shadow trees too (the event's target is their host).
Ref<JSCValue> focused_element(JSCValue* event) {
    auto path = Ref<JSCValue>::adopt(jsc_value_object_invoke_method(event, "composedPath", G_TYPE_NONE));
    if (!path || !jsc_value_is_array(path.get())) return {};
    return Ref<JSCValue>::adopt(jsc_value_object_get_property_at_index(path.get(), 0));
}

// Where the engine would check spelling: fields that take free text (not addresses, numbers or
// passwords) and editable content, unless the page turned checking off for them.
bool checks_spelling(JSCValue* element) {
    if (!jsc_value_is_object(element) || !boolean_property(element, "spellcheck")) return false;
    if (boolean_property(element, "isContentEditable")) return true;
    std::string tag = string_property(element, "localName");
    if (tag == "textarea") return true;
    if (tag != "input") return false;
    std::string type = string_property(element, "type");
    return type == "text" || type == "search";
}

void on_focus_in(JSCValue* event, gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    WebKitWebPage* page = webkit_web_extension_get_page(watch->extension, watch->page_id);
    if (!page || g_object_get_data(G_OBJECT(page), kAskedKey)) return;
    JSCContext* context = jsc_value_get_context(event);
    // A focus event the page dispatched itself is not a focus.
    bool wanted = false;
    if (jsc_value_is_object(event) && boolean_property(event, "isTrusted")) {
        Ref<JSCValue> element = focused_element(event);
        wanted = element && checks_spelling(element.get());
    }
    jsc_context_clear_exception(context);
    if (!wanted) return;
    g_object_set_data(G_OBJECT(page), kAskedKey, GINT_TO_POINTER(1));
    webkit_web_extension_send_message_to_context(
        watch->extension, webkit_user_message_new(bridge::kSpellingWantedMessage, nullptr), nullptr, nullptr, nullptr);
}

}  // namespace

void watch_first_field_focus(WebKitWebExtension* extension, WebKitWebPage* page, WebKitFrame* frame,
                             WebKitScriptWorld* world) {
    if (g_object_get_data(G_OBJECT(page), kAskedKey)) return;
    auto context = Ref<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    if (!context) return;
    auto global = Ref<JSCValue>::adopt(jsc_context_get_global_object(context.get()));
    auto listener = Ref<JSCValue>::adopt(jsc_value_new_function(
        context.get(), nullptr, G_CALLBACK(on_focus_in), new Watch{extension, webkit_web_page_get_id(page)},
        [](gpointer watch) { delete static_cast<Watch*>(watch); }, G_TYPE_NONE, 1, JSC_TYPE_VALUE));
    // On the window and in the capture phase: it runs before any listener of the page's.
    auto done = Ref<JSCValue>::adopt(jsc_value_object_invoke_method(global.get(), "addEventListener", G_TYPE_STRING,
                                                                    "focusin", JSC_TYPE_VALUE, listener.get(),
                                                                    G_TYPE_BOOLEAN, TRUE, G_TYPE_NONE));
    jsc_context_clear_exception(context.get());
}

}  // namespace veld::extension
