// Tray icons as StatusNotifierItems with a com.canonical.dbusmenu menu on the session bus, which
// real panels speak; when no tray host is on the bus, an XEmbed status icon stands in.
#include "veld/tray.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "backend.hpp"
#include "glib/handles.hpp"
#include "image_pixbuf.hpp"
#include "tray_icons.hpp"
#include "veld/detail/guard.hpp"

namespace veld {
namespace {

using glib::GErrorPtr;
using glib::Ref;

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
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

}  // namespace
}  // namespace veld

namespace veld::gtk {

class TrayIcon {
public:
    TrayIcon(WeakApp app, TrayOptions options) : app_(std::move(app)), options_(std::move(options)) {}
    virtual ~TrayIcon() = default;
    virtual Result<void> start() = 0;

protected:
    void menu_event(const std::string& item_id) {
        auto app = app_.lock();
        if (!app || !options_.on_menu_event) return;
        (void)detail::guarded("The tray menu handler", [&] { options_.on_menu_event(*app, item_id); });
    }
    void icon_event(TrayIconEvent event) {
        auto app = app_.lock();
        if (!app || !options_.on_icon_event) return;
        (void)detail::guarded("The tray icon handler", [&] { options_.on_icon_event(*app, event); });
    }
    WeakApp app_;
    TrayOptions options_;
};

namespace {

// --- StatusNotifierItem -----------------------------------------------------------------------------

class StatusNotifierTray final : public TrayIcon {
public:
    StatusNotifierTray(WeakApp app, TrayOptions options, glib::Ref<GDBusConnection> bus)
        : TrayIcon(std::move(app), std::move(options)), bus_(std::move(bus)) {}

    ~StatusNotifierTray() override {
        if (item_registration_) g_dbus_connection_unregister_object(bus_.get(), item_registration_);
        if (menu_registration_) g_dbus_connection_unregister_object(bus_.get(), menu_registration_);
        if (!bus_name_.empty()) {
            glib::VariantPtr reply(g_dbus_connection_call_sync(
                bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
        }
    }

    Result<void> start() override {
        static int counter = 0;
        bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        glib::ErrorSlot failure;
        glib::VariantPtr reply(g_dbus_connection_call_sync(
            bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", bus_name_.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            failure.out()));
        if (!reply) {
            bus_name_.clear();
            return error("cannot own the tray's bus name: " + failure.message());
        }
        static const GDBusInterfaceVTable item_vtable = {on_item_call, on_item_property, nullptr, {}};
        static const GDBusInterfaceVTable menu_vtable = {on_menu_call, on_menu_property, nullptr, {}};
        static const glib::Handle<GDBusNodeInfo, g_dbus_node_info_unref> item_info(
            g_dbus_node_info_new_for_xml(kItemXml, nullptr));
        static const glib::Handle<GDBusNodeInfo, g_dbus_node_info_unref> menu_info(
            g_dbus_node_info_new_for_xml(kMenuXml, nullptr));
        item_registration_ = g_dbus_connection_register_object(bus_.get(), kItemPath, item_info->interfaces[0],
                                                               &item_vtable, this, nullptr, failure.out());
        if (!item_registration_) return error("cannot export the tray item: " + failure.message());
        menu_registration_ = g_dbus_connection_register_object(bus_.get(), kMenuPath, menu_info->interfaces[0],
                                                               &menu_vtable, this, nullptr, failure.out());
        if (!menu_registration_) return error("cannot export the tray menu: " + failure.message());
        g_dbus_connection_call(bus_.get(), kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        return {};
    }

private:
    static void on_item_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                             GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (g_str_equal(method, "Activate")) {
            self->icon_event({TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Up});
        } else if (g_str_equal(method, "SecondaryActivate")) {
            self->icon_event({TrayIconEvent::Kind::Click, MouseButton::Middle, ButtonState::Up});
        } else if (g_str_equal(method, "ContextMenu")) {
            self->icon_event({TrayIconEvent::Kind::Click, MouseButton::Right, ButtonState::Down});
        }
    }

    GVariant* icon_pixmaps() const {
        GVariantBuilder pixmaps;
        g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
        if (options_.icon) {
            const Image& image = *options_.icon;
            std::vector<std::uint8_t> argb(image.rgba.size());
            for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
                argb[i] = image.rgba[i + 3];
                argb[i + 1] = image.rgba[i];
                argb[i + 2] = image.rgba[i + 1];
                argb[i + 3] = image.rgba[i + 2];
            }
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
            g_variant_builder_add(&pixmaps, "(ii@ay)", image.width, image.height, bytes);
        }
        return g_variant_builder_end(&pixmaps);
    }

    static GVariant* on_item_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                      GError**, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        std::string_view property = name;
        if (property == "Category") return g_variant_new_string("ApplicationStatus");
        if (property == "Id") return g_variant_new_string(self->options_.id.c_str());
        if (property == "Status") return g_variant_new_string("Active");
        if (property == "WindowId") return g_variant_new_int32(0);
        if (property == "IconPixmap") return self->icon_pixmaps();
        if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") {
            return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
        }
        if (property == "ToolTip") {
            return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), "",
                                 "");
        }
        if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (property == "Menu") return g_variant_new_object_path(kMenuPath);
        return g_variant_new_string("");  // Title, names and theme path: none
    }

