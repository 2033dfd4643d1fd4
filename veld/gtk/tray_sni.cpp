// The tray icon as a StatusNotifierItem: the item at /StatusNotifierItem and its menu at /MenuBar
// under a bus name "org.kde.StatusNotifierItem-<pid>-<n>", registered with the watcher. Every bus
// call here is asynchronous: the user-interface thread never waits for the bus.
#include <unistd.h>

#include <string_view>

#include "tray_parts.hpp"
#include "veld/log.hpp"

namespace veld::gtk {
namespace {

// Exports the icon and its menu as two bus objects, then makes them known to the tray host.
// start() registers the objects and requests a bus name; register_with_watcher() announces that
// name, or leaves a note for on_name_reply() to do so when the reply comes. From then on the host
// drives the code: its calls and property reads arrive at the static callbacks, which lock a weak
// reference to the item and answer from the shared TrayContent. Clicks go on to the app, while
// menu calls pass to dbusmenu. The destructor undoes whatever start() got done.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// The bus daemon itself. This name serves both as destination and as interface when a name is
// requested or released.
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr guint32 kDoNotQueue = 4;  // the name now or not at all

// GDBus checks incoming calls and property reads against this description. It must therefore agree
// with on_item_call(), which gives an empty answer to every method, and with item_property(),
// whose values must have the types declared here.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewIcon"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
  </interface>
</node>)xml";

// The node is parsed once and never freed, since the returned interface is borrowed from it. Null
// means the XML did not parse.
GDBusInterfaceInfo* item_interface() {
    static const glib::Handle<GDBusNodeInfo, g_dbus_node_info_unref> node(
        g_dbus_node_info_new_for_xml(kItemXml, nullptr));
    return node ? node->interfaces[0] : nullptr;
}

// The exported objects and the pending name request know the item only weakly: the bus may call
// after it has gone.
using WeakItem = std::weak_ptr<StatusNotifierItem>;

// Each registration has a WeakItem of its own on the heap, which GDBus frees through this function
// when the registration ends.
void free_weak_item(gpointer data) { delete static_cast<WeakItem*>(data); }

// Gives null once the item has gone. Otherwise the result keeps the item alive while the caller
// holds it, even if a click handler removes the icon meanwhile.
std::shared_ptr<StatusNotifierItem> lock_item(gpointer data) { return static_cast<WeakItem*>(data)->lock(); }

// An empty array has no child to take its type from, so the element type is spelled out.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// Touches nothing on the bus: the callbacks need weak_from_this(), which works only once a
// shared_ptr owns the item, hence the separate start().
StatusNotifierItem::StatusNotifierItem(std::shared_ptr<TrayContent> content, glib::Ref<GDBusConnection> bus)
    : content_(std::move(content)), bus_(std::move(bus)) {}

// Copes with a start() that stopped halfway: a registration id of 0 means that object was never
// exported, and bus_name_ stays empty until both objects are.
StatusNotifierItem::~StatusNotifierItem() {
    if (item_registration_) g_dbus_connection_unregister_object(bus_.get(), item_registration_);
    if (menu_registration_) g_dbus_connection_unregister_object(bus_.get(), menu_registration_);
    // Sent after the request on the same connection, so it also gives back a name still being granted.
    if (!bus_name_.empty()) {
        g_dbus_connection_call(bus_.get(), kBusName, kBusPath, kBusName, "ReleaseName",
                               g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               nullptr, nullptr);
    }
}

// The item must already be owned by a shared_ptr, and start() is meant to run once. Success means
// the objects are exported and the name has been asked for, not that it was granted; a request
// that fails later is only logged. After an error the caller drops the item, and the destructor
// takes back what was exported.
Result<void> StatusNotifierItem::start() {
    // The null third entry is the property setter: the properties in both descriptions are
    // read-only.
    static const GDBusInterfaceVTable item_vtable = {on_item_call, on_item_property, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable = {on_menu_call, on_menu_property, nullptr, {}};
    GDBusInterfaceInfo* item_info = item_interface();
    GDBusInterfaceInfo* menu_info = dbusmenu::interface_info();
    if (!item_info || !menu_info) return error("the tray's bus interfaces cannot be described");
    glib::ErrorSlot failure;
    item_registration_ = g_dbus_connection_register_object(
        bus_.get(), kItemPath, item_info, &item_vtable, new WeakItem(weak_from_this()), free_weak_item, failure.out());
    if (!item_registration_) return error("cannot export the tray item: " + failure.message());
    menu_registration_ = g_dbus_connection_register_object(
        bus_.get(), kMenuPath, menu_info, &menu_vtable, new WeakItem(weak_from_this()), free_weak_item, failure.out());
    if (!menu_registration_) return error("cannot export the tray menu: " + failure.message());

    // Counts across the process, so with pid 4242 the first two items end in -4242-1 and -4242-2.
    // An icon built anew thus never asks for the name that its predecessor may still be giving
    // back.
    static int items = 0;
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++items);
    // The reply arrives later through the main loop, perhaps after the item has gone, so the
    // request carries a weak reference of its own, which on_name_reply() frees. A reply of any
    // type but (u) counts as a failure.
    g_dbus_connection_call(bus_.get(), kBusName, kBusPath, kBusName, "RequestName",
                           g_variant_new("(su)", bus_name_.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_name_reply, new WeakItem(weak_from_this()));
    return {};
}

void StatusNotifierItem::on_name_reply(GObject* source, GAsyncResult* result, gpointer data) {
    // Taken over first, so that each return below frees it.
    std::unique_ptr<WeakItem> weak(static_cast<WeakItem*>(data));
    glib::ErrorSlot failure;
    glib::VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, failure.out()));
    auto self = weak->lock();
    // The item went while the request was under way; its destructor has already sent the release.
    if (!self) return;
    if (!reply) {
        veld::log("The tray icon cannot own its bus name: " + failure.message());
        return;
    }
    self->name_owned_ = true;
    // Sends the registration that was held back. TrayIcon calls register_with_watcher() straight
    // after start(), before this reply can come, so the first registration normally goes out from
    // here.
    if (self->registration_wanted_) self->register_with_watcher();
}

