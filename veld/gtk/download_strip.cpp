// The download strip: native rows under the page, part of the window rather than of the page, so
// that no site style or content policy can hide or break them.
#include <utility>
#include <vector>

#include "backend.hpp"
#include "detail/guard.hpp"
#include "ui_thread.hpp"
#include "veld/download_ui.hpp"

namespace veld {
namespace {

constexpr const char* kStripKey = "veld-download-strip";
constexpr int kNameChars = 40;
constexpr int kSpacing = 8;
constexpr int kRowMargin = 4;

// The window's strip, made when its first row comes; it stays packed, hidden while empty.
GtkBox* strip_of(gtk::GtkWindowImpl& window) {
    // The strip is looked up on the column under the key, so all downloads of one window share one
    // strip and the second row finds what the first one made.
    GtkBox* column = window.content_box();
    if (auto* strip = static_cast<GtkBox*>(g_object_get_data(G_OBJECT(column), kStripKey))) return strip;
    auto* strip = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(strip)), "veld-download-strip");
    // Packed from the end without expanding: the strip sits at the bottom edge and takes only the
    // height of its rows, leaving the rest to the page.
    gtk_box_pack_end(column, GTK_WIDGET(strip), FALSE, FALSE, 0);
    // Owned by the column: the pointer goes with it.
    g_object_set_data(G_OBJECT(column), kStripKey, strip);
    return strip;
}

// Buttons are packed from the row's end, so the one made first stands furthest out and each later
// one is placed inside it.
GtkWidget* new_button(GtkBox* row, const std::string& text) {
    GtkWidget* button = gtk_button_new_with_label(text.c_str());
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    gtk_box_pack_end(row, button, FALSE, FALSE, 0);
    return button;
}

}  // namespace

// The signal handlers hold a plain pointer to this object. It lives on the heap behind the row's
// unique_ptr, so moving a DownloadRow leaves the address, and with it the handlers, valid.
struct DownloadRow::Native {
    // A reference of our own, beside the one the strip holds: the pointer stays valid even after
    // the window has destroyed the widget.
    glib::Ref<GtkWidget> row;
    // The row's parts, owned by the row: they go when its window is destroyed, and the row is
    // then `gone`.
    GtkLabel* status = nullptr;
    GtkProgressBar* bar = nullptr;
    GtkWidget* cancel = nullptr;
    GtkWidget* open = nullptr;
    GtkWidget* show_in_folder = nullptr;
    bool gone = false;
    DownloadRowActions actions;
    std::vector<glib::SignalConnection> connections;

    // Removes the row from the window unless the window went first. The connections are dropped
    // before anything else, so that destroying the widget here does not call on_destroyed on an
    // object already being torn down.
    ~Native() {
        connections.clear();
        if (gone) return;
        // Read before the row is destroyed, since destroying it takes it out of its parent.
        GtkWidget* strip = gtk_widget_get_parent(row.get());
        gtk_widget_destroy(row.get());
        if (!strip) return;
        // GLib's empty list is a null pointer, so a null handle means that this was the last row
        // and the strip can be hidden until the next one.
        glib::Handle<GList, g_list_free> left(gtk_container_get_children(GTK_CONTAINER(strip)));
        if (!left) gtk_widget_hide(strip);
    }

    // Runs when the widget is destroyed from outside, as with its window. The child pointers are
    // cleared because the children go with the row; from then on shown() is false and the setters
    // do nothing.
    static void on_destroyed(GtkWidget*, gpointer data) {
        auto* self = static_cast<Native*>(data);
        self->gone = true;
        self->status = nullptr;
        self->bar = nullptr;
        self->cancel = self->open = self->show_in_folder = nullptr;
    }

    static void on_clicked(GtkButton* button, gpointer data) {
        auto* self = static_cast<Native*>(data);
        // One handler serves the three buttons and tells them apart by address. An action the
        // caller left empty makes the click do nothing.
        std::function<void()> action;
        if (GTK_WIDGET(button) == self->cancel) action = self->actions.cancel;
        if (GTK_WIDGET(button) == self->open) action = self->actions.open;
        if (GTK_WIDGET(button) == self->show_in_folder) action = self->actions.show_in_folder;
        // A copy: the action may remove the row, and this with it.
        if (action) (void)detail::guarded("A download strip button", action);
    }
};

DownloadRow::DownloadRow() = default;
DownloadRow::~DownloadRow() = default;
DownloadRow::DownloadRow(DownloadRow&&) noexcept = default;
DownloadRow& DownloadRow::operator=(DownloadRow&&) noexcept = default;
DownloadRow::DownloadRow(std::unique_ptr<Native> native) : native_(std::move(native)) {}

// False for a default-made or moved-from row, which has no native part, and for one whose window
// was destroyed. The setters below rely on this check before touching a widget.
bool DownloadRow::shown() const { return native_ && !native_->gone; }

