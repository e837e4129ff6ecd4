// Where a click held from before the page was live goes once it is.
//
// The window holds input until the page is live (page_life.hpp). What the user clicked then is
// what was drawn under the pointer: at first the page's first paint, which the page changes as it
// takes it over (the inputs the window was started with are listed, and what stands below them
// moves down). Handed on where it was given, a held click would land on whatever the live page has
// there. So each pointer gesture (a press, the moves while a button is down, its release; a touch
// likewise) begun before the page was live is aimed again as it is handed on: the page, which
// read where everything was at its first paint before it changed anything, says how far the
// element the press hit has moved, and the whole gesture moves by that much; or it says that the
// press cannot be placed for sure, and the whole gesture is dropped, acting on nothing
// (web/src/native/heldPress.ts). A press given before the page's script began changing anything
// hit the first paint for sure. One given after it, while the page was not yet live, hit either
// the first paint or what the page had made of it by then, which the window cannot tell apart:
// such a press is handed on only where the element it hit in the first paint has not moved, so
// that both ways it reaches that element. Gestures begun on the live page, keys, scrolling and
// moves with no button down pass unchanged: keys go where the last click put focus, and a wheel
// scrolls what is under the pointer as it did on the first paint (the same scrolling column; the
// held clicks after it are aimed at their elements where the scrolling left them).
#pragma once

#include <functional>
#include <optional>
#include <unordered_map>

typedef union _GdkEvent GdkEvent;
typedef struct _GtkWidget GtkWidget;

namespace brevane_lib::shell {

// What the window showed when an event came.
enum class Shown {
    Built,       // the first paint, before the page's script began to change it
    TakingOver,  // the first paint, or what the page's script had already made of it
    Live,
};

// How far to move a gesture, in the view's pixels.
struct Shift {
    double dx = 0;
    double dy = 0;
};

// A held pointer event as its aim sees it.
struct Pointing {
    enum class Kind { Press, Release, Motion, TouchBegin, TouchEnd, Other };
    Kind kind = Kind::Other;
    unsigned button = 0;  // of a press or a release
    Shown shown = Shown::Live;
};

// The gestures of the held pointer events, in the order they are handed on.
class GestureAim {
public:
    // Whether the page is to be asked where `event` goes before it is handed on: it begins a
    // gesture (a press or a touch with none under way) given before the page was live.
    bool asks(const Pointing& event) const;
    // What becomes of `event`, next to be handed on: the shift to hand it on with, or nothing
    // (it is dropped). `answer`: the page's, where `asks` said to ask (nothing: the press cannot be
    // placed).
    std::optional<Shift> steer(const Pointing& event, std::optional<Shift> answer = std::nullopt);

private:
    bool under_way() const { return buttons_ != 0 || touches_ > 0; }
    unsigned buttons_ = 0;  // down in the gesture under way
    int touches_ = 0;
    std::optional<Shift> aim_;  // of the gesture under way; nothing: it is dropped
};

// The pointer input a window holds for its view, each event kept with what the window showed
// when it came, and aimed as it is handed on.
class HeldAim {
public:
    // The page's script has begun to take the first paint over; the page is live.
    void taking_over();
    void live();
    // `event`, a copy the window now holds for `view`, has just come.
    void received(const GdkEvent* event, GtkWidget* view);
    // `event`, a held copy, is next to be handed on to `view`: `then` gets it moved to where the
    // user aimed it, or nullptr when it is dropped (and freed). `then` may run later, once the
    // page has answered: until then it keeps this object alive.
    void route(GtkWidget* view, GdkEvent* event, std::function<void(GdkEvent*)> then);

private:
    struct Stamp {
        Shown shown;
        int width;  // the view's size then
        int height;
    };
    Shown shown_ = Shown::Built;
    std::unordered_map<const GdkEvent*, Stamp> stamps_;
    GestureAim gestures_;
};

}  // namespace brevane_lib::shell
