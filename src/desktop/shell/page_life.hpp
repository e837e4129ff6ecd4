// A window's page is first built, then live, and input waits for the second.
//
// The first page arrives drawn into its document, so the window shows it before the page's
// script has run: the page is only built. Its markup already takes keys and clicks then, but
// the script's take-over resets the fields and moves focus: what the user typed would be lost,
// or land in a field they did not aim at. So, from the start, the window holds the input it is
// given (keys, clicks, pointer moves, scrolling, touches) until the page says it is live: taken
// over, with the launch request applied and the focus that request places placed. Then the
// held input is handed on in the order it came, each event to act once, as it would have on a
// live page. A page that never says so (its script failed) gets the input after a time limit.
// From then on input keeps going through the same queue, one event at a time: WebKit queues
// keys and mouse events apart, and a page still busy with its start would otherwise get a key
// typed right after a click before the click.
//
// The page says it once, through a message handler of its own that carries nothing
// (window.webkit.messageHandlers.brevaneLive.postMessage('')); it is not one of the commands,
// and it is heard only from a page of the app's own origin.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace brevane_lib::shell {

// The name of the handler the page says "live" through.
inline constexpr const char* live_handler_name = "brevaneLive";

// Lets the pages of views with this content manager say that they are live. Call before the
// view loads its page.
void listen_for_live(WebKitUserContentManager* content);

class PageLife {
public:
    // `window` holds `view`, whose content manager listens for "live". Input is held from now
    // until the page says it is live, or until `limit` has passed; then handed on in order.
    PageLife(GtkWidget* window, WebKitWebView* view, std::chrono::milliseconds limit);
    ~PageLife();  // held input is dropped: its window is gone
    PageLife(const PageLife&) = delete;
    PageLife& operator=(const PageLife&) = delete;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace brevane_lib::shell
