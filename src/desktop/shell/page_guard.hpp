// What keeps the one page in its window: where it may navigate, what its context menu
// offers, and (test builds) how its console and policy violations reach standard output.
//
// A reload, a Back or a navigation away would throw away a passphrase shown only once,
// and a page from anywhere else must never reach the bridge.
#pragma once

#include <string_view>

typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace brevane_lib::shell {

// Whether a navigation to `target` stays on `page` (the address the window was made
// with): the same address, whatever its fragment (the page's own routes).
bool navigation_allowed(std::string_view target, std::string_view page);

// Leaves only editing actions (cut, copy, paste, delete, select all, spelling) in `menu`,
// without stray separators; gives whether anything is left to show.
bool keep_editing_actions(WebKitContextMenu* menu);

// Test builds: every console message, uncaught error and content-security-policy
// violation of pages under `content` is printed as one line "CONSOLE <LEVEL> <text>"
// ("CONSOLE SECURITY <json>" for a violation, which the page also records in
// window.__brevaneViolations).
void report_console(WebKitUserContentManager* content);

}  // namespace brevane_lib::shell
