#include "print_shortcut.hpp"

#include <gtk/gtk.h>

namespace veld::gtk {
namespace {

bool is_print_shortcut(const GdkEventKey* event) {
    auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (modifiers != GDK_CONTROL_MASK) return false;
    return gdk_keyval_to_lower(event->keyval) == GDK_KEY_p;
}

// Runs once the key's dispatch is over: the dialog runs its own loop until it is closed.
gboolean run_print_dialog(gpointer data) {
    auto view = glib::Ref<WebKitWebView>::adopt(static_cast<WebKitWebView*>(data));
    if (!gtk_widget_get_realized(GTK_WIDGET(view.get()))) return G_SOURCE_REMOVE;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view.get()));
    auto operation = glib::Ref<WebKitPrintOperation>::adopt(webkit_print_operation_new(view.get()));
    webkit_print_operation_run_dialog(operation.get(), GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
    return G_SOURCE_REMOVE;
}

// Connected after the engine's own handler, which takes every press to the page first and stops
// it there; a press the page left alone comes back through the toplevel and reaches this.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
    if (!is_print_shortcut(event)) return FALSE;
    g_idle_add(run_print_dialog, g_object_ref(widget));
    return TRUE;
}

}  // namespace

glib::SignalConnection connect_print_shortcut(WebKitWebView* view) {
    return glib::SignalConnection(view,
                                  g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key_press), nullptr));
}

}  // namespace veld::gtk
