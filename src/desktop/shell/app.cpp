#include "desktop/shell/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <brotli/decode.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "desktop/shell/main_queue.hpp"
#include "desktop/shell/workers.hpp"
#include "orx_archive_crypto/error.hpp"

namespace brevane_lib::shell {

// ---------------------------------------------------------------- policy

std::string served_policy(std::string_view policy, std::span<const std::string_view> script_hashes) {
    std::string sources;
    for (auto hash : script_hashes) {
        sources += " '";
        sources += hash;
        sources += '\'';
    }
    std::string out;
    bool found = false;
    std::size_t start = 0;
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string directive(policy.substr(start, end - start));
        std::size_t first = directive.find_first_not_of(" \t");
        if (first != std::string::npos) {
            std::size_t name_end = directive.find_first_of(" \t", first);
            std::string name = directive.substr(first, name_end == std::string::npos ? std::string::npos : name_end - first);
            if (name == "script-src" && !found) {
                std::size_t last = directive.find_last_not_of(" \t");
                directive = directive.substr(0, last + 1) + sources;
                found = true;
            }
        }
        if (start > 0) out += ';';
        out += directive;
        start = end + 1;
    }
    if (!found) {
        if (!out.empty()) out += "; ";
        out += "script-src 'self'" + sources;
    }
    return out;
}

// ---------------------------------------------------------------- app pieces

struct App::Workers {
    WorkerPool pool{4};
};

// What the channels of one window need from the main thread: the view while it exists
// and the generation of the document it shows (bumped on every committed load).
struct Window::Page {
    WebKitWebView* view = nullptr;
    std::uint64_t generation = 0;
};

struct Window::Drag {
    bool inside = false;    // an external file drag is over the view
    bool dropping = false;  // a drop is waiting for its data
    bool leave_pending = false;
    guint leave_source = 0;  // the idle that reports a leave, while one is pending
};

