/* The baseline for benchmarks: a bare GtkWindow with one WebKitWebView loading a URL. Its page may
 * open pop-ups (each a related web view in a window of its own, shown when the engine asks) and
 * close them again, as the soak's pop-ups do. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void on_ready_to_show(WebKitWebView* view, gpointer window) {
    (void)view;
    gtk_widget_show_all(GTK_WIDGET(window));
}

static void on_close(WebKitWebView* view, gpointer window) {
    (void)view;
    gtk_widget_destroy(GTK_WIDGET(window));
}

static GtkWidget* on_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
    (void)action;
    (void)data;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 240);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, NULL));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), window);
    g_signal_connect(view, "close", G_CALLBACK(on_close), window);
    return view;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) return 2;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 780);
    GtkWidget* view = webkit_web_view_new();
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                                  TRUE);
    g_signal_connect(view, "create", G_CALLBACK(on_create), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
