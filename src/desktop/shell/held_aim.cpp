/*
 * Routes held pointer events to the view, aiming again each gesture begun before the page was
 * live. received() stamps each held pointer copy with what the window showed and the view's size.
 * route() later takes that stamp out, sorts the event into a Pointing and, for the press that
 * starts such a gesture, asks the page through an asynchronous script call how far the pressed
 * element has moved. GestureAim::steer turns that answer into one shift, or none, for the whole
 * gesture, and hand() moves the event by it or frees it. Events must reach route() in the order
 * they are handed on, since steer keeps each gesture's state between calls.
 */
#include "desktop/shell/held_aim.hpp"

#include <memory>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace brevane_lib::shell {

namespace {

// Double and triple presses count as presses, touch updates as motion, and a touch cancel ends a
// touch like its release; everything else is Other, which steer passes unchanged.
Pointing pointing_of(const GdkEvent* event, Shown shown) {
    using Kind = Pointing::Kind;
    switch (event->type) {
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS: return {Kind::Press, event->button.button, shown};
        case GDK_BUTTON_RELEASE: return {Kind::Release, event->button.button, shown};
        case GDK_MOTION_NOTIFY:
        case GDK_TOUCH_UPDATE: return {Kind::Motion, 0, shown};
        case GDK_TOUCH_BEGIN: return {Kind::TouchBegin, 0, shown};
        case GDK_TOUCH_END:
        case GDK_TOUCH_CANCEL: return {Kind::TouchEnd, 0, shown};
        default: return {Kind::Other, 0, shown};
    }
}

// One bit per button in a mask, with buttons 31 and up sharing the top bit so the shift stays
// within the unsigned: button 1 gives 0b10, button 40 gives bit 31.
unsigned bit(unsigned button) { return 1u << (button < 31 ? button : 31); }

// Where `event` is in `view`, in the view's pixels: false when that cannot be told.
bool in_view(GtkWidget* view, const GdkEvent* event, double& x, double& y) {
    // Without a GdkWindow the widget is not realized and has no place on screen.
    GdkWindow* window = gtk_widget_get_window(view);
    if (!window || !gdk_event_get_root_coords(event, &x, &y)) return false;
    gint left = 0, top = 0;
    gdk_window_get_origin(window, &left, &top);
    // A widget without its own GdkWindow draws in its parent's, so its allocation is added to that
    // window's origin: origin (100, 50) and allocation (10, 20) put a root point (150, 100) at
    // (40, 30) in the view.
    if (!gtk_widget_get_has_window(view)) {
        GtkAllocation allocation;
        gtk_widget_get_allocation(view, &allocation);
        left += allocation.x;
        top += allocation.y;
    }
    x -= left;
    y -= top;
    return true;
}

// Window and root coordinates both move, so either reading gives the moved place; kinds with no
// coordinates are left as they are.
void move(GdkEvent* event, Shift shift) {
    auto by = [&](auto& e) {
        e.x += shift.dx;
        e.y += shift.dy;
        e.x_root += shift.dx;
        e.y_root += shift.dy;
    };
    switch (event->type) {
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_BUTTON_RELEASE: by(event->button); break;
        case GDK_MOTION_NOTIFY: by(event->motion); break;
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END:
        case GDK_TOUCH_CANCEL: by(event->touch); break;
        default: break;
    }
}

// With no shift the gesture is dropped, so the event is freed here and `then` gets nullptr;
// otherwise `then` takes the event, moved only when the shift is not zero.
void hand(GdkEvent* event, std::optional<Shift> shift, const std::function<void(GdkEvent*)>& then) {
    if (!shift) {
        gdk_event_free(event);
        then(nullptr);
        return;
    }
    if (shift->dx != 0 || shift->dy != 0) move(event, *shift);
    then(event);
}

// The page's answer: [dx, dy] in the view's pixels, or anything else for "nowhere".
std::optional<Shift> shift_in(JSCValue* value) {
    // A failed call gives no value, and a value that is not an array also counts as a press that
    // cannot be placed.
    if (!value || !jsc_value_is_array(value)) return std::nullopt;
    // A short array yields values that are not numbers, so it also ends as nothing: [0, 24] gives
    // Shift{0, 24}, [24] gives nothing.
    JSCValue* dx = jsc_value_object_get_property_at_index(value, 0);
    JSCValue* dy = jsc_value_object_get_property_at_index(value, 1);
    std::optional<Shift> shift;
    if (jsc_value_is_number(dx) && jsc_value_is_number(dy))
        shift = Shift{jsc_value_to_double(dx), jsc_value_to_double(dy)};
    g_object_unref(dx);
    g_object_unref(dy);
    return shift;
}

// Run in the page's own world, where its answer lives (see web/src/native/heldPress.ts).
constexpr const char* ask_page =
    "return window.__brevaneHeldPress ? window.__brevaneHeldPress({ x, y, width, height, viewWidth, certain: certain === 1 }) : null;";

}  // namespace