// Called each time a watcher appears, because a new watcher knows nothing of items announced to
// the one before. The wish is recorded and never cleared, so a call that comes before the name
// reply is made good by on_name_reply().
void StatusNotifierItem::register_with_watcher() {
    registration_wanted_ = true;
    // A watcher that sees the name before it is ours would find nobody behind it.
    if (!name_owned_) return;
    // No callback is given: neither an answer nor a failure is looked at, and the item need not
    // outlive the call.
    g_dbus_connection_call(bus_.get(), kTrayWatcherName, "/StatusNotifierWatcher", kTrayWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// Maps the host's calls to icon events: Activate is the left button and SecondaryActivate the
// middle one, both reported as Up, while ContextMenu is the right one, reported as Down. The
// coordinates are not passed on, and Scroll is answered but raises no event.
void StatusNotifierItem::on_item_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    // None of the item's methods returns anything, so one empty answer fits them all. It goes out
    // before the lock and the app's handler, so the host is answered even when the item has gone
    // and never waits for the handler.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    auto self = lock_item(data);
    if (!self) return;
    std::string_view name = method;
    if (name == "ProvideXdgActivationToken") {
        const char* token = nullptr;
        g_variant_get(parameters, "(&s)", &token);
        // Only stored here: the token belongs to the click that follows, whose event takes it and
        // leaves an empty one behind.
        self->content_->provide_token(token);
    } else if (name == "Activate") {
        self->content_->icon_event({TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Up});
    } else if (name == "SecondaryActivate") {
        self->content_->icon_event({TrayIconEvent::Kind::Click, MouseButton::Middle, ButtonState::Up});
    } else if (name == "ContextMenu") {
        self->content_->icon_event({TrayIconEvent::Kind::Click, MouseButton::Right, ButtonState::Down});
    }
}

// GDBus expects either a value or a set error, so the null returned for an item that has gone
// comes with one.
GVariant* StatusNotifierItem::on_item_property(GDBusConnection*, const char*, const char*, const char*,
                                               const char* name, GError** failure, gpointer data) {
    auto self = lock_item(data);
    if (self) return self->item_property(name);
    g_set_error(failure, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the tray icon has gone");
    return nullptr;
}

// Returns a floating value for GDBus to take over. What has no line of its own falls through to
// the empty string, which suits only properties declared as s; a new one of another type must be
// matched above that.
GVariant* StatusNotifierItem::item_property(std::string_view property) const {
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string(content_->options().id.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconPixmap") return icon_pixmaps();
    if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return no_pixmaps();
    if (property == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), "", "");
    // Tells the host that the item is more than a menu, so that a plain click may arrive as
    // Activate.
    if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    // Leads the host to the second object, where on_menu_call() answers.
    if (property == "Menu") return g_variant_new_object_path(kMenuPath);
    return g_variant_new_string("");  // Title, names and theme path: none
}

// ARGB32 in network byte order, as the item's pixmaps travel.
GVariant* StatusNotifierItem::icon_pixmaps() const {
    // Without an icon the array stays empty but keeps its type.
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    if (const auto& icon = content_->options().icon) {
        std::vector<std::uint8_t> argb(icon->rgba.size());
        // Moves alpha to the front of each pixel: the bytes 10, 20, 30, 255 become 255, 10, 20,
        // 30. Working byte by byte gives the same order on any machine. Testing i + 3 rather than
        // subtracting from the size keeps an empty buffer from wrapping around and stops before an
        // incomplete last pixel.
        for (std::size_t i = 0; i + 3 < icon->rgba.size(); i += 4) {
            argb[i] = icon->rgba[i + 3];
            argb[i + 1] = icon->rgba[i];
            argb[i + 2] = icon->rgba[i + 1];
            argb[i + 3] = icon->rgba[i + 2];
        }
        // Copies the bytes, so argb may go out of scope before the value is sent.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&pixmaps, "(ii@ay)", icon->width, icon->height, bytes);
    }
    return g_variant_builder_end(&pixmaps);
}

// Holds the item for the whole call, because handle_call() still uses the content after answering,
// when a click handler may remove the icon. Unlike on_item_call() it answers a vanished item with
// an error, since most menu methods must return values.
void StatusNotifierItem::on_menu_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto self = lock_item(data);
    if (!self) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject",
                                                   "the tray icon has gone");
        return;
    }
    dbusmenu::handle_call(*self->content_, method, parameters, invocation);
}

// The menu's properties are constants, so no item is looked up and they are answered even after it
// has gone.
GVariant* StatusNotifierItem::on_menu_property(GDBusConnection*, const char*, const char*, const char*,
                                               const char* name, GError**, gpointer) {
    return dbusmenu::property(name);
}

}  // namespace veld::gtk
