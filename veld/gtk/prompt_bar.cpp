// A window's prompts: a bar above the page for each open question, answered with the mouse or the
// keyboard. The safe answer has the focus, so Enter or Space never grants anything by accident.
#include <memory>

#include "backend.hpp"
#include "detail/guard.hpp"

namespace veld::gtk {
namespace {

enum Response { kAllow = 1, kDeny = 2 };

struct OpenPrompt {
    std::function<void(PromptAnswer)> answered;
    GtkWidget* page = nullptr;  // gets the focus back; weak pointer, cleared if it goes first
    bool done = false;

    void finish(PromptAnswer answer) {
        if (done) return;
        done = true;
        (void)detail::guarded("The prompt's answer handler", [&] { answered(answer); });
    }
};

void forget_page(gpointer data, GObject*) { static_cast<OpenPrompt*>(data)->page = nullptr; }

void free_prompt(gpointer data) {
    auto* prompt = static_cast<OpenPrompt*>(data);
    if (prompt->page) g_object_weak_unref(G_OBJECT(prompt->page), forget_page, prompt);
    delete prompt;
}

void on_prompt_response(GtkInfoBar* bar, gint response, gpointer data) {
    auto* prompt = static_cast<OpenPrompt*>(data);
    prompt->finish(response == kAllow  ? PromptAnswer::Allow
                   : response == kDeny ? PromptAnswer::Deny
                                       : PromptAnswer::Dismissed);
    if (prompt->page) gtk_widget_grab_focus(prompt->page);
    gtk_widget_destroy(GTK_WIDGET(bar));
}

// The bar goes with its window: a question nobody answered is dismissed.
void on_prompt_gone(GtkWidget*, gpointer data) { static_cast<OpenPrompt*>(data)->finish(PromptAnswer::Dismissed); }

}  // namespace

Result<void> GtkWindowImpl::show_prompt_impl(const Prompt& prompt, std::function<void(PromptAnswer)> answered) {
    auto* state = new OpenPrompt{std::move(answered)};
    GtkWidget* bar = gtk_info_bar_new();
    g_object_set_data_full(G_OBJECT(bar), "veld-prompt", state, free_prompt);
    auto* info = GTK_INFO_BAR(bar);
    gtk_info_bar_set_message_type(info, GTK_MESSAGE_QUESTION);
    // Escape answers with a dismissal, which denies without remembering.
    gtk_info_bar_set_show_close_button(info, TRUE);
    GtkWidget* text = gtk_label_new(prompt.message.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(info)), text);
    GtkWidget* deny = gtk_info_bar_add_button(info, prompt.deny_label.c_str(), kDeny);
    gtk_info_bar_add_button(info, prompt.allow_label.c_str(), kAllow);
    g_signal_connect(bar, "response", G_CALLBACK(on_prompt_response), state);
    g_signal_connect(bar, "destroy", G_CALLBACK(on_prompt_gone), state);

    if (WebKitWebView* view = webview_->view()) {
        state->page = GTK_WIDGET(view);
        g_object_weak_ref(G_OBJECT(view), forget_page, state);
    }
    gtk_box_pack_start(content_box_, bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(content_box_, bar, 0);
    gtk_widget_show_all(bar);
    // The default needs the bar inside its window.
    gtk_info_bar_set_default_response(info, kDeny);
    gtk_widget_grab_focus(deny);
    return {};
}

}  // namespace veld::gtk