namespace {

constexpr const char* handler_name = "brevane";

std::string app_prefix() { return std::string(app_origin) + "/"; }

bool is_app_uri(const char* uri) {
    if (!uri) return false;
    std::string prefix = app_prefix();
    return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

// Delivers channel messages of one window, in posting order, to the page that made them.
class PageSink final : public ChannelSink {
public:
    explicit PageSink(std::shared_ptr<Window::Page> page) : page_(std::move(page)) {}
    void deliver(std::uint64_t generation, std::uint64_t id, std::string page_token, std::string text) override {
        post_to_main([page = page_, generation, id, token = std::move(page_token), text = std::move(text)] {
            if (!page->view || page->generation != generation) return;
            GVariantBuilder args;
            g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&args, "{sv}", "id", g_variant_new_double(static_cast<double>(id)));
            g_variant_builder_add(&args, "{sv}", "page", g_variant_new_string(token.c_str()));
            g_variant_builder_add(&args, "{sv}", "text", g_variant_new_string(text.c_str()));
            webkit_web_view_call_async_javascript_function(
                page->view, "window.__brevaneChannel(id, page, text);", -1, g_variant_builder_end(&args), nullptr,
                nullptr, nullptr, nullptr, nullptr);
        });
    }

private:
    std::shared_ptr<Window::Page> page_;
};

// Answers one script message; the reply and its script context are released on the main thread.
class ScriptReply final : public Reply {
public:
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~ScriptReply() override {
        if (reply_) post_to_main([r = reply_, c = context_] { release(r, c); });
    }
    void send(std::string envelope) override {
        WebKitScriptMessageReply* reply = reply_;
        JSCContext* context = context_;
        reply_ = nullptr;
        context_ = nullptr;
        if (!reply) return;
        post_to_main([reply, context, envelope = std::move(envelope)] {
            JSCValue* value = jsc_value_new_string(context, envelope.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            release(reply, context);
        });
    }

private:
    static void release(WebKitScriptMessageReply* reply, JSCContext* context) {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// A rejection made by the shell itself, answered without any command code running.
class ShellRejection {
public:
    static void send(const std::shared_ptr<Reply>& reply, const std::string& text) {
        Json envelope = Json::object();
        envelope["ok"] = false;
        envelope["error"] = text;
        reply->send(dump(envelope));
    }
};

void serve_file(WebKitURISchemeRequest* request, gpointer data) {
    const Context& context = *static_cast<const Context*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const assets::EmbeddedFile* file = is_app_uri(uri) && context.find_file
                                           ? context.find_file(webkit_uri_scheme_request_get_path(request))
                                           : nullptr;
    if (!file) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Decompressed into a new buffer on every request; the table keeps nothing decoded.
    auto* bytes = static_cast<std::uint8_t*>(g_malloc(file->size ? file->size : 1));
    std::size_t decoded = file->size;
    if (BrotliDecoderDecompress(file->brotli.size(), file->brotli.data(), &decoded, bytes) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != file->size) {
        g_free(bytes);
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "damaged embedded file");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_bytes(g_bytes_new_take(bytes, decoded));
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(decoded));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    std::string mime(file->mime);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (mime == "text/html") {
        std::string policy = served_policy(context.content_security_policy, context.script_hashes);
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (is_app_uri(uri))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

#ifdef BREVANE_TEST_HOOKS
// Test builds only, and only when BREVANE_TEST_SCRIPT names a file: once the first page has
// loaded, its text runs in the page as the body of an async function and the JSON text it
// gives back is printed to standard output as one line "HOOK-RESULT <text>".
void hook_finished(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        std::printf("HOOK-ERROR %s\n", error ? error->message : "unknown");
        if (error) g_error_free(error);
    } else {
        char* text = jsc_value_to_string(value);
        std::printf("HOOK-RESULT %s\n", text ? text : "");
        g_free(text);
        g_object_unref(value);
    }
    std::fflush(stdout);
}

void run_test_hook(WebKitWebView* view) {
    static bool done = false;
    const char* path = std::getenv("BREVANE_TEST_SCRIPT");
    if (done || !path || !*path) return;
    done = true;
    gchar* body = nullptr;
    if (!g_file_get_contents(path, &body, nullptr, nullptr)) {
        std::printf("HOOK-ERROR cannot read %s\n", path);
        std::fflush(stdout);
        return;
    }
    webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr, hook_finished,
                                                   nullptr);
    g_free(body);
}
#endif

bool has_uri_list(GdkDragContext* context) {
    GdkAtom wanted = gdk_atom_intern_static_string("text/uri-list");
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == wanted) return true;
    return false;
}

// Only files dragged in from another program are ours; drags inside the page stay WebKit's.
bool external_files(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr && has_uri_list(context); }

}  // namespace

// ---------------------------------------------------------------- window signals

struct WindowSignals {
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
        auto* win = static_cast<Window*>(data);
        auto answer = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
        std::string message;
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            message = text ? text : "";
            g_free(text);
        }
        win->app_->handle_call(*win, message, std::move(answer));
        return TRUE;
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* win = static_cast<Window*>(data);
        // A new document: channels of the old one must never reach it.
        if (event == WEBKIT_LOAD_COMMITTED) ++win->page_->generation;
#ifdef BREVANE_TEST_HOOKS
        if (event == WEBKIT_LOAD_FINISHED) run_test_hook(view);
#else
        (void)view;
#endif
    }

    static void emit(Window* win, WindowEvent::Kind kind, std::vector<std::string> paths = {}) {
        WindowEvent event{kind, std::move(paths)};
        win->app_->handle_window_event(*win, event);
    }

    static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time, gpointer data) {
        auto* win = static_cast<Window*>(data);
        if (!external_files(ctx)) return FALSE;
        win->drag_->leave_pending = false;
        if (!win->drag_->inside) {
            win->drag_->inside = true;
            emit(win, WindowEvent::Kind::DragEnter);
        }
        emit(win, WindowEvent::Kind::DragOver);
        gdk_drag_status(ctx, GDK_ACTION_COPY, time);
        g_signal_stop_emission_by_name(widget, "drag-motion");
        return TRUE;
    }

    static gboolean leave_later(gpointer data) {
        auto* win = static_cast<Window*>(data);
        win->drag_->leave_source = 0;
        if (win->drag_->leave_pending && !win->drag_->dropping) {
            win->drag_->leave_pending = false;
            win->drag_->inside = false;
            emit(win, WindowEvent::Kind::DragLeave);
        }
        return G_SOURCE_REMOVE;
    }

    static void on_drag_leave(GtkWidget* widget, GdkDragContext* ctx, guint, gpointer data) {
        auto* win = static_cast<Window*>(data);
        if (!win->drag_->inside || !external_files(ctx)) return;
        g_signal_stop_emission_by_name(widget, "drag-leave");
        // GTK sends a leave right before a drop: decide once the drop had its chance.
        win->drag_->leave_pending = true;
        if (!win->drag_->leave_source) win->drag_->leave_source = g_idle_add(leave_later, win);
    }

    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time, gpointer data) {
        auto* win = static_cast<Window*>(data);
        if (!external_files(ctx)) return FALSE;
        win->drag_->dropping = true;
        win->drag_->leave_pending = false;
        gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
        g_signal_stop_emission_by_name(widget, "drag-drop");
        return TRUE;
    }

    static void on_drag_data(GtkWidget* widget, GdkDragContext* ctx, gint, gint, GtkSelectionData* selection, guint,
                             guint time, gpointer data) {
        auto* win = static_cast<Window*>(data);
        if (!win->drag_->dropping) return;
        g_signal_stop_emission_by_name(widget, "drag-data-received");
        win->drag_->dropping = false;
        win->drag_->inside = false;
        std::vector<std::string> paths;
        if (gchar** uris = gtk_selection_data_get_uris(selection)) {
            for (gchar** u = uris; *u; ++u) {
                gchar* host = nullptr;
                gchar* path = g_filename_from_uri(*u, &host, nullptr);
                if (path && (!host || std::strcmp(host, "localhost") == 0)) paths.emplace_back(path);
                g_free(path);
                g_free(host);
            }
            g_strfreev(uris);
        }
        gtk_drag_finish(ctx, TRUE, FALSE, time);
        emit(win, WindowEvent::Kind::DragDrop, std::move(paths));
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* win = static_cast<Window*>(data);
        WindowEvent close{WindowEvent::Kind::CloseRequested, {}};
        win->app_->handle_window_event(*win, close);
        return close.close_prevented ? TRUE : FALSE;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* win = static_cast<Window*>(data);
        if (win->drag_->leave_source) g_source_remove(win->drag_->leave_source);
        win->page_->view = nullptr;
        win->window_ = nullptr;
        win->view_ = nullptr;
        win->app_->window_gone(*win);  // deletes the window: nothing may touch it afterwards
    }
};