    // Menu item ids on the bus: 0 is the root, items count from 1.
    GVariant* item_properties(int id) const {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        if (id == 0) {
            g_variant_builder_add(&properties, "{sv}", "children-display", g_variant_new_string("submenu"));
        } else if (id >= 1 && static_cast<std::size_t>(id) <= options_.menu.size()) {
            const auto& item = options_.menu[static_cast<std::size_t>(id) - 1];
            g_variant_builder_add(&properties, "{sv}", "label", g_variant_new_string(item.label.c_str()));
            g_variant_builder_add(&properties, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
            g_variant_builder_add(&properties, "{sv}", "visible", g_variant_new_boolean(TRUE));
        }
        return g_variant_builder_end(&properties);
    }

    GVariant* layout(int id) const {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        if (id == 0) {
            for (std::size_t i = 1; i <= options_.menu.size(); ++i) {
                g_variant_builder_add(&children, "v", layout(static_cast<int>(i)));
            }
        }
        return g_variant_new("(i@a{sv}@av)", id, item_properties(id), g_variant_builder_end(&children));
    }

    bool valid_item(int id) const { return id >= 0 && static_cast<std::size_t>(id) <= options_.menu.size(); }

    void clicked(int id) {
        if (id >= 1 && static_cast<std::size_t>(id) <= options_.menu.size()) {
            menu_event(options_.menu[static_cast<std::size_t>(id) - 1].id);
        }
    }

    static void on_menu_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        std::string_view name = method;
        if (name == "GetLayout") {
            gint32 parent = 0;
            g_variant_get_child(parameters, 0, "i", &parent);
            if (!self->valid_item(parent)) {
                g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error", "no such item");
                return;
            }
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, self->layout(parent)));
        } else if (name == "GetGroupProperties") {
            GVariantIter* listed = nullptr;
            g_variant_get_child(parameters, 0, "ai", &listed);
            glib::Handle<GVariantIter, g_variant_iter_free> ids(listed);
            GVariantBuilder result;
            g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
            gint32 id = 0;
            bool all = g_variant_iter_n_children(ids.get()) == 0;
            if (all) {
                for (int i = 0; i <= static_cast<int>(self->options_.menu.size()); ++i) {
                    g_variant_builder_add(&result, "(i@a{sv})", i, self->item_properties(i));
                }
            }
            while (g_variant_iter_next(ids.get(), "i", &id)) {
                if (self->valid_item(id)) g_variant_builder_add(&result, "(i@a{sv})", id, self->item_properties(id));
            }
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&result)));
        } else if (name == "GetProperty") {
            gint32 id = 0;
            const char* property = nullptr;
            g_variant_get(parameters, "(i&s)", &id, &property);
            glib::VariantPtr properties(g_variant_ref_sink(self->item_properties(id)));
            glib::VariantPtr value(g_variant_lookup_value(properties.get(), property, nullptr));
            if (!value) {
                g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error",
                                                           "no such property");
                return;
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
        } else if (name == "Event") {
            gint32 id = 0;
            const char* event = nullptr;
            g_variant_get_child(parameters, 0, "i", &id);
            g_variant_get_child(parameters, 1, "&s", &event);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            if (g_str_equal(event, "clicked")) self->clicked(id);
        } else if (name == "EventGroup") {
            GVariantIter* listed = nullptr;
            g_variant_get_child(parameters, 0, "a(isvu)", &listed);
            glib::Handle<GVariantIter, g_variant_iter_free> events(listed);
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            std::vector<int> clicked;
            gint32 id = 0;
            const char* event = nullptr;
            GVariant* event_data = nullptr;
            guint32 timestamp = 0;
            while (g_variant_iter_next(events.get(), "(i&svu)", &id, &event, &event_data, &timestamp)) {
                glib::VariantPtr owned_data(event_data);
                if (!self->valid_item(id)) {
                    g_variant_builder_add(&errors, "i", id);
                } else if (g_str_equal(event, "clicked")) {
                    clicked.push_back(id);
                }
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
            for (int item : clicked) self->clicked(item);
        } else if (name == "AboutToShow") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
        } else if (name == "AboutToShowGroup") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                          g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
        }
    }

    static GVariant* on_menu_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                      GError**, gpointer) {
        std::string_view property = name;
        if (property == "Version") return g_variant_new_uint32(3);
        if (property == "TextDirection") return g_variant_new_string("ltr");
        if (property == "Status") return g_variant_new_string("normal");
        return g_variant_new_strv(nullptr, 0);
    }

    glib::Ref<GDBusConnection> bus_;
    std::string bus_name_;
    guint item_registration_ = 0;
    guint menu_registration_ = 0;
    guint32 revision_ = 1;
};