// With a fraction the bar fills to it, 0.25 being a quarter. Without one, when the size is
// unknown, each call moves the pulsing block one step, so the bar moves only as often as progress
// is reported.
void DownloadRow::set_progress(std::string_view status, std::optional<double> fraction) {
    if (!shown()) return;
    VELD_ASSERT_UI(gtk::ui_thread());
    gtk_label_set_text(native_->status, std::string(status).c_str());
    if (fraction) {
        gtk_progress_bar_set_fraction(native_->bar, *fraction);
    } else {
        gtk_progress_bar_pulse(native_->bar);
    }
}

// Cancel and the bar belong to a running download, the two file buttons to a saved one. In any
// other state the row keeps just its name and status text.
void DownloadRow::set_state(DownloadRowState state, std::string_view status) {
    if (!shown()) return;
    VELD_ASSERT_UI(gtk::ui_thread());
    gtk_label_set_text(native_->status, std::string(status).c_str());
    gtk_widget_set_visible(native_->cancel, state == DownloadRowState::Running);
    gtk_widget_set_visible(native_->open, state == DownloadRowState::Saved);
    gtk_widget_set_visible(native_->show_in_folder, state == DownloadRowState::Saved);
    gtk_widget_set_visible(GTK_WIDGET(native_->bar), state == DownloadRowState::Running);
    if (state == DownloadRowState::Saved) gtk_progress_bar_set_fraction(native_->bar, 1.0);
}

// Builds the row in its running state and hands it to the caller, who owns it: dropping the
// returned DownloadRow takes the row out of the window.
Result<DownloadRow> add_download_row(const Window& window, std::string_view name, DownloadRowTexts texts,
                                     DownloadRowActions actions) {
    VELD_ASSERT_UI(gtk::ui_thread());
    auto impl = std::static_pointer_cast<gtk::GtkWindowImpl>(window.impl());
    if (!impl->alive() || !impl->content_box()) return error("the window is closed");
    GtkBox* strip = strip_of(*impl);

    auto native = std::make_unique<DownloadRow::Native>();
    auto* row = GTK_BOX(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kSpacing));
    native->row = glib::Ref<GtkWidget>::borrow(GTK_WIDGET(row));
    for (auto set_margin : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom})
        set_margin(GTK_WIDGET(row), kRowMargin);
    for (auto set_margin : {gtk_widget_set_margin_start, gtk_widget_set_margin_end})
        set_margin(GTK_WIDGET(row), kSpacing);

    GtkWidget* name_label = gtk_label_new(std::string(name).c_str());
    // A long name is shortened in the middle, so that both its beginning and its extension stay
    // readable.
    gtk_label_set_ellipsize(GTK_LABEL(name_label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(name_label), kNameChars);
    gtk_box_pack_start(row, name_label, FALSE, FALSE, 0);
    native->status = GTK_LABEL(gtk_label_new(""));
    gtk_box_pack_start(row, GTK_WIDGET(native->status), FALSE, FALSE, 0);
    native->bar = GTK_PROGRESS_BAR(gtk_progress_bar_new());
    gtk_widget_set_valign(GTK_WIDGET(native->bar), GTK_ALIGN_CENTER);
    // The bar is the one part that expands, taking whatever width the labels and buttons leave.
    gtk_box_pack_start(row, GTK_WIDGET(native->bar), TRUE, TRUE, 0);
    // Made from the outside in: cancel ends up at the far edge, then the folder button, then open
    // nearest the bar.
    native->cancel = new_button(row, texts.cancel);
    native->show_in_folder = new_button(row, texts.show_in_folder);
    native->open = new_button(row, texts.open);
    native->actions = std::move(actions);
    native->connections.push_back(
        glib::connect(GTK_WIDGET(row), "destroy", DownloadRow::Native::on_destroyed, native.get()));
    for (GtkWidget* button : {native->cancel, native->open, native->show_in_folder}) {
        native->connections.push_back(glib::connect(button, "clicked", DownloadRow::Native::on_clicked, native.get()));
    }

    gtk_box_pack_start(strip, GTK_WIDGET(row), FALSE, FALSE, 0);
    // This shows every child too, so the two buttons for a saved file must be hidden after it;
    // hidden earlier, they would come back.
    gtk_widget_show_all(GTK_WIDGET(row));
    gtk_widget_hide(native->open);
    gtk_widget_hide(native->show_in_folder);
    // A new strip starts hidden, and an old one was hidden when its last row went.
    gtk_widget_show(GTK_WIDGET(strip));
    return DownloadRow(std::move(native));
}

// True only when the window is alive, visible, active and not minimized; one failed check is
// enough for false.
bool window_is_attended(const Window& window) {
    VELD_ASSERT_UI(gtk::ui_thread());
    auto impl = std::static_pointer_cast<gtk::GtkWindowImpl>(window.impl());
    GtkWindow* gtk_window = impl->alive() ? impl->gtk_window() : nullptr;
    if (!gtk_window || !gtk_widget_get_visible(GTK_WIDGET(gtk_window)) || !gtk_window_is_active(gtk_window)) {
        return false;
    }
    // Null until the widget has been realized, in which case there is no window on screen to
    // attend to.
    GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(gtk_window));
    return shown && !(gdk_window_get_state(shown) & GDK_WINDOW_STATE_ICONIFIED);
}

}  // namespace veld
