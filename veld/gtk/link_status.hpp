#pragma once
// The address of the link under the pointer, in a small label over the bottom-left corner of the
// page, as browsers show it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "glib/handles.hpp"

namespace veld::gtk {

class LinkStatus {
public:
    // The label goes into `overlay`, which holds `view`; both belong to the window's widget tree.
    LinkStatus(GtkOverlay* overlay, WebKitWebView* view);
    LinkStatus(const LinkStatus&) = delete;
    LinkStatus& operator=(const LinkStatus&) = delete;

private:
    static void on_mouse_target(WebKitWebView*, WebKitHitTestResult* hit, guint modifiers, gpointer self);
    static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
    static gboolean on_scroll(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_leave(GtkWidget*, GdkEventCrossing*, gpointer self);
    void show(const char* address);
    void hide();
    void keep_clear_of_pointer();

    GtkLabel* label_;  // owned by the overlay
    WebKitWebView* view_;
    glib::Ref<GtkCssProvider> style_;
    double pointer_x_ = -1;
    double pointer_y_ = -1;
    std::vector<glib::SignalConnection> connections_;
};

}  // namespace veld::gtk
