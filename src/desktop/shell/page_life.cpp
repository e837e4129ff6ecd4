#include "desktop/shell/page_life.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "desktop/shell/app.hpp"
#include "desktop/shell/held_aim.hpp"
#include "desktop/shell/main_queue.hpp"
#include "desktop/shell/test_hook.hpp"

namespace brevane_lib::shell {

namespace {

// Keys reach the window first, which passes them to the focused widget (the view).
bool is_key(GdkEventType type) { return type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE; }

// Pointer and touch input goes to the view itself.
bool is_pointer(GdkEventType type) {
    switch (type) {
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
        case GDK_MOTION_NOTIFY:
        case GDK_SCROLL:
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END:
        case GDK_TOUCH_CANCEL: return true;
        default: return false;
    }
}

// Whether `next` is the double or triple press GDK adds after the plain press `press`.
bool repeats(const GdkEvent* press, const GdkEvent* next) {
    return (next->type == GDK_2BUTTON_PRESS || next->type == GDK_3BUTTON_PRESS) &&
           next->button.button == press->button.button && next->any.window == press->any.window;
}

// The script world of the round trips between two events handed on: apart from the page's own.
constexpr const char* round_trip_world = "brevane-shell";

}  // namespace

void listen_for_live(WebKitUserContentManager* content) {
    webkit_user_content_manager_register_script_message_handler(content, live_handler_name);
    webkit_user_content_manager_register_script_message_handler(content, take_over_handler_name);
}

struct PageLife::State {
    Window* owner = nullptr;  // cleared when it goes
    MessageBox never_live;
    std::shared_ptr<ShownBox> never_live_box;
    // Each cleared when its object goes (weak pointers).
    GtkWidget* window = nullptr;
    GtkWidget* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool live = false;
    bool replaying = false;  // an event handed on passes the handlers
    // An event is being handed on: from the turn it is scheduled for until its round trip is back.
    bool busy = false;
    std::deque<GdkEvent*> held;
    HeldAim aim;  // where held pointer input goes
    std::uint64_t entered = 0;  // events that ever entered `held`
    // What waits for its turn among the held events (see in_turn): each goes once the first
    // `after` events to enter `held` have left it. A pointer move given after one may join a move
    // given before it (moves count by where they end) and so go before it: nothing handed on in a
    // turn depends on where the pointer is.
    struct Turn {
        std::uint64_t after;
        std::function<void()> hand_on;
        std::function<void()> refuse;
    };
    std::deque<Turn> turns;
    bool refusing = false;  // the limit passed before the page was live
    // The key last handed on, until its round trip is back: WebKit may hand it back meanwhile.
    GdkEvent* last_key = nullptr;
    gulong key_handler = 0;
    gulong pointer_handler = 0;
    gulong live_message = 0;
    gulong take_over_message = 0;
    guint limit_timer = 0;
    guint delivery = 0;

    ~State() {
        stop();
        for (GdkEvent* event : held) gdk_event_free(event);
        if (last_key) gdk_event_free(last_key);
    }

    void watch(gpointer* object) { g_object_add_weak_pointer(G_OBJECT(*object), object); }

    // The window is gone: nothing more is watched, held or handed on.
    void stop() {
        stop_watching();
        owner = nullptr;
        if (delivery) g_source_remove(delivery);
        delivery = 0;
        if (key_handler && window) g_signal_handler_disconnect(window, key_handler);
        if (pointer_handler && view) g_signal_handler_disconnect(view, pointer_handler);
        key_handler = pointer_handler = 0;
        for (gpointer* object : {reinterpret_cast<gpointer*>(&window), reinterpret_cast<gpointer*>(&view),
                                 reinterpret_cast<gpointer*>(&content)}) {
            if (*object) g_object_remove_weak_pointer(G_OBJECT(*object), object);
            *object = nullptr;
        }
        refuse_turns();
    }

    void refuse_turns() {
        for (Turn& turn : std::exchange(turns, {}))
            if (turn.refuse) turn.refuse();
    }

    // Whether the oldest turn waits for no held event any more.
    bool turn_due() const { return !turns.empty() && entered - held.size() >= turns.front().after; }

    void stop_watching() {
        if (limit_timer) g_source_remove(limit_timer);
        limit_timer = 0;
        for (gulong* message : {&live_message, &take_over_message}) {
            if (*message && content) g_signal_handler_disconnect(content, *message);
            *message = 0;
        }
    }

