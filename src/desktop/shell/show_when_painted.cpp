#include "desktop/shell/show_when_painted.hpp"

#include <memory>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace brevane_lib::shell {

namespace {

// Runs in a script world of its own, apart from the page's scripts. A frame callback runs just
// before its frame is drawn: the second callback after the page's text is in the document runs
// once the frame holding that text has been drawn. A view drawn by WebKit's GPU renderer draws
// no frames while its window is off screen, and its frame callbacks stop: the text found waits
// `settle` ms at most for them. Timers, unlike frame callbacks, run in both cases. It stops
// looking at `limit` ms.
constexpr const char* painted_script = R"js(
await new Promise((resolve) => {
  const look = () => {
    if (performance.now() > limit) resolve();
    else if (document.body && document.body.innerText.trim() !== '') {
      requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
      setTimeout(resolve, settle);
    } else setTimeout(look, 10);
  };
  look();
});
)js";

// How long found text waits for its frame to be drawn before the window is shown regardless.
constexpr double settle_ms = 250;

constexpr const char* script_world = "brevane-shell";

}  // namespace

struct ShowWhenPainted::State {
    GtkWidget* window = nullptr;  // cleared once shown or gone
    WebKitWebView* view = nullptr;
    std::chrono::milliseconds limit;
    guint timer = 0;
    GCancellable* cancel = g_cancellable_new();

    ~State() { g_object_unref(cancel); }
    void show() {
        if (timer) g_source_remove(timer);
        timer = 0;
        if (GtkWidget* w = std::exchange(window, nullptr)) gtk_widget_show(w);
    }
};

ShowWhenPainted::ShowWhenPainted(GtkWidget* window, WebKitWebView* view, std::chrono::milliseconds limit)
    : state_(std::make_shared<State>()) {
    state_->window = window;
    state_->view = view;
    state_->limit = limit;
    // The view counts as visible only while mapped: then it paints and runs its frame
    // callbacks. Its window is realized (and so sized) but stays off screen.
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_realize(window);
    gtk_widget_map(GTK_WIDGET(view));
    state_->timer = g_timeout_add(
        static_cast<guint>(limit.count()),
        [](gpointer data) -> gboolean {
            auto* state = static_cast<State*>(data);
            state->timer = 0;
            state->show();
            return G_SOURCE_REMOVE;
        },
        state_.get());
}

ShowWhenPainted::~ShowWhenPainted() {
    if (state_->timer) g_source_remove(state_->timer);
    state_->timer = 0;
    state_->window = nullptr;
    state_->view = nullptr;
    g_cancellable_cancel(state_->cancel);
}

void ShowWhenPainted::page_loaded() {
    if (!state_->window) return;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "limit", g_variant_new_double(static_cast<double>(state_->limit.count())));
    g_variant_builder_add(&args, "{sv}", "settle", g_variant_new_double(settle_ms));
    webkit_web_view_call_async_javascript_function(
        state_->view, painted_script, -1, g_variant_builder_end(&args), script_world, nullptr, state_->cancel,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(data));
            // No answer (a newer document, the view gone): the limit still shows the window.
            if (JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
                g_object_unref(value);
                (*state)->show();
            }
        },
        new std::shared_ptr<State>(state_));
}

}  // namespace brevane_lib::shell
