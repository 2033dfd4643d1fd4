// A window's site bar: one line above the page with a button, for a page that is not the
// application's own. Unlike a prompt it asks nothing and stays until the program takes it away.
#include <functional>
#include <memory>

#include "backend.hpp"
#include "detail/guard.hpp"

namespace veld::gtk {
namespace {

// Names under which the bar widget carries its own state. The callback is owned by the bar; the
// label and button are plain pointers to its children, which the container keeps alive.
constexpr const char* kPressedKey = "veld-site-bar-pressed";
constexpr const char* kTextKey = "veld-site-bar-text";
constexpr const char* kButtonKey = "veld-site-bar-button";

void free_pressed(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// The callback is looked up at each click, so a later show can replace it without reconnecting the
// signal. An empty function makes the button do nothing, since calling it would throw.
void on_button(GtkButton*, gpointer bar) {
    auto* pressed = static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(bar), kPressedKey));
    if (pressed && *pressed) (void)detail::guarded("The site bar's button handler", [&] { (*pressed)(); });
}

}  // namespace

// The first call builds the bar; later calls reuse it and only replace the text, the button label
// and the callback.
Result<void> GtkWindowImpl::show_site_bar_impl(const SiteBar& bar, std::function<void()> pressed) {
    if (!site_bar_) {
        site_bar_ = gtk_info_bar_new();
        auto* info = GTK_INFO_BAR(site_bar_);
        gtk_info_bar_set_message_type(info, GTK_MESSAGE_OTHER);
        GtkWidget* text = gtk_label_new(nullptr);
        // A long message loses its middle, keeping its beginning and end readable on one line.
        gtk_label_set_ellipsize(GTK_LABEL(text), PANGO_ELLIPSIZE_MIDDLE);
        gtk_label_set_xalign(GTK_LABEL(text), 0);
        gtk_label_set_selectable(GTK_LABEL(text), TRUE);
        gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(info)), text);
        GtkWidget* button = gtk_button_new_with_mnemonic("");
        gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_action_area(info)), button);
        g_signal_connect(button, "clicked", G_CALLBACK(on_button), site_bar_);
        g_object_set_data(G_OBJECT(site_bar_), kTextKey, text);
        g_object_set_data(G_OBJECT(site_bar_), kButtonKey, button);
        gtk_box_pack_start(content_box_, site_bar_, FALSE, FALSE, 0);
        // Packing appends the bar below the existing children; position 0 lifts it above them.
        gtk_box_reorder_child(content_box_, site_bar_, 0);
        gtk_widget_show_all(site_bar_);
    }
    // Set as plain text, so characters such as < and & appear literally. In the button label
    // below, an underscore marks the access key, as the button was made with a mnemonic.
    gtk_label_set_text(GTK_LABEL(g_object_get_data(G_OBJECT(site_bar_), kTextKey)), bar.message.c_str());
    gtk_button_set_label(GTK_BUTTON(g_object_get_data(G_OBJECT(site_bar_), kButtonKey)), bar.button_label.c_str());
    // Storing under the same key frees the previous callback through `free_pressed`; the last one
    // is freed with the bar.
    g_object_set_data_full(G_OBJECT(site_bar_), kPressedKey, new std::function<void()>(std::move(pressed)),
                           free_pressed);
    return {};
}

Result<void> GtkWindowImpl::hide_site_bar_impl() {
    // The member is cleared before the widget is destroyed, so a second hide does nothing and the
    // next show builds a new bar.
    if (site_bar_) gtk_widget_destroy(std::exchange(site_bar_, nullptr));
    return {};
}

}  // namespace veld::gtk