// Later presses join the gesture under way and take its aim, so only the first press of a held
// gesture is asked about.
bool GestureAim::asks(const Pointing& event) const {
    using Kind = Pointing::Kind;
    return (event.kind == Kind::Press || event.kind == Kind::TouchBegin) && !under_way() &&
           event.shown != Shown::Live;
}

std::optional<Shift> GestureAim::steer(const Pointing& event, std::optional<Shift> answer) {
    using Kind = Pointing::Kind;
    switch (event.kind) {
        case Kind::Press:
        case Kind::TouchBegin: {
            // A gesture begins: given to the live page it goes where it was given; held from before,
            // where the page says.
            if (!under_way()) aim_ = event.shown == Shown::Live ? std::optional<Shift>(Shift{}) : answer;
            // Each button sets its bit and each touch is counted, so the gesture stays under way,
            // and keeps its aim, until every one is up.
            if (event.kind == Kind::Press) buttons_ |= bit(event.button);
            else ++touches_;
            return aim_;
        }
        case Kind::Release:
        case Kind::TouchEnd: {
            if (!under_way()) return Shift{};  // its press came before the window held anything
            // The aim is read before the button or touch is taken off, so the last release still
            // goes with the gesture's shift, or is dropped with it.
            auto aim = aim_;
            if (event.kind == Kind::Release) buttons_ &= ~bit(event.button);
            else if (touches_ > 0) --touches_;
            return aim;
        }
        // Motion with nothing down, such as hovering before any press, passes unchanged.
        case Kind::Motion: return under_way() ? aim_ : std::optional<Shift>(Shift{});
        case Kind::Other: break;
    }
    return Shift{};
}

// Only a window still showing the first paint moves on, so a late call never turns a live window
// back.
void HeldAim::taking_over() {
    if (shown_ == Shown::Built) shown_ = Shown::TakingOver;
}

void HeldAim::live() { shown_ = Shown::Live; }

void HeldAim::received(const GdkEvent* event, GtkWidget* view) {
    // What comes once the page is live needs no stamp: an event without one counts as given to it.
    if (shown_ == Shown::Live || pointing_of(event, shown_).kind == Pointing::Kind::Other) return;
    // Keyed by the event's address, so only this very copy finds its stamp; the view's size then
    // goes to the page with the press.
    stamps_.insert_or_assign(event, Stamp{shown_, gtk_widget_get_allocated_width(view),
                                          gtk_widget_get_allocated_height(view)});
}

void HeldAim::route(GtkWidget* view, GdkEvent* event, std::function<void(GdkEvent*)> then) {
    // The stamp is taken out whatever happens next, so the map holds only events not yet routed.
    Stamp stamp{Shown::Live, 0, 0};
    if (auto found = stamps_.find(event); found != stamps_.end()) {
        stamp = found->second;
        stamps_.erase(found);
    }
    Pointing pointing = pointing_of(event, stamp.shown);
    double x = 0, y = 0;
    // A starting press whose place in the view cannot be told goes to steer with no answer, which
    // drops its whole gesture.
    bool placed = gestures_.asks(pointing) && in_view(view, event, x, y);
    if (!placed) {
        hand(event, gestures_.steer(pointing), then);
        return;
    }
    // The page's script reads these as named variables: x and y where the press is now, width and
    // height the view's size when it came, viewWidth its size now.
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "x", g_variant_new_double(x));
    g_variant_builder_add(&args, "{sv}", "y", g_variant_new_double(y));
    g_variant_builder_add(&args, "{sv}", "width", g_variant_new_double(stamp.width));
    g_variant_builder_add(&args, "{sv}", "height", g_variant_new_double(stamp.height));
    g_variant_builder_add(&args, "{sv}", "viewWidth", g_variant_new_double(gtk_widget_get_allocated_width(view)));
    // Arguments are numbers or texts: a flag goes as 1 or 0.
    g_variant_builder_add(&args, "{sv}", "certain", g_variant_new_double(stamp.shown == Shown::Built ? 1 : 0));
    struct Asking {
        HeldAim* aim;
        GdkEvent* event;
        Pointing pointing;
        std::function<void(GdkEvent*)> then;
    };
    // The callback owns the Asking and frees it whatever the outcome.
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(view), ask_page, -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Asking> asking(static_cast<Asking*>(data));
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            std::optional<Shift> answer = shift_in(value);
            if (value) g_object_unref(value);
            // The answer reaches steer only now, after the round trip to the page.
            hand(asking->event, asking->aim->gestures_.steer(asking->pointing, answer), asking->then);
        },
        new Asking{this, event, pointing, std::move(then)});
}

}  // namespace brevane_lib::shell
