/*
 * Shows a link's address in a label laid over the web view. The view's signals drive it: a new
 * mouse target sets the text and shows or hides the label, scrolling and leaving hide it, and
 * motion records where the pointer is. Showing and moving both end in one placement step, which
 * picks the left or right bottom corner from that position. The handlers get a bare pointer to the
 * object, so it must keep its address while connected.
 */
#include "link_status.hpp"

namespace veld::gtk {
namespace {

constexpr const char* kStyle =
    ".veld-link-status { background-color: rgba(245, 245, 245, 0.97); color: #202020;"
    " border: 1px solid rgba(0, 0, 0, 0.18); border-radius: 3px; padding: 2px 6px; font-size: 90%; }";

}  // namespace

LinkStatus::LinkStatus(GtkOverlay* overlay, WebKitWebView* view)
    : label_(GTK_LABEL(gtk_label_new(nullptr))), view_(view) {
    GtkWidget* widget = GTK_WIDGET(label_);
    gtk_label_set_ellipsize(label_, PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(label_, 80);
    gtk_label_set_single_line_mode(label_, TRUE);
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    gtk_widget_set_valign(widget, GTK_ALIGN_END);
    // Otherwise a show_all on the window would bring up the empty label.
    gtk_widget_set_no_show_all(widget, TRUE);
    style_ = glib::Ref<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(style_.get(), kStyle, -1, nullptr);
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(style_.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(style, "veld-link-status");
    gtk_overlay_add_overlay(overlay, widget);
    // Clicks and the wheel go through to the page under the label.
    gtk_overlay_set_overlay_pass_through(overlay, widget, TRUE);

    // GTK delivers only the events a widget has asked for.
    gtk_widget_add_events(GTK_WIDGET(view), GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK | GDK_LEAVE_NOTIFY_MASK);
    connections_.push_back(glib::connect(view, "mouse-target-changed", on_mouse_target, this));
    connections_.push_back(glib::connect(view, "motion-notify-event", on_motion, this));
    connections_.push_back(glib::connect(view, "scroll-event", on_scroll, this));
    connections_.push_back(glib::connect(view, "leave-notify-event", on_leave, this));
}

void LinkStatus::on_mouse_target(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
    auto* self = static_cast<LinkStatus*>(data);
    const char* address =
        webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
    if (address && *address) {
        self->show(address);
    } else {
        self->hide();
    }
}

gboolean LinkStatus::on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<LinkStatus*>(data);
    // Recorded even while the label is hidden, so that show() can place it right away.
    self->pointer_x_ = event->x;
    self->pointer_y_ = event->y;
    if (gtk_widget_get_visible(GTK_WIDGET(self->label_))) self->keep_clear_of_pointer();
    // The event goes on to the page.
    return FALSE;
}

gboolean LinkStatus::on_scroll(GtkWidget*, GdkEvent*, gpointer data) {
    // Scrolling moves the page under a still pointer, so the address may no longer be the one
    // there.
    static_cast<LinkStatus*>(data)->hide();
    return FALSE;
}

gboolean LinkStatus::on_leave(GtkWidget*, GdkEventCrossing*, gpointer data) {
    static_cast<LinkStatus*>(data)->hide();
    return FALSE;
}

void LinkStatus::show(const char* address) {
    gtk_label_set_text(label_, address);
    // A hidden widget asks for no room: the label is measured once shown, before it is drawn.
    gtk_widget_show(GTK_WIDGET(label_));
    keep_clear_of_pointer();
}

void LinkStatus::hide() { gtk_widget_hide(GTK_WIDGET(label_)); }

void LinkStatus::keep_clear_of_pointer() {
    // Under the pointer the label would hide what the user is looking at: it goes to the other
    // corner, and comes back once the pointer has left the bottom-left corner.
    GtkWidget* widget = GTK_WIDGET(label_);
    int label_width = 0;
    int label_height = 0;
    gtk_widget_get_preferred_width(widget, nullptr, &label_width);
    gtk_widget_get_preferred_height(widget, nullptr, &label_height);
    int view_height = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
    constexpr int kMargin = 8;
    // Tests the left corner even while the label sits in the right one, so it does not jump back
    // and forth. A 200 by 20 label in a view 600 high gives way at x 0 to 208 and y from 572. The
    // starting -1 keeps it left.
    bool near =
        pointer_x_ >= 0 && pointer_x_ <= label_width + kMargin && pointer_y_ >= view_height - label_height - kMargin;
    gtk_widget_set_halign(widget, near ? GTK_ALIGN_END : GTK_ALIGN_START);
}

}  // namespace veld::gtk
