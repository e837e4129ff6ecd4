#include "desktop/shell/choosers.hpp"

#include <cstring>
#include <memory>

#include <gtk/gtk.h>

namespace brevane_lib::shell {

std::optional<std::string> local_path(std::string_view uri) {
    std::string text(uri);
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(text.c_str(), &host, nullptr);
    std::optional<std::string> out;
    if (path && (!host || std::strcmp(host, "localhost") == 0)) out = std::string(path);
    g_free(path);
    g_free(host);
    return out;
}

namespace {

std::optional<std::vector<std::string>> chosen(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    GSList* uris = gtk_file_chooser_get_uris(chooser);
    bool all_local = true;
    for (GSList* u = uris; u; u = u->next) {
        auto path = local_path(static_cast<const char*>(u->data));
        if (!path) all_local = false;
        else paths.push_back(std::move(*path));
    }
    g_slist_free_full(uris, g_free);
    if (!all_local || paths.empty()) return std::nullopt;
    return paths;
}

// GTK's file chooser moves the focus to its location entry on a key press (Ctrl+L, or a typed
// "/" or "~") before that entry is realized. A key event that reaches it before the next
// frame (the key's release, or the next key when typed quickly) would go to an unrealized
// widget: GTK drops it with a critical warning on standard error. Realize the focus first.
void realize_focus_then_handle(GdkEvent* event, gpointer) {
    if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) {
        GtkWidget* target = gtk_get_event_widget(event);
        GtkWidget* top = target ? gtk_widget_get_toplevel(target) : nullptr;
        if (top && GTK_IS_WINDOW(top) && gtk_widget_get_realized(top)) {
            GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top));
            if (focus && !gtk_widget_get_realized(focus)) gtk_widget_realize(focus);
        }
    }
    gtk_main_do_event(event);
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<ChooserDone> done(static_cast<ChooserDone*>(data));
    std::optional<std::vector<std::string>> answer;
    if (response == GTK_RESPONSE_ACCEPT) answer = chosen(GTK_FILE_CHOOSER(dialog));
    g_object_unref(dialog);
    (*done)(std::move(answer));
}

}  // namespace

void choose(ChooserKind kind, ChooserDone done) {
    if (!gdk_display_get_default()) {
        done(std::nullopt);
        return;
    }
    static const bool keys_guarded = [] {
        gdk_event_handler_set(realize_focus_then_handle, nullptr, nullptr);
        return true;
    }();
    (void)keys_guarded;
    GtkFileChooserAction action =
        kind == ChooserKind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    if (kind == ChooserKind::Files) gtk_file_chooser_set_select_multiple(chooser, TRUE);
    if (kind == ChooserKind::Archive) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, "Encrypted archives");
        // GTK's patterns match letter case exactly; archives arrive as Report.ZIP too.
        gtk_file_filter_add_pattern(filter, "*.[oO][rR][xX][zZ]");
        gtk_file_filter_add_pattern(filter, "*.[zZ][iI][pP]");
        gtk_file_chooser_add_filter(chooser, filter);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), FALSE);
    g_signal_connect(native, "response", G_CALLBACK(on_response), new ChooserDone(std::move(done)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace brevane_lib::shell
