/*
 * Builds a GTK message dialog from a MessageBox, calls its answer at most once, and tracks the
 * dialog through a ShownBox. The answer lives on the heap as the response handler's data and is
 * freed with that connection when the dialog goes. ShownBox keeps only a weak pointer, so it sees
 * the dialog go however it goes: answered, dismissed or with its parent.
 */
#include "desktop/shell/message_box.hpp"

#include <gtk/gtk.h>

#include "desktop/shell/test_hook.hpp"

namespace brevane_lib::shell {

namespace {

using Answer = std::function<void(bool)>;

// A kind outside the enumeration falls back to an info box.
GtkMessageType gtk_kind(MessageKind kind) {
    switch (kind) {
        case MessageKind::Info: return GTK_MESSAGE_INFO;
        case MessageKind::Warning: return GTK_MESSAGE_WARNING;
        case MessageKind::Error: return GTK_MESSAGE_ERROR;
    }
    return GTK_MESSAGE_INFO;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    // Take the handler out first: destroying the dialog releases `data`.
    Answer answer = std::move(*static_cast<Answer*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Every response but the accepting button, closing the window included, counts as declined.
    if (answer) answer(response == GTK_RESPONSE_ACCEPT);
}

}  // namespace

ShownBox::ShownBox(GtkWidget* dialog) : dialog_(dialog) {
    // GObject sets dialog_ to null when the dialog object goes, which is what is_up and the other
    // methods check.
    g_object_add_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
}

ShownBox::~ShownBox() {
    // Removing the weak pointer keeps a dialog that outlives this object from writing into its
    // freed field.
    if (dialog_) g_object_remove_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
}

void ShownBox::set_text(const std::string& text) {
    if (!dialog_) return;
    g_object_set(dialog_, "text", text.c_str(), nullptr);
    // The test hook sees every text the box shows, the first and each later one.
    test_hook::message_box_text(text.c_str());
}

void ShownBox::dismiss() {
    // Destroying the box emits no response: the answer is never called.
    if (dialog_) gtk_widget_destroy(dialog_);
}

std::shared_ptr<ShownBox> show_message_box(Window& parent, const MessageBox& box,
                                           std::function<void(bool accepted)> answer) {
    GtkWindow* owner = parent.gtk_window() ? GTK_WINDOW(parent.gtk_window()) : nullptr;
    GtkWidget* dialog = gtk_message_dialog_new(owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               gtk_kind(box.kind), GTK_BUTTONS_NONE, "%s", box.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), box.decline.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), box.accept.c_str(), GTK_RESPONSE_ACCEPT);
    // With the declining button as default, Enter without a choice declines.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new Answer(std::move(answer)),
                          [](gpointer data, GClosure*) { delete static_cast<Answer*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(dialog);
    // Focus goes to the declining button so a stray key press does not accept.
    if (GtkWidget* keep = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL))
        gtk_widget_grab_focus(keep);
    test_hook::message_box_text(box.text.c_str());
    // Dropping the returned object leaves the dialog up; it only stops tracking it.
    return std::make_shared<ShownBox>(dialog);
}

}  // namespace brevane_lib::shell