// ---------------------------------------------------------------- builder

Builder::Builder() = default;

Builder& Builder::plugin_dialogs() {
    dialogs_ = true;
    return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
    window_handlers_.push_back(std::move(handler));
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupStep step) {
    setup_ = std::move(step);
    return *this;
}

std::expected<std::unique_ptr<App>, std::string> Builder::build(Context context) && {
    // Never hand GTK the program's arguments: they are paths, not GTK options.
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open display"));
    std::unique_ptr<App> app = std::move(*this).build_headless(context);
    app->headless_ = false;
    return app;
}

std::unique_ptr<App> Builder::build_headless(Context context) && {
    std::unique_ptr<App> app(new App);
    app->headless_ = true;
    app->state_ = std::move(state_);
    app->window_handlers_ = std::move(window_handlers_);
    app->command_handler_ = std::move(command_handler_);
    app->setup_ = std::move(setup_);
    app->dialogs_ = dialogs_;
    app->context_ = context;
    app->workers_ = std::make_unique<App::Workers>();
    return app;
}



// ---------------------------------------------------------------- app

App::~App() = default;

void App::spawn(std::function<void()> task) { workers_->pool.spawn(std::move(task)); }

void App::run(RunEventHandler on_event) {
    on_event_ = std::move(on_event);
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* app = static_cast<App*>(data);
            if (app->on_event_) app->on_event_(*app, RunEvent::Ready);
            if (app->setup_) {
                auto made = app->setup_(*app);
                if (!made) lib::fatal("the main window could not be created", made.error());
            }
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
    if (on_event_) on_event_(*this, RunEvent::Exit);
    std::fflush(stdout);
    std::fflush(stderr);
    // Job threads may still be running: end without running destructors under them.
    std::_Exit(0);
}

