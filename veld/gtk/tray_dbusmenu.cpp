// The tray menu as com.canonical.dbusmenu serves it. Real hosts read it with GetLayout,
// GetGroupProperties and AboutToShowGroup and click with EventGroup; simpler ones use Event.
#include <string_view>

#include "tray_parts.hpp"

namespace veld::gtk::dbusmenu {
namespace {

// Answers a tray host's menu calls from the menu held in the TrayContent, keeping no menu state of
// its own. handle_call() unpacks a call, builds the reply with layout() or item_properties() and
// sends it; clicks then go through clicked() to the app's handler. Bus ids are positions: 0 is the
// root and id n is entry n - 1, so the entries must keep their order while a host knows them. The
// menu is one level deep, and kMenuXml fixes the types the answers must have.
constexpr const char* kMenuXml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
    <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
    <signal name="ItemActivationRequested"><arg type="i"/><arg type="u"/></signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

// The menu never changes after it is built.
constexpr guint32 kRevision = 1;

// Accepts the root and each entry: with three entries, ids 0 to 3 pass while 4 and -1 fail. An
// empty menu still has its root. Passing does not make an id clickable, since 0 passes too.
bool valid_item(const TrayContent& content, int id) {
    return id >= 0 && static_cast<std::size_t>(id) <= content.options().menu.size();
}

// Builds a floating a{sv} that the caller must sink or hand to a GVariant constructor. An id
// outside the menu gives an empty dictionary, not an error, so a caller that must tell the two
// apart asks valid_item() first.
GVariant* item_properties(const TrayContent& content, int id) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    const auto& menu = content.options().menu;
    if (id == 0) {
        g_variant_builder_add(&properties, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else if (id >= 1 && static_cast<std::size_t>(id) <= menu.size()) {
        const auto& item = menu[static_cast<std::size_t>(id) - 1];
        g_variant_builder_add(&properties, "{sv}", "label", g_variant_new_string(item.label.c_str()));
        g_variant_builder_add(&properties, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
        g_variant_builder_add(&properties, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&properties);
}

// Builds the (id, properties, children) node of one item, calling itself for the children. Only
// the root has them, so the recursion ends after one level: with two entries, layout(0) holds
// nodes 1 and 2, each boxed in a variant as av demands and each with an empty child list.
GVariant* layout(const TrayContent& content, int id) {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0) {
        for (std::size_t i = 1; i <= content.options().menu.size(); ++i) {
            g_variant_builder_add(&children, "v", layout(content, static_cast<int>(i)));
        }
    }
    return g_variant_new("(i@a{sv}@av)", id, item_properties(content, id), g_variant_builder_end(&children));
}

// Turns a bus id back into the app's own item id: id 2 reports menu[1].id. The root and ids
// outside the menu are dropped here, which lets handle_call() pass on ids it has not checked.
void clicked(const TrayContent& content, int id) {
    const auto& menu = content.options().menu;
    if (id >= 1 && static_cast<std::size_t>(id) <= menu.size())
        content.menu_clicked(menu[static_cast<std::size_t>(id) - 1].id);
}

}  // namespace

// Parses kMenuXml on the first call and keeps the node for the life of the process, because the
// returned pointer is borrowed from it. A failed parse gives null on this and later calls, which
// StatusNotifierItem::start() turns into an error.
GDBusInterfaceInfo* interface_info() {
    static const glib::Handle<GDBusNodeInfo, g_dbus_node_info_unref> node(
        g_dbus_node_info_new_for_xml(kMenuXml, nullptr));
    return node ? node->interfaces[0] : nullptr;
}

// Each branch answers the invocation exactly once, as answering uses it up. GDBus checks the
// arguments against kMenuXml before a call arrives, so the branches unpack them without testing
// types. A method added to the XML needs a branch here, or its callers get UnknownMethod.
void handle_call(const TrayContent& content, const char* method, GVariant* parameters,
                 GDBusMethodInvocation* invocation) {
    std::string_view name = method;
    if (name == "GetLayout") {
        gint32 parent = 0;
        g_variant_get_child(parameters, 0, "i", &parent);
        if (!valid_item(content, parent)) {
            g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error", "no such item");
            return;
        }
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(u@(ia{sv}av))", kRevision, layout(content, parent)));
    } else if (name == "GetGroupProperties") {
        GVariantIter* listed = nullptr;
        g_variant_get_child(parameters, 0, "ai", &listed);
        glib::Handle<GVariantIter, g_variant_iter_free> ids(listed);
        GVariantBuilder result;
        g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
        // An empty id list asks for the whole menu, root included: two entries give ids 0, 1 and
        // 2. The loop after this one then has nothing to add.
        if (g_variant_iter_n_children(ids.get()) == 0) {
            for (int i = 0; i <= static_cast<int>(content.options().menu.size()); ++i) {
                g_variant_builder_add(&result, "(i@a{sv})", i, item_properties(content, i));
            }
        }
        gint32 id = 0;
        while (g_variant_iter_next(ids.get(), "i", &id)) {
            // An unknown id is left out and the others are still served: ids 1 and 9 with two
            // entries give only 1.
            if (valid_item(content, id)) g_variant_builder_add(&result, "(i@a{sv})", id, item_properties(content, id));
        }
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&result)));
    } else if (name == "GetProperty") {
        gint32 id = 0;
        const char* property = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &property);
        // The floating dictionary is sunk because VariantPtr must own the reference it drops. An
        // unknown id yields an empty dictionary and so ends in the same error as an unknown
        // property name.
        glib::VariantPtr properties(g_variant_ref_sink(item_properties(content, id)));
        glib::VariantPtr value(g_variant_lookup_value(properties.get(), property, nullptr));
        if (!value) {
            g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error", "no such property");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
    } else if (name == "Event") {
        gint32 id = 0;
        const char* event = nullptr;
        g_variant_get_child(parameters, 0, "i", &id);
        g_variant_get_child(parameters, 1, "&s", &event);
        // Answered before the handler runs, so the host does not wait for what the app does on a
        // click. Other events, and ids without an entry, get the same empty answer and go no
        // further.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (g_str_equal(event, "clicked")) clicked(content, id);
    } else if (name == "EventGroup") {
        GVariantIter* listed = nullptr;
        g_variant_get_child(parameters, 0, "a(isvu)", &listed);
        glib::Handle<GVariantIter, g_variant_iter_free> events(listed);
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        // Clicks are gathered and run only once the whole group has been read and answered. With
        // two entries and clicks on 0, 2 and 7, the answer lists 7 as an error, clicks holds 0 and
        // 2, and only 2 reaches the app.
        std::vector<int> clicks;
        gint32 id = 0;
        const char* event = nullptr;
        GVariant* event_data = nullptr;
        guint32 timestamp = 0;
        while (g_variant_iter_next(events.get(), "(i&svu)", &id, &event, &event_data, &timestamp)) {
            // The v format hands out a reference on each turn that must be dropped, even though
            // the data is not used.
            glib::VariantPtr owned_data(event_data);
            if (!valid_item(content, id)) {
                g_variant_builder_add(&errors, "i", id);
            } else if (g_str_equal(event, "clicked")) {
                clicks.push_back(id);
            }
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
        for (int item : clicks) clicked(content, item);
    } else if (name == "AboutToShow") {
        // FALSE tells the host that the layout it has read still holds.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                      g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

// Each value must have the type kMenuXml declares. The last line serves IconThemePath with an
// empty string array, so a new property of another type needs a line of its own.
GVariant* property(const char* name) {
    std::string_view property = name;
    if (property == "Version") return g_variant_new_uint32(3);
    if (property == "TextDirection") return g_variant_new_string("ltr");
    if (property == "Status") return g_variant_new_string("normal");
    return g_variant_new_strv(nullptr, 0);
}

}  // namespace veld::gtk::dbusmenu
