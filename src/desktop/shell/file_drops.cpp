/*
 * Turns GTK drag-and-drop signals on a view into DragEnter, DragOver, DragLeave and DragDrop
 * reports. Only drags from outside the application that carry text/uri-list are reported; drags
 * that have a source widget in the application are left to the view's own handlers. The Signals
 * handlers share inside_, leave_pending_, dropping_ and leave_source_. A leave is decided in an
 * idle callback, because GTK sends one just before a drop. A drop requests the URI list, and
 * on_data reports the local paths with a DropAnswer whose shared Waiting finishes the drag once,
 * or refuses it when every copy is gone unanswered.
 */
#include "desktop/shell/file_drops.hpp"

#include <cstring>
#include <utility>

#include <gtk/gtk.h>

#include "desktop/shell/test_hook.hpp"

namespace brevane_lib::shell {

// Holds the drop's context until it is answered; a drop nobody answered is refused.
struct DropAnswer::Waiting {
    GdkDragContext* context;
    guint time;
    bool answered = false;

    // The context is referenced, so the drag can be finished later by whoever still holds the
    // answer.
    Waiting(GdkDragContext* c, guint t) : context(GDK_DRAG_CONTEXT(g_object_ref(c))), time(t) {}
    ~Waiting() {
        give(false);
        g_object_unref(context);
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

    void give(bool used) {
        // The exchange makes only the first call finish the drag; later calls, and the destructor
        // after an answer, do nothing.
        if (std::exchange(answered, true)) return;
        // The FALSE asks the source not to delete its data: the drop is a copy.
        gtk_drag_finish(context, used, FALSE, time);
        test_hook::drop_answered(used);
    }
};

DropAnswer::DropAnswer(GdkDragContext* context, unsigned time)
    : waiting_(std::make_shared<Waiting>(context, time)) {}

// An answer without a Waiting, such as the empty one passed with enter, over and leave reports,
// does nothing.
void DropAnswer::operator()(bool used) const {
    if (waiting_) waiting_->give(used);
}

namespace {

bool has_uri_list(GdkDragContext* context) {
    GdkAtom wanted = gdk_atom_intern_static_string("text/uri-list");
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == wanted) return true;
    return false;
}

// A drag from another application has no source widget in this process.
bool from_outside(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

}  // namespace

struct FileDrops::Signals {
    static gboolean on_motion(GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time, gpointer data) {
        auto* drops = static_cast<FileDrops*>(data);
        // FALSE lets the view handle the application's own drags.
        if (!from_outside(ctx)) return FALSE;
        g_signal_stop_emission_by_name(widget, "drag-motion");
        if (!has_uri_list(ctx)) {
            gdk_drag_status(ctx, static_cast<GdkDragAction>(0), time);  // not droppable here
            return TRUE;
        }
        // A motion cancels a pending leave, so a pointer that leaves and comes back before the
        // idle callback runs causes no DragLeave. DragEnter is reported once per entry; DragOver
        // is reported on every motion.
        drops->leave_pending_ = false;
        if (!drops->inside_) {
            drops->inside_ = true;
            drops->report_(WindowEvent::Kind::DragEnter, {}, {});
        }
        drops->report_(WindowEvent::Kind::DragOver, {}, {});
        gdk_drag_status(ctx, GDK_ACTION_COPY, time);
        return TRUE;
    }

    static gboolean leave_later(gpointer data) {
        auto* drops = static_cast<FileDrops*>(data);
        // Cleared first, so on_leave can schedule a new callback after this one.
        drops->leave_source_ = 0;
        if (drops->leave_pending_ && !drops->dropping_) {
            drops->leave_pending_ = false;
            drops->inside_ = false;
            drops->report_(WindowEvent::Kind::DragLeave, {}, {});
        }
        return G_SOURCE_REMOVE;
    }

    static void on_leave(GtkWidget* widget, GdkDragContext* ctx, guint, gpointer data) {
        auto* drops = static_cast<FileDrops*>(data);
        if (!from_outside(ctx)) return;
        g_signal_stop_emission_by_name(widget, "drag-leave");
        if (!drops->inside_ || !has_uri_list(ctx)) return;
        // GTK sends a leave right before a drop: decide once the drop had its chance.
        drops->leave_pending_ = true;
        // At most one idle callback is pending at a time.
        if (!drops->leave_source_) drops->leave_source_ = g_idle_add(leave_later, drops);
    }

    static gboolean on_drop(GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time, gpointer data) {
        auto* drops = static_cast<FileDrops*>(data);
        if (!from_outside(ctx)) return FALSE;
        g_signal_stop_emission_by_name(widget, "drag-drop");
        if (!has_uri_list(ctx)) {
            // The temporary answer refuses the drop at once, and its Waiting is gone at the end of
            // the statement.
            DropAnswer(ctx, time)(false);  // a link or text: ignored
            return TRUE;
        }
        // Marks the next data-received signal as this drop's and keeps a pending leave from being
        // reported.
        drops->dropping_ = true;
        drops->leave_pending_ = false;
        gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
        return TRUE;
    }

    static void on_data(GtkWidget* widget, GdkDragContext* ctx, gint, gint, GtkSelectionData* selection, guint,
                        guint time, gpointer data) {
        auto* drops = static_cast<FileDrops*>(data);
        // Data this object did not request is left to the view.
        if (!drops->dropping_) return;
        g_signal_stop_emission_by_name(widget, "drag-data-received");
        drops->dropping_ = false;
        drops->inside_ = false;
        std::vector<std::string> paths;
        if (gchar** uris = gtk_selection_data_get_uris(selection)) {
            for (gchar** u = uris; *u; ++u) {
                gchar* host = nullptr;
                gchar* path = g_filename_from_uri(*u, &host, nullptr);
                // Paths are accepted by the same rule local_path uses. Other URIs are skipped and
                // the rest are reported, so the path list may be empty.
                if (path && (!host || std::strcmp(host, "localhost") == 0)) paths.emplace_back(path);
                g_free(path);
                g_free(host);
            }
            g_strfreev(uris);
        }
        drops->report_(WindowEvent::Kind::DragDrop, std::move(paths), DropAnswer(ctx, time));
    }
};

FileDrops::FileDrops(GtkWidget* view, Report report) : view_(view), report_(std::move(report)) {
    // The weak pointer becomes null if the widget dies first, so the destructor then leaves the
    // widget alone.
    g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    g_signal_connect(view_, "drag-motion", G_CALLBACK(Signals::on_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(Signals::on_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(Signals::on_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(Signals::on_data), this);
}

FileDrops::~FileDrops() {
    // Removes a pending idle callback, so leave_later never runs on a destroyed object.
    if (leave_source_) g_source_remove(leave_source_);
    if (view_) {
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    }
}

}  // namespace brevane_lib::shell