void App::handle_call(Window& window, std::string_view message, std::shared_ptr<Reply> reply) {
    auto call = parse_call(message);
    if (!call) {
        ShellRejection::send(reply, call.error());
        return;
    }
    bool local = window.page_is_local();
    if (!permitted(call->command, window.label(), local, context_.permitted_commands, context_.window_label)) {
        ShellRejection::send(reply, not_permitted_text(call->command, window.label(), local));
        return;
    }
    auto sink = std::make_shared<PageSink>(window.page_);
    Invocation invocation(call->command, std::move(call->args), reply, std::move(sink), window.page_->generation, this);
    if (!command_handler_ || !command_handler_(invocation)) {
        // No command took it: the shell answers, and the invocation must not answer again.
        ShellRejection::send(invocation.take_reply(), not_found_text(call->command));
    }
}

void App::handle_window_event(Window& window, WindowEvent& event) {
    for (auto& handler : window_handlers_) handler(window, event);
}

Window* App::window(std::string_view label) const {
    for (const auto& w : windows_)
        if (w->label() == label) return w.get();
    return nullptr;
}

void App::window_gone(Window& window) {
    std::erase_if(windows_, [&](const std::unique_ptr<Window>& w) { return w.get() == &window; });
    if (windows_.empty()) gtk_main_quit();
}

std::expected<Window*, std::string> App::create_window(const WindowSpec& spec) {
    if (headless_) return std::unexpected(std::string("no display"));
    for (auto& w : windows_)
        if (w->label() == spec.label) return std::unexpected("a window labelled " + spec.label + " already exists");
    std::unique_ptr<Window> window(new Window);
    window->label_ = spec.label;
    window->app_ = this;
    window->page_ = std::make_shared<Window::Page>();
    window->drag_ = std::make_unique<Window::Drag>();

    // Nothing is kept between runs: no cache, no cookies, no local storage on disk.
    WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(web_context, std::string(app_scheme).c_str(), serve_file,
                                           const_cast<Context*>(&context_), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app_scheme).c_str());

    // One content manager per window, so a message always tells which window sent it.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* freeze =
        webkit_user_script_new("Object.freeze(Object.prototype);", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, freeze);
    webkit_user_script_unref(freeze);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name, nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifdef BREVANE_TEST_HOOKS
    if (const char* hook = std::getenv("BREVANE_TEST_SCRIPT"); hook && *hook)
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                              content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(web_context);
    window->view_ = WEBKIT_WEB_VIEW(view);
    window->page_->view = window->view_;

    GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window->window_ = top;
    gtk_window_set_title(GTK_WINDOW(top), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(top), static_cast<int>(spec.width), static_cast<int>(spec.height));
    if (context_.icon_size > 0 &&
        context_.icon_rgba.size() == static_cast<std::size_t>(context_.icon_size) * context_.icon_size * 4) {
        GdkPixbuf* icon = gdk_pixbuf_new_from_data(context_.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                   context_.icon_size, context_.icon_size, context_.icon_size * 4,
                                                   nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(top), icon);
        g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(top), view);

    Window* w = window.get();
    g_signal_connect(content, "script-message-with-reply-received::brevane", G_CALLBACK(WindowSignals::on_message), w);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(WindowSignals::on_load_changed), w);
    // Files dragged in from outside become window events and never load as a page.
    g_signal_connect(view, "drag-motion", G_CALLBACK(WindowSignals::on_drag_motion), w);
    g_signal_connect(view, "drag-leave", G_CALLBACK(WindowSignals::on_drag_leave), w);
    g_signal_connect(view, "drag-drop", G_CALLBACK(WindowSignals::on_drag_drop), w);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(WindowSignals::on_drag_data), w);
    g_signal_connect(top, "delete-event", G_CALLBACK(WindowSignals::on_delete), w);
    g_signal_connect(top, "destroy", G_CALLBACK(WindowSignals::on_destroy), w);
    std::string uri = app_prefix() + spec.page;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    gtk_widget_show_all(top);
    windows_.push_back(std::move(window));
    return w;
}

// ---------------------------------------------------------------- window

Window::~Window() = default;

void Window::destroy() {
    if (window_) gtk_widget_destroy(window_);
}

bool Window::page_is_local() const { return view_ && is_app_uri(webkit_web_view_get_uri(view_)); }

}  // namespace brevane_lib::shell
