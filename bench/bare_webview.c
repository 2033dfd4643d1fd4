/* The baseline for benchmarks: a bare GtkWindow with one WebKitWebView loading a URL. Its page may
 * open pop-ups (each a related web view in a window of its own, shown when the engine asks) and
 * close them again, as the soak's pop-ups do.
 * `bare_webview --painted URL` sets the engine up as the packaged app does where GL draws in
 * software: pages painted without GL compositing, and no GL driver loaded in this process (the
 * toolkit told to leave GL alone and the GL dispatcher given no vendor while it starts), so that
 * what the app's process holds beyond this one is the app's own. */
#include <EGL/egl.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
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
    gboolean painted = argc > 1 && strcmp(argv[1], "--painted") == 0;
    if (painted) {
        argv[1] = argv[0];
        ++argv;
        --argc;
        setenv("GDK_GL", "disable", 1);
        setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null", 1);
        eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    }
    gtk_init(&argc, &argv);
    if (painted) {
        unsetenv("GDK_GL");
        unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
    }
    if (argc < 2) return 2;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 780);
    GtkWidget* view = webkit_web_view_new();
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    if (painted) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "create", G_CALLBACK(on_create), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
