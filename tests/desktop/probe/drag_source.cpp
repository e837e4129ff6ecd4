// A window at (x, y) offering the given paths as a file drag, for the drop test.
//   drag_source <x> <y> <path>...
// With DRAG_SOURCE_TARGET set (e.g. "_NETSCAPE_URL"), it offers only that target, its
// data the first argument as text: a link dragged from a browser.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace {
std::vector<std::string> uris;
}

int main(int argc, char** argv) {
    if (argc < 4 || !gtk_init_check(nullptr, nullptr)) return 2;
    const char* other = std::getenv("DRAG_SOURCE_TARGET");
    for (int i = 3; i < argc && !(other && *other); ++i) {
        gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        if (!uri) return 2;
        uris.emplace_back(uri);
        g_free(uri);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    static std::string text = argv[3];
    GtkTargetEntry target{const_cast<gchar*>(other && *other ? other : "text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
                         if (const char* t = std::getenv("DRAG_SOURCE_TARGET"); t && *t) {
                             gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                                    reinterpret_cast<const guchar*>(text.data()),
                                                    static_cast<gint>(text.size()));
                             return;
                         }
                         std::vector<gchar*> list;
                         for (auto& u : uris) list.push_back(u.data());
                         list.push_back(nullptr);
                         gtk_selection_data_set_uris(data, list.data());
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
}
