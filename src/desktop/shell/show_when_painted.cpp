#include "desktop/shell/show_when_painted.hpp"

#include <string>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/shell/test_hook.hpp"

namespace brevane_lib::shell {

namespace {

constexpr const char* script_world = "brevane-shell";
// One handler for each report: a message's value is not looked at, its arrival is the report.
constexpr const char* painted_handler = "brevanePainted";
constexpr const char* drawn_handler = "brevaneDrawn";

// Runs at the start of every document, in a script world of its own, apart from the page's
// scripts (which cannot reach its handler). It reports the first contentful paint right after
// it ("painted"): the painted frame has then been sent to the view, ahead of the report on the
// same connection, so a window shown on the report shows it. It reports again once that frame
// has been put on screen, by the time the second frame callback after the paint runs
// ("drawn"): a script run any sooner could hold the frame up.
constexpr const char* paint_script = R"js(
(() => {
  new PerformanceObserver((list, observer) => {
    if (list.getEntriesByName('first-contentful-paint').length === 0) return;
    observer.disconnect();
    window.webkit.messageHandlers.brevanePainted.postMessage('');
    requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers.brevaneDrawn.postMessage('')));
  }).observe({ type: 'paint', buffered: true });
})();
)js";

}  // namespace

void watch_first_paint(WebKitUserContentManager* content) {
    WebKitUserScript* script =
        webkit_user_script_new_for_world(paint_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, script_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_in_world(content, painted_handler, script_world);
    webkit_user_content_manager_register_script_message_handler_in_world(content, drawn_handler, script_world);
}

struct ShowWhenPainted::State {
    GtkWidget* window = nullptr;  // cleared once shown or gone
    WebKitUserContentManager* content = nullptr;
    std::function<void()> painted;  // cleared once run
    gulong painted_message = 0;
    gulong drawn_message = 0;
    guint timer = 0;
    bool paint_reached = false;

    // The page's first paint has reached the view (a test build tells, and whether the window
    // was on screen by then): the window shows it.
    void reached_paint() {
        if (std::exchange(paint_reached, true)) return;
        test_hook::paint_wait(true, window == nullptr);
        show();
    }
    void first_paint() {
        if (auto run = std::exchange(painted, nullptr)) run();
    }
    void show() {
        if (GtkWidget* w = std::exchange(window, nullptr)) gtk_widget_show(w);
    }
    void stop_watching() {
        if (timer) g_source_remove(timer);
        timer = 0;
        for (gulong* handler : {&painted_message, &drawn_message}) {
            if (*handler && content) g_signal_handler_disconnect(content, *handler);
            *handler = 0;
        }
    }
};

ShowWhenPainted::ShowWhenPainted(GtkWidget* window, WebKitWebView* view, std::chrono::milliseconds limit,
                                 bool frames_off_screen, std::function<void()> painted)
    : state_(std::make_shared<State>()) {
    state_->window = window;
    state_->content = webkit_web_view_get_user_content_manager(view);
    state_->painted = std::move(painted);
    gtk_widget_show(GTK_WIDGET(view));
    if (frames_off_screen) {
        // The view counts as visible only while mapped: then it paints and runs its frame
        // callbacks. Its window is realized (and so sized) but stays off screen.
        gtk_widget_realize(window);
        gtk_widget_map(GTK_WIDGET(view));
    } else {
        state_->show();
    }
    auto on = [](const char* handler) { return std::string("script-message-received::") + handler; };
    state_->painted_message = g_signal_connect(
        state_->content, on(painted_handler).c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, gpointer, gpointer data) {
            static_cast<State*>(data)->reached_paint();
        }),
        state_.get());
    state_->drawn_message = g_signal_connect(
        state_->content, on(drawn_handler).c_str(), G_CALLBACK(+[](WebKitUserContentManager*, gpointer, gpointer data) {
            auto* state = static_cast<State*>(data);
            state->stop_watching();
            state->show();
            state->first_paint();
        }),
        state_.get());
    state_->timer = g_timeout_add(
        static_cast<guint>(limit.count()),
        [](gpointer data) -> gboolean {
            auto* state = static_cast<State*>(data);
            state->timer = 0;
            if (!state->paint_reached) test_hook::paint_wait(false, state->window == nullptr);
            state->stop_watching();
            state->first_paint();
            state->show();
            return G_SOURCE_REMOVE;
        },
        state_.get());
}

ShowWhenPainted::~ShowWhenPainted() {
    state_->stop_watching();
    state_->window = nullptr;
    state_->painted = nullptr;
}

}  // namespace brevane_lib::shell
