// A window's page is first built, then live, and input waits for the second.
//
// The first page arrives drawn into its document, so the window shows it before the page's
// script has run: the page is only built. Its markup already takes keys and clicks then, but
// the script's take-over resets the fields and moves focus: what the user typed would be lost,
// or land in a field they did not aim at. So, from the start, the window holds the input it is
// given (keys, clicks, pointer moves, scrolling, touches) until the page says it is live: taken
// over, with the launch request applied and the focus that request places placed. Then the
// held input is handed on in the order it came, each event to act once, as it would have on a
// live page; a click, on what the window showed under the pointer when it was given, wherever
// the page has moved that since (held_aim.hpp). A page that has not said so by a time limit never took the markup over (its
// script failed to run): nothing on it can act, and input handed to it would be taken by bare
// fields while no button works. So the input stays held, and the window says that its
// interface could not start; a page that says it is live after all takes the input then.
// From then on input keeps going through the same queue, one event at a time: WebKit queues
// keys and mouse events apart, and a page still busy with its start would otherwise get a key
// typed right after a click before the click.
//
// Other things the window is given that the page must hear in their place among the input (a
// drop of files from another program) are handed on in their turn too; one that the page can
// never take, because the limit passed without it being live or the window went first, is
// refused instead.
//
// The page says it once, through a message handler of its own that carries nothing
// (window.webkit.messageHandlers.brevaneLive.postMessage('')); it is not one of the commands,
// and it is heard only from a page of the app's own origin.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "desktop/shell/message_box.hpp"

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace brevane_lib::shell {

// The name of the handler the page says "live" through.
inline constexpr const char* live_handler_name = "brevaneLive";
// The name of the handler the page says through, before it changes anything, that its script
// begins to take the first paint over.
inline constexpr const char* take_over_handler_name = "brevaneTakeOver";

// Lets the pages of views with this content manager say that they are live, and when they begin
// to take their first paint over. Call before the view loads its page.
void listen_for_live(WebKitUserContentManager* content);

class PageLife {
public:
    // The content manager of `window`'s view listens for "live". Input is held from now until
    // the page says it is live, then handed on in order. Once `limit` has passed without it,
    // `never_live` is put up over the window; its accepting answer asks the window to close.
    PageLife(Window& window, std::chrono::milliseconds limit, MessageBox never_live);
    ~PageLife();  // held input is dropped and what waits for its turn refused: its window is gone
    PageLife(const PageLife&) = delete;
    PageLife& operator=(const PageLife&) = delete;

    // Runs `hand_on` in its turn once the page is live: after the input given to the window
    // before it, before the input given after it. Once the limit has passed without the page
    // being live, or when the window goes first, `refuse` runs instead.
    void in_turn(std::function<void()> hand_on, std::function<void()> refuse);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace brevane_lib::shell