// --- XEmbed fallback -----------------------------------------------------------------------------

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
class StatusIconTray final : public TrayIcon {
public:
    using TrayIcon::TrayIcon;
    ~StatusIconTray() override {
        connections_.clear();
        if (icon_) gtk_status_icon_set_visible(icon_.get(), FALSE);
    }

    Result<void> start() override {
        icon_ = glib::Ref<GtkStatusIcon>::adopt(gtk_status_icon_new());
        if (options_.icon) {
            if (auto pixbuf = gtk::pixbuf_from_image(*options_.icon))
                gtk_status_icon_set_from_pixbuf(icon_.get(), pixbuf->get());
        }
        menu_ = glib::Ref<GtkWidget>::sink(gtk_menu_new());
        for (const auto& item : options_.menu) {
            GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
            gtk_widget_set_sensitive(entry, item.enabled);
            g_object_set_data_full(G_OBJECT(entry), "veld-item-id", g_strdup(item.id.c_str()), g_free);
            connections_.push_back(glib::connect(entry, "activate", on_item_activate, this));
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), entry);
        }
        gtk_widget_show_all(menu_.get());
        connections_.push_back(glib::connect(icon_.get(), "button-release-event", on_release, this));
        connections_.push_back(glib::connect(icon_.get(), "popup-menu", on_popup, this));
        gtk_status_icon_set_visible(icon_.get(), TRUE);
        return {};
    }

private:
    static void on_item_activate(GtkMenuItem* item, gpointer data) {
        auto* self = static_cast<StatusIconTray*>(data);
        self->menu_event(static_cast<const char*>(g_object_get_data(G_OBJECT(item), "veld-item-id")));
    }
    static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<StatusIconTray*>(data);
        MouseButton button = event->button == 1   ? MouseButton::Left
                             : event->button == 3 ? MouseButton::Right
                                                  : MouseButton::Middle;
        self->icon_event({TrayIconEvent::Kind::Click, button, ButtonState::Up});
        return FALSE;
    }
    static void on_popup(GtkStatusIcon*, guint, guint32, gpointer data) {
        auto* self = static_cast<StatusIconTray*>(data);
        gtk_menu_popup_at_pointer(GTK_MENU(self->menu_.get()), nullptr);
    }

    glib::Ref<GtkStatusIcon> icon_;
    glib::Ref<GtkWidget> menu_;
    std::vector<glib::SignalConnection> connections_;
};
G_GNUC_END_IGNORE_DEPRECATIONS

bool tray_host_present(GDBusConnection* bus) {
    glib::VariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
    if (!reply) return false;
    gboolean present = FALSE;
    g_variant_get(reply.get(), "(b)", &present);
    return present;
}

}  // namespace

TrayIcons::TrayIcons() = default;
TrayIcons::~TrayIcons() = default;

Result<std::string> TrayIcons::add(WeakApp app, TrayOptions options) {
    if (options.id.empty()) options.id = "tray-" + std::to_string(++made_up_ids_);
    if (icons_.count(options.id)) return error("a tray icon `" + options.id + "` exists already");
    std::string id = options.id;
    auto bus = glib::Ref<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    std::shared_ptr<TrayIcon> icon;
    if (bus && tray_host_present(bus.get())) {
        icon = std::make_shared<StatusNotifierTray>(std::move(app), std::move(options), std::move(bus));
    } else {
        icon = std::make_shared<StatusIconTray>(std::move(app), std::move(options));
    }
    if (auto started = icon->start(); !started) return error(started.error());
    icons_.emplace(id, std::move(icon));
    return id;
}

bool TrayIcons::remove(std::string_view id) {
    auto it = icons_.find(id);
    if (it == icons_.end()) return false;
    icons_.erase(it);
    return true;
}

void TrayIcons::clear() {
    // Taken out first: an icon that goes may make its host call back.
    auto leaving = std::move(icons_);
    icons_.clear();
}

}  // namespace veld::gtk

namespace veld {

Result<std::string> add_tray(const App& app, TrayOptions options) {
    auto& platform = static_cast<gtk::GtkAppImpl&>(*app.impl());
    VELD_ASSERT_UI(platform);
    return platform.trays().add(app.weak(), std::move(options));
}

bool remove_tray(const App& app, std::string_view id) {
    auto& platform = static_cast<gtk::GtkAppImpl&>(*app.impl());
    VELD_ASSERT_UI(platform);
    return platform.trays().remove(id);
}

}  // namespace veld
