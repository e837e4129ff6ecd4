// The test hook: compiled into test builds only (BREVANE_TEST_HOOKS), and active only when
// the environment variable BREVANE_TEST_SCRIPT names a file.
//
// Once the first page has loaded, the file's text runs in the page as the body of an async
// function, and the JSON text it gives back is printed to standard output as one line
// "HOOK-RESULT <text>" ("HOOK-ERROR <why>" when it fails). Every console message, uncaught
// error and content-security-policy violation of the page is printed as one line
// "CONSOLE <LEVEL> <text>" ("CONSOLE SECURITY <json>" for a violation, which the page also
// records in window.__brevaneViolations). Every text a message box shows, when it is put up
// or re-worded, is printed as one line "MESSAGE-BOX <text>": a test cannot read it from
// the window. A new window prints "PAINT-WAIT <painted|limit> window=<shown|held>" at the
// first of its page's first paint reaching the view and the time limit on waiting for it, and
// whether the window was on screen by then: after "limit" the page's script may run before its
// first paint.
// For the checks of the page's start, also: the line "PAGE-LIVE" when the page has said it is
// live, when also window.__brevaneTestLive becomes true in the page (a check's script, which
// acts past the input the window holds, waits for it to act only on the live page); a line "INPUT-KEY <key name>" for each key press the window is given (as the display
// delivers it, whatever the window then does with it); and each removal of an attribute of the
// document's root element is recorded in window.__brevaneRootChanges as {attribute, shown}: the
// text the page showed at that moment (the content of #root outside its hidden parts). When the
// window answers the program that a drop came from: "DROP-ANSWER used" or "DROP-ANSWER refused".
// For a page whose script never runs: the environment variable BREVANE_TEST_PARTIAL_SCRIPT
// serves only the first half of each script, as a damaged install would, and
// BREVANE_TEST_LIVE_LIMIT_MS replaces how long input waits for the page to say it is live.
// For a click that surely reaches the first paint: the environment variable
// BREVANE_TEST_HOLD_SCRIPT keeps the page's scripts from being served (the page stays as first
// painted) until the window has been given the Pause key.
// In every other build the calls below do nothing, and the program holds no trace of the hook.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace brevane_lib::shell::test_hook {

#ifdef BREVANE_TEST_HOOKS
// Before the view is made: the console report, when the hook is active.
void prepare(WebKitSettings* settings, WebKitUserContentManager* content);
// When a page of `view` has finished loading: runs the script, once per process.
void page_loaded(WebKitWebView* view);
// A message box shows `text`.
void message_box_text(const char* text);
// A new window's page painted, or the limit on waiting for that came first; its window was on
// screen by then or not.
void paint_wait(bool painted, bool window_shown);
// The page of `view` has said it is live.
void page_live(WebKitWebView* view);
// The drag source of a drop has been told whether the drop was used.
void drop_answered(bool used);
// How long input waits for a page to say it is live: `limit`, unless the check sets it.
std::chrono::milliseconds live_wait_limit(std::chrono::milliseconds limit);
// How much of a script of `size` bytes is served: all of it, unless the check asks for half.
std::size_t served_script_size(std::size_t size);
// The page's scripts may be served now: `serve` does it, at once unless the check holds them.
void serve_scripts(std::function<void()> serve);
#else
inline void prepare(WebKitSettings*, WebKitUserContentManager*) {}
inline void page_loaded(WebKitWebView*) {}
inline void message_box_text(const char*) {}
inline void paint_wait(bool, bool) {}
inline void page_live(WebKitWebView*) {}
inline void drop_answered(bool) {}
inline std::chrono::milliseconds live_wait_limit(std::chrono::milliseconds limit) { return limit; }
inline std::size_t served_script_size(std::size_t size) { return size; }
inline void serve_scripts(std::function<void()> serve) { serve(); }
#endif

}  // namespace brevane_lib::shell::test_hook