    // WebKit gives a key the page did not use back to GTK, for the window's own shortcuts, as a
    // copy of the event it got, and lets the next key that reaches the view pass by the page.
    // Such a key is on its way back, not new input: it must pass, or the next key typed would be
    // taken for it and never reach the page. It comes back before the key's round trip is.
    bool coming_back(const GdkEvent* event) const {
        if (!last_key || !is_key(event->type)) return false;
        const GdkEventKey& a = last_key->key;
        const GdkEventKey& b = event->key;
        return a.type == b.type && a.time == b.time && a.keyval == b.keyval && a.state == b.state &&
               a.hardware_keycode == b.hardware_keycode && a.window == b.window;
    }

    // Whether the handlers keep `event`, to hand it on in its turn.
    bool keeps(const std::shared_ptr<State>& self, const GdkEvent* event, bool (*kind)(GdkEventType)) {
        if (replaying || !kind(event->type) || coming_back(event)) return false;
        // Pointer moves between two other events count only by where they end: a pointer moved
        // for a long while adds one event, not one for each position.
        if (event->type == GDK_MOTION_NOTIFY && !held.empty() && held.back()->type == GDK_MOTION_NOTIFY &&
            held.back()->any.window == event->any.window) {
            gdk_event_free(held.back());
            held.back() = gdk_event_copy(event);
        } else {
            held.push_back(gdk_event_copy(event));
            ++entered;
        }
        if (view) aim.received(held.back(), view);
        if (live) start(self);
        return true;
    }

    void go_live(const std::shared_ptr<State>& self) {
        stop_watching();
        if (live) return;
        live = true;
        aim.live();
        if (never_live_box) never_live_box->dismiss();
        if (view) test_hook::page_live(WEBKIT_WEB_VIEW(view));
        start(self);
    }

    // The limit passed and the page has not said it is live: the input stays held, and the
    // window says why nothing acts. A close asked for there is judged as any other close.
    void say_never_live(const std::shared_ptr<State>& self) {
        if (live || !owner) return;
        never_live_box = show_message_box(*owner, never_live, [weak = std::weak_ptr<State>(self)](bool close) {
            auto state = weak.lock();
            if (close && state && state->window) gtk_window_close(GTK_WINDOW(state->window));
        });
        // What waits for its turn cannot wait as the input does: a drop's drag source waits for
        // its answer.
        refusing = true;
        refuse_turns();
    }

