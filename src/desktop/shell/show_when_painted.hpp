// A window goes on screen only once its page has painted.
//
// Shown any earlier, a window stays a blank area until the web process has started, loaded
// the page and drawn it. Until then the web view is mapped inside its window, which is not,
// so the page lays out and paints at the window's size off screen; the window is shown once
// a frame holding the page's text has been drawn, or after a time limit however far the
// page got.
#pragma once

#include <chrono>
#include <memory>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace brevane_lib::shell {

class ShowWhenPainted {
public:
    // `window` holds `view` and has not been shown. Call before the view loads its page.
    ShowWhenPainted(GtkWidget* window, WebKitWebView* view, std::chrono::milliseconds limit);
    ~ShowWhenPainted();
    ShowWhenPainted(const ShowWhenPainted&) = delete;
    ShowWhenPainted& operator=(const ShowWhenPainted&) = delete;

    // The view's page has finished loading: wait for it to paint. (Watched any earlier, while
    // the document still loads, the page's module script was seen not to run at times.)
    void page_loaded();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace brevane_lib::shell
