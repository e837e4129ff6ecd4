// A window goes on screen once its page has painted, or at once where it cannot paint unseen.
//
// Shown any earlier, a window stays a blank area until the web process has started, loaded
// the page and drawn it. Until then the web view is mapped inside its window, which is not,
// so the page lays out and paints at the window's size off screen; the window is shown once
// the page's first contentful paint has reached the view, or after a time limit however
// far the page got. A view drawn by WebKit's GPU renderer draws no frames while its window is
// off screen: that window is shown at once, painted in the page's own background colour
// until the page is drawn (see page_background.hpp).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace brevane_lib::shell {

// Makes the pages of views with this content manager report their first paint. Call before
// the view loads its page.
void watch_first_paint(WebKitUserContentManager* content);

class ShowWhenPainted {
public:
    // `window` holds `view`, whose content manager watches the first paint, and has not been
    // shown. `frames_off_screen`: whether the view draws frames while its window is off screen.
    // `painted` runs once, when the page's first paint is on screen, or at the limit.
    ShowWhenPainted(GtkWidget* window, WebKitWebView* view, std::chrono::milliseconds limit, bool frames_off_screen,
                    std::function<void()> painted);
    ~ShowWhenPainted();
    ShowWhenPainted(const ShowWhenPainted&) = delete;
    ShowWhenPainted& operator=(const ShowWhenPainted&) = delete;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace brevane_lib::shell
