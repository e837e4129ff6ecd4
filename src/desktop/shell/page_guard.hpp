// What keeps the one page in its window: where it may navigate, whether it may open
// windows, and what its context menu offers.
//
// A reload, a Back or a navigation away would throw away a passphrase shown only once,
// and a page from anywhere else must never reach the bridge.
#pragma once

#include <string_view>

typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _WebKitWebView WebKitWebView;

namespace brevane_lib::shell {

// Whether a navigation to `target` stays on `page` (the address the window was made
// with): the same address, whatever its fragment (the page's own routes).
bool navigation_allowed(std::string_view target, std::string_view page);

// Leaves only editing actions (cut, copy, paste, delete, select all, spelling) in `menu`,
// without stray separators; gives whether anything is left to show.
bool keep_editing_actions(WebKitContextMenu* menu);

// Keeps `view` on `page` (the address it is made with): navigations elsewhere and new
// windows are refused, and the context menu keeps only editing actions. Call before the
// view loads anything.
void guard_page(WebKitWebView* view, std::string_view page);

}  // namespace brevane_lib::shell
