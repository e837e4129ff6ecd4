// The window's colour before its page has painted.
//
// Until WebKit has drawn the page, a window shows the toolkit's window colour and the web view
// its own white: a grey or white flash before a dark page, on every start; and from its map
// until the toolkit first draws it, the window shows the window system's fill, black unless
// set. The window (its fill included) and the view are given the page's own background
// instead, for the scheme the page is about to take, so the first frame already looks like the
// page; they follow the desktop's setting when it changes.
#pragma once

#include "desktop/assets.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace brevane_lib::shell {

// Whether the page in a view inside `widget` takes its dark scheme: WebKit tells a page that
// the desktop prefers dark when GTK is asked for the dark variant of its theme, when the
// theme's name is that of a dark theme, or when GTK_THEME names a dark variant.
bool page_prefers_dark(GtkWidget* widget);

// Gives `window` and `view` (inside it) the page's background for the desktop's scheme, from
// the first frame on and whenever the scheme changes.
void paint_page_background(GtkWidget* window, WebKitWebView* view, assets::Colour light, assets::Colour dark);

}  // namespace brevane_lib::shell
