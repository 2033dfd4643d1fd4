// The tray icon where no tray host is on the session bus: an XEmbed status icon with a pop-up menu.
// GTK marks the status icon as deprecated; it is still the only XEmbed tray it has.
#include <gtk/gtk.h>

#include "image_pixbuf.hpp"
#include "tray_parts.hpp"

namespace veld::gtk {
namespace {

// Each menu entry carries its item's id under this key, and the "activate" handler reads it back
// from the clicked entry, so writer and reader must agree on it.
constexpr const char* kItemIdKey = "veld-item-id";

}  // namespace

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

StatusIconFallback::StatusIconFallback(std::shared_ptr<TrayContent> content, std::function<void(bool)> on_embedded)
    : content_(std::move(content)), on_embedded_(std::move(on_embedded)) {
    GtkStatusIcon* icon = gtk_status_icon_new();
    icon_ = glib::Ref<GObject>::adopt(G_OBJECT(icon));
    if (const auto& image = content_->options().icon) {
        if (auto pixbuf = pixbuf_from_image(*image)) gtk_status_icon_set_from_pixbuf(icon, pixbuf->get());
    }
    GtkWidget* menu = gtk_menu_new();
    // A new widget starts with a floating reference, which sink takes over; the status icon is a
    // plain GObject, so its first reference is adopted instead.
    menu_ = glib::Ref<GObject>::sink(G_OBJECT(menu));
    // The content outlives the connections: it is the data of their handlers.
    TrayContent* content_data = content_.get();
    for (const auto& item : content_->options().menu) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        gtk_widget_set_sensitive(entry, item.enabled);
        // The entry gets its own copy of the id, which GLib frees together with the entry.
        g_object_set_data_full(G_OBJECT(entry), kItemIdKey, g_strdup(item.id.c_str()), g_free);
        connections_.push_back(glib::connect(
            entry, "activate",
            +[](GtkMenuItem* clicked, gpointer data) {
                static_cast<const TrayContent*>(data)->menu_clicked(
                    static_cast<const char*>(g_object_get_data(G_OBJECT(clicked), kItemIdKey)));
            },
            content_data));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);
    connections_.push_back(glib::connect(
        icon, "button-release-event",
        +[](GtkStatusIcon*, GdkEventButton* event, gpointer data) -> gboolean {
            // Any button other than 1 and 3 is reported as Middle, so button 2 and a side button
            // such as 8 look the same to the receiver.
            MouseButton button = event->button == 1   ? MouseButton::Left
                                 : event->button == 3 ? MouseButton::Right
                                                      : MouseButton::Middle;
            static_cast<const TrayContent*>(data)->icon_event({TrayIconEvent::Kind::Click, button, ButtonState::Up});
            // FALSE lets GTK go on handling the release after it has been reported.
            return FALSE;
        },
        content_data));
    connections_.push_back(glib::connect(
        icon, "popup-menu",
        +[](GtkStatusIcon*, guint, guint32, gpointer data) { gtk_menu_popup_at_pointer(GTK_MENU(data), nullptr); },
        menu));
    // This handler reads the object itself, not the content, so its connection must not outlive
    // the object. An empty on_embedded_ is allowed.
    connections_.push_back(glib::connect(
        icon, "notify::embedded",
        +[](GtkStatusIcon* changed, GParamSpec*, gpointer data) {
            auto* self = static_cast<StatusIconFallback*>(data);
            if (self->on_embedded_) self->on_embedded_(gtk_status_icon_is_embedded(changed));
        },
        this));
    gtk_status_icon_set_visible(icon, TRUE);
}

StatusIconFallback::~StatusIconFallback() {
    // The connections go before the icon is hidden: hiding can change "embedded", and that must
    // not call on_embedded_ during destruction.
    connections_.clear();
    gtk_status_icon_set_visible(GTK_STATUS_ICON(icon_.get()), FALSE);
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace veld::gtk
