#include "desktop/handoff.hpp"

#include <gio/gio.h>

namespace brevane_lib::handoff {

namespace {

guint millis(std::chrono::milliseconds ms) { return static_cast<guint>(ms.count() < 0 ? 0 : ms.count()); }

// One started opener: reported once, by its end or by the patience timer, whichever
// comes first. It lives until the child watch has reaped the process.
struct Opener {
    Reported done;
    guint patience = 0;

    void report(bool taken) {
        if (!done) return;
        Reported once = std::move(done);
        done = nullptr;
        once(taken);
    }
};

void opener_ended(GPid pid, gint status, gpointer data) {
    auto* opener = static_cast<Opener*>(data);
    if (opener->patience) {
        g_source_remove(opener->patience);
        opener->patience = 0;
    }
    opener->report(g_spawn_check_wait_status(status, nullptr));
    g_spawn_close_pid(pid);
}

gboolean opener_still_running(gpointer data) {
    auto* opener = static_cast<Opener*>(data);
    opener->patience = 0;
    opener->report(true);
    return G_SOURCE_REMOVE;
}

// One question to the file manager: answered once, by the reply or by its failure; the
// timer cancels what is still on its way, which then fails.
struct Ask {
    Ask(Reported to, std::string address, guint limit) : done(std::move(to)), uri(std::move(address)), timeout(limit) {}
    Ask(const Ask&) = delete;
    Ask& operator=(const Ask&) = delete;
    ~Ask() { g_object_unref(cancel); }

    Reported done;
    std::string uri;
    guint timeout;
    GCancellable* cancel = g_cancellable_new();
    guint timer = 0;

    static void finish(Ask* ask, bool shown) {
        if (ask->timer) g_source_remove(ask->timer);
        Reported done = std::move(ask->done);
        delete ask;
        done(shown);
    }
};

constexpr const char* file_manager_name = "org.freedesktop.FileManager1";
constexpr const char* file_manager_path = "/org/freedesktop/FileManager1";

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply) g_variant_unref(reply);
    Ask::finish(static_cast<Ask*>(data), reply != nullptr);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* ask = static_cast<Ask*>(data);
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (!bus) return Ask::finish(ask, false);
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", ask->uri.c_str());
    // A file manager that is not running yet is started by the bus for the call.
    g_dbus_connection_call(bus, file_manager_name, file_manager_path, file_manager_name, "ShowItems",
                           g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           static_cast<gint>(ask->timeout), ask->cancel, on_reply, ask);
    g_object_unref(bus);
}

gboolean ask_timed_out(gpointer data) {
    auto* ask = static_cast<Ask*>(data);
    ask->timer = 0;
    g_cancellable_cancel(ask->cancel);  // the pending step fails and finishes the question
    return G_SOURCE_REMOVE;
}

}  // namespace

void start_opener(const std::string& argument, Reported done, std::chrono::milliseconds patience) {
    // Only the one argument crosses to the program: no shell, nothing spliced into text.
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(argument.c_str()), nullptr};
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL |
                                          G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    GPid pid = 0;
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, &pid, &error)) {
        g_error_free(error);
        done(false);
        return;
    }
    auto* opener = new Opener{std::move(done)};
    opener->patience = g_timeout_add(millis(patience), opener_still_running, opener);
    g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, opener_ended, opener,
                           [](gpointer data) { delete static_cast<Opener*>(data); });
}

void show_item(const std::string& file, Reported done, std::chrono::milliseconds timeout) {
    gchar* absolute = g_canonicalize_filename(file.c_str(), nullptr);
    gchar* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    g_free(absolute);
    if (!uri) {
        done(false);
        return;
    }
    auto* ask = new Ask(std::move(done), uri, millis(timeout));
    g_free(uri);
    ask->timer = g_timeout_add(ask->timeout, ask_timed_out, ask);
    g_bus_get(G_BUS_TYPE_SESSION, ask->cancel, on_bus, ask);
}

}  // namespace brevane_lib::handoff