    // Hands the held input on, from a main-loop turn of its own rather than from inside a
    // handler or WebKit's message dispatch.
    void start(const std::shared_ptr<State>& self) {
        if (busy || (held.empty() && turns.empty()) || !window) return;
        busy = true;
        delivery = g_idle_add_full(
            G_PRIORITY_HIGH_IDLE,
            [](gpointer data) -> gboolean {
                auto state = *static_cast<std::shared_ptr<State>*>(data);
                state->delivery = 0;
                hand_on(state);
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<State>(self), [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
    }

    // Hands the oldest held event on through GTK, as it first came: a click gives the view focus
    // and reaches the element under it, and the keys after it go to that element. WebKit passes
    // each kind of input (keys, mouse, wheel) to the page only once the page has taken the one
    // before it, each kind in a queue of its own: two kinds handed on together can reach the page
    // out of order (a key typed at once after a click, before it, while the page is busy). So the
    // next event waits for a round trip to the page, by which WebKit has passed this one on.
    static void hand_on(const std::shared_ptr<State>& state) {
        if (state->last_key) gdk_event_free(std::exchange(state->last_key, nullptr));
        if (state->turn_due()) {
            hand_on_turn(state);
            return;
        }
        // GDK reports the second press of a double click twice: as a plain press, then as a
        // double press (the third of a triple click likewise). WebKit counts the clicks itself
        // and drops a plain press only while it sees the double press waiting behind it in
        // GDK's queue; held here, the double press is in this queue instead, so the plain press
        // is dropped here, or WebKit would count one click too many.
        while (state->held.size() > 1 && state->held.front()->type == GDK_BUTTON_PRESS &&
               repeats(state->held.front(), state->held[1])) {
            gdk_event_free(state->held.front());
            state->held.pop_front();
        }
        if (state->held.empty() || !state->window || !state->view) {
            state->busy = false;
            return;
        }
        GdkEvent* event = state->held.front();
        state->held.pop_front();
        state->aim.route(state->view, event, [state](GdkEvent* aimed) { deliver(state, aimed); });
    }

    // Hands `event` on, as aimed (nullptr: it was dropped, and the next one goes).
    static void deliver(const std::shared_ptr<State>& state, GdkEvent* event) {
        if (!event) return hand_on(state);
        if (!state->window || !state->view) {
            gdk_event_free(event);
            state->busy = false;
            return;
        }
        state->replaying = true;
        gtk_main_do_event(event);
        state->replaying = false;
        if (is_key(event->type)) state->last_key = event;
        else gdk_event_free(event);
        if (!state->view) return;  // the event closed the window
        round_trip(state);
    }

    // What a turn gives the page goes through the main-thread queue (a channel message): the
    // round trip that lets the next event go is sent after it.
    static void hand_on_turn(const std::shared_ptr<State>& state) {
        Turn turn = std::move(state->turns.front());
        state->turns.pop_front();
        turn.hand_on();
        post_to_main([state] {
            if (state->view) round_trip(state);
        });
    }

    // Hands the next one on once the page has taken what was handed on before.
    static void round_trip(const std::shared_ptr<State>& state) {
        webkit_web_view_evaluate_javascript(
            WEBKIT_WEB_VIEW(state->view), "0", -1, round_trip_world, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                std::shared_ptr<State> state = std::move(*static_cast<std::shared_ptr<State>*>(data));
                delete static_cast<std::shared_ptr<State>*>(data);
                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
                    g_object_unref(value);
                hand_on(state);
            },
            new std::shared_ptr<State>(state));
    }
};

PageLife::PageLife(Window& window, std::chrono::milliseconds limit, MessageBox never_live)
    : state_(std::make_shared<State>()) {
    State* s = state_.get();
    s->owner = &window;
    s->never_live = std::move(never_live);
    s->window = window.gtk_window();
    s->view = GTK_WIDGET(window.web_view());
    s->content = webkit_web_view_get_user_content_manager(window.web_view());
    for (gpointer* object : {reinterpret_cast<gpointer*>(&s->window), reinterpret_cast<gpointer*>(&s->view),
                             reinterpret_cast<gpointer*>(&s->content)})
        s->watch(object);

    // Every handler gets the State through a weak reference to its owner: input, a message or
    // the timer after the window is gone finds nothing.
    auto free_weak = [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<State>*>(data); };
    auto on_key = +[](GtkWidget*, GdkEvent* event, gpointer data) -> gboolean {
        auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
        return state && state->keeps(state, event, is_key) ? TRUE : FALSE;
    };
    auto on_pointer = +[](GtkWidget*, GdkEvent* event, gpointer data) -> gboolean {
        auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
        return state && state->keeps(state, event, is_pointer) ? TRUE : FALSE;
    };
    s->key_handler = g_signal_connect_data(s->window, "event", G_CALLBACK(on_key), new std::weak_ptr<State>(state_),
                                           free_weak, GConnectFlags(0));
    s->pointer_handler = g_signal_connect_data(s->view, "event", G_CALLBACK(on_pointer),
                                               new std::weak_ptr<State>(state_), free_weak, GConnectFlags(0));
    auto* weak = new std::weak_ptr<State>(state_);
    std::string signal = std::string("script-message-received::") + live_handler_name;
    s->live_message = g_signal_connect_data(
        s->content, signal.c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer data) {
            auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
            // Only the app's own page may say it; no other page can be shown, but the rule holds
            // here as for the commands.
            if (!state || !state->view || !is_app_uri(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(state->view))))
                return;
            state->go_live(state);
        }),
        weak, free_weak, GConnectFlags(0));
    // From the page's word that its script begins to take the first paint over, what the window
    // shows may no longer be that paint (held_aim.hpp).
    std::string take_over = std::string("script-message-received::") + take_over_handler_name;
    s->take_over_message = g_signal_connect_data(
        s->content, take_over.c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer data) {
            auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
            if (state && state->view && is_app_uri(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(state->view))))
                state->aim.taking_over();
        }),
        new std::weak_ptr<State>(state_), free_weak, GConnectFlags(0));
    s->limit_timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
        [](gpointer data) -> gboolean {
            auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
            if (!state) return G_SOURCE_REMOVE;
            state->limit_timer = 0;
            state->say_never_live(state);
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<State>(state_), [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
}

// A hand-on under way (the window closed by a key handed on) hands nothing more on.
PageLife::~PageLife() { state_->stop(); }

void PageLife::in_turn(std::function<void()> hand_on, std::function<void()> refuse) {
    State& s = *state_;
    if (!s.window || (s.refusing && !s.live)) {
        if (refuse) refuse();
        return;
    }
    s.turns.push_back({s.entered, std::move(hand_on), std::move(refuse)});
    if (s.live) s.start(state_);
}

}  // namespace brevane_lib::shell
