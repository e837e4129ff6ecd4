#include "desktop/shell/app.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/shell/embedded_files.hpp"
#include "desktop/shell/file_drops.hpp"
#include "desktop/shell/message_box.hpp"
#include "desktop/shell/page_background.hpp"
#include "desktop/shell/page_bridge.hpp"
#include "desktop/shell/page_guard.hpp"
#include "desktop/shell/page_life.hpp"
#include "desktop/shell/show_when_painted.hpp"
#include "desktop/shell/test_hook.hpp"
#include "desktop/shell/workers.hpp"

namespace brevane_lib::shell {

struct App::Workers {
    WorkerPool pool{4};
};

namespace {

// How long a new window may wait for its page to paint before it is shown regardless.
constexpr std::chrono::seconds paint_wait_limit{3};
// How long input may wait for a page to say it is live before the window says that its
// interface could not start: well beyond the 25 s a page was seen to take on a machine loaded
// with twice its cores in busy processes, so that only a page whose script never ran gets there.
constexpr std::chrono::seconds live_wait_limit{60};

// What the window says when its page's script never ran (a damaged or incomplete install, or a
// fault of ours): nothing in the window can act, and the user needs to know what to do.
MessageBox never_live_box(const Context& context) {
    std::string name(context.product_name);
    std::string version = context.version.empty() ? "" : ", naming version " + std::string(context.version);
    return {name + " could not start",
            name + "'s interface could not start, so nothing in this window can act, and nothing you typed or "
                   "clicked in it has been used. Reinstalling " + name + " may mend this. If it happens again, "
                   "report it to whoever provided your copy of " + name + version + " and this message.",
            MessageKind::Error, "Close", "Keep waiting"};
}

std::string app_prefix() { return std::string(app_origin) + "/"; }

// Whether the environment switched WebKit's GPU renderer off (the way WebKit reads its
// variables: set and not "0"): the DMA-BUF renderer itself, or compositing mode, without which
// the renderer has nothing to draw. Without it, WebKit draws in software, also while off screen.
bool gpu_renderer_off() {
    for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
        const char* off = g_getenv(name);
        if (off && std::strcmp(off, "0") != 0) return true;
    }
    return false;
}

// WebKit's GPU renderer is the only user of GTK's GL in this program. With it off, GDK's
// start-up search for a GL-capable visual on X11, which loads and starts the whole GL driver
// before the first window can be made, is wasted: it is skipped, unless the user chose GDK's
// GL setting themselves.
void skip_unused_gl_probe() {
    if (gpu_renderer_off() && !g_getenv("GDK_GL")) g_setenv("GDK_GL", "disable", TRUE);
}

}  // namespace

bool is_app_uri(const char* uri) {
    if (!uri) return false;
    std::string prefix = app_prefix();
    return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

// ---------------------------------------------------------------- window signals

struct WindowSignals {
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
        auto* win = static_cast<Window*>(data);
        auto answer = script_reply(reply, value);
        win->app_->handle_call(*win, message_text(value), std::move(answer));
        return TRUE;
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* win = static_cast<Window*>(data);
        // A new document: channels of the old one must never reach it.
        if (event == WEBKIT_LOAD_COMMITTED) ++win->page_->generation;
        if (event == WEBKIT_LOAD_FINISHED) test_hook::page_loaded(view);
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* win = static_cast<Window*>(data);
        WindowEvent close{WindowEvent::Kind::CloseRequested, {}};
        win->app_->handle_window_event(*win, close);
        return close.close_prevented ? TRUE : FALSE;
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* win = static_cast<Window*>(data);
        win->drops_.reset();
        win->reveal_.reset();
        win->life_.reset();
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
    skip_unused_gl_probe();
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
        reply->send(envelope(false, call.error()));
        return;
    }
    bool local = window.page_is_local();
    if (!permitted(call->command, window.label(), local, context_.permitted_commands, context_.window_label)) {
        reply->send(envelope(false, not_permitted_text(call->command, window.label(), local)));
        return;
    }
    Invocation invocation(call->command, std::move(call->args), reply, page_sink(window.page_), window.page_->generation,
                          this);
    if (!command_handler_ || !command_handler_(invocation)) {
        // No command took it: the shell answers, and the invocation must not answer again.
        invocation.take_reply()->send(envelope(false, not_found_text(call->command)));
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
    window->page_ = std::make_shared<PageState>();

    // Nothing is kept between runs: no cache, no cookies, no local storage on disk.
    WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
    auto script_hold = context_.scripts_after_first_paint ? std::make_shared<ScriptHold>() : nullptr;
    serve_embedded_files(web_context, context_, script_hold, spec.root_attribute);

    // One content manager per window, so a message always tells which window sent it.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* freeze =
        webkit_user_script_new("Object.freeze(Object.prototype);", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, freeze);
    webkit_user_script_unref(freeze);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, message_handler_name, nullptr);
    watch_first_paint(content);
    if (context_.scripts_after_first_paint) listen_for_live(content);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    test_hook::prepare(settings, content);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                              content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(web_context);
    window->view_ = WEBKIT_WEB_VIEW(view);
    window->page_->view = window->view_;

    Window* w = window.get();
    std::string message_signal = std::string("script-message-with-reply-received::") + message_handler_name;
    g_signal_connect(content, message_signal.c_str(), G_CALLBACK(WindowSignals::on_message), w);
    g_signal_connect(view, "load-changed", G_CALLBACK(WindowSignals::on_load_changed), w);
    std::string uri = app_prefix() + spec.page;
    // The page stays the document; its route (after "#") may change.
    guard_page(WEBKIT_WEB_VIEW(view), uri.substr(0, uri.find('#')));
    GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window->window_ = top;
    // Painted like the page before anything is drawn, the view's own first frames included.
    if (context_.page_background_light && context_.page_background_dark)
        paint_page_background(top, WEBKIT_WEB_VIEW(view), *context_.page_background_light,
                              *context_.page_background_dark);
    // The web process starts with the load and takes longest to get going: the window around
    // the view is made while it does.
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());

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

    // Files dragged in from outside become window events and never load as a page. The page
    // hears of a drag in its place among the input: kept, like the input, until it is live.
    // Hovering tells it nothing, and has nothing to wait for.
    w->drops_ = std::make_unique<FileDrops>(view, [w](WindowEvent::Kind kind, std::vector<std::string> paths,
                                                      DropAnswer answer) {
        auto tell_page = [w, kind, paths = std::move(paths), answer] {
            WindowEvent event{kind, paths};
            w->app_->handle_window_event(*w, event);
            answer(event.drop_taken);
        };
        if (w->life_ && kind != WindowEvent::Kind::DragOver)
            w->life_->in_turn(std::move(tell_page), [answer] { answer(false); });
        else
            tell_page();
    });
    g_signal_connect(top, "delete-event", G_CALLBACK(WindowSignals::on_delete), w);
    g_signal_connect(top, "destroy", G_CALLBACK(WindowSignals::on_destroy), w);
    // A page shown before its script has run holds the user's input until it is live.
    if (context_.scripts_after_first_paint)
        w->life_ = std::make_unique<PageLife>(*w, test_hook::live_wait_limit(live_wait_limit),
                                              never_live_box(context_));
    w->reveal_ = std::make_unique<ShowWhenPainted>(top, WEBKIT_WEB_VIEW(view), paint_wait_limit, gpu_renderer_off(),
                                                   [script_hold] {
                                                       if (script_hold)
                                                           test_hook::serve_scripts([script_hold] {
                                                               script_hold->release();
                                                           });
                                                   });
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
