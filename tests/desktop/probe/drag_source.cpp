// A window at (x, y) offering the given paths as a file drag, for the drop test.
//   drag_source <x> <y> <path>...
// With DRAG_SOURCE_TARGET set (e.g. "_NETSCAPE_URL"), it offers only that target, its
// data the first argument as text: a link dragged from a browser.
// Prints "SENT" once the data of a drop has gone out to the window it was dropped on, and
// "DRAG-END done" or "DRAG-END refused" when that window has said whether it used the drop.
// Each line read from standard input is answered "SYNCED" once everything the display had for
// the program by then has been handled: a DRAG-END the drop's window had already sent comes first.
#include <cstdio>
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
                         // The data goes out once this handler returns: said when the display has it.
                         g_idle_add(+[](gpointer) -> gboolean {
                             gdk_display_sync(gdk_display_get_default());
                             std::printf("SENT\n");
                             std::fflush(stdout);
                             return G_SOURCE_REMOVE;
                         }, nullptr);
                     }),
                     nullptr);
    g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer) {
                         std::printf("DRAG-END %s\n", gdk_drag_drop_succeeded(context) ? "done" : "refused");
                         std::fflush(stdout);
                     }),
                     nullptr);
    g_io_add_watch(g_io_channel_unix_new(0), GIOCondition(G_IO_IN | G_IO_HUP),
                   +[](GIOChannel* input, GIOCondition, gpointer) -> gboolean {
                       gchar* line = nullptr;
                       if (g_io_channel_read_line(input, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL)
                           return G_SOURCE_REMOVE;
                       g_free(line);
                       gdk_display_sync(gdk_display_get_default());
                       while (gtk_events_pending()) gtk_main_iteration();
                       std::printf("SYNCED\n");
                       std::fflush(stdout);
                       return G_SOURCE_CONTINUE;
                   },
                   nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
}
