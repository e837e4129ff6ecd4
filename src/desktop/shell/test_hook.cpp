/*
 * Test-run hooks that do nothing unless BREVANE_TEST_SCRIPT names a non-empty path; then they
 * report to standard output, one flushed line each. prepare must run on a view's settings and
 * content manager before it loads: it injects a console script whose messages print as CONSOLE
 * lines, and installs a process-wide event handler that prints key presses. page_loaded runs the
 * test script once, on the first page to load, and prints its result. The other hooks print status
 * lines or change limits and served script sizes from environment variables.
 */
#include "desktop/shell/test_hook.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace brevane_lib::shell::test_hook {

namespace {

// An empty value counts as unset, so no hook acts outside a test run.
const char* script_path() {
    const char* path = std::getenv("BREVANE_TEST_SCRIPT");
    return path && *path ? path : nullptr;
}

// Wraps each console level so its arguments also go to brevaneTest: strings as they are, other
// values as JSON or, failing that, String(). It records policy violations and attribute removals
// on the document element in read-only window properties. A removal's entry includes the root's
// text minus its hidden elements' text. If no document element exists yet at document start, it
// waits for one.
const char* const console_script = R"js((() => {
  const post = (text) => { try { window.webkit.messageHandlers.brevaneTest.postMessage(text); } catch (e) {} };
  const show = (v) => { if (typeof v === 'string') return v; try { return JSON.stringify(v); } catch (e) { return String(v); } };
  for (const level of ['error', 'warn', 'log', 'info', 'debug']) {
    const original = console[level].bind(console);
    console[level] = (...args) => { post(level.toUpperCase() + ' ' + args.map(show).join(' ')); original(...args); };
  }
  const violations = [];
  Object.defineProperty(window, '__brevaneViolations', { value: violations });
  document.addEventListener('securitypolicyviolation', (e) => {
    const v = { directive: e.violatedDirective, blocked: e.blockedURI, sample: e.sample };
    violations.push(v);
    post('SECURITY ' + JSON.stringify(v));
  });
  window.addEventListener('error', (e) => post('ERROR uncaught ' + e.message));
  window.addEventListener('unhandledrejection', (e) => post('ERROR unhandled rejection ' + show(e.reason)));
  const rootChanges = [];
  Object.defineProperty(window, '__brevaneRootChanges', { value: rootChanges });
  const shown = () => {
    const root = document.getElementById('root');
    if (!root) return '';
    const hidden = [...root.querySelectorAll('[hidden]')];
    return hidden.reduce((text, h) => text.replace(h.textContent, ''), root.textContent);
  };
  const watchRoot = (el) => new MutationObserver((records) => {
    for (const r of records)
      if (!el.hasAttribute(r.attributeName)) rootChanges.push({ attribute: r.attributeName, shown: shown() });
  }).observe(el, { attributes: true });
  if (document.documentElement) watchRoot(document.documentElement);
  else new MutationObserver((_, watcher) => {
    if (!document.documentElement) return;
    watcher.disconnect();
    watchRoot(document.documentElement);
  }).observe(document, { childList: true });
})();)js";

// Flushed at once, so a process reading the pipe sees each line as it comes.
void on_console(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    std::printf("CONSOLE %s\n", text ? text : "");
    std::fflush(stdout);
    g_free(text);
}

// The page's messages come through the content manager: the lines of WebKit's own console
// setting are written by the web process and never reach our standard output.
void report_console(WebKitUserContentManager* content) {
    // Injected in the page's own world at document start, so the wrappers are in place before any
    // page script runs.
    WebKitUserScript* script = webkit_user_script_new(console_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(content, "brevaneTest");
    g_signal_connect(content, "script-message-received::brevaneTest", G_CALLBACK(on_console), nullptr);
}

// The test script's returned value prints as its string form; a failure prints its message, or
// "unknown" when no error is given.
void hook_finished(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        std::printf("HOOK-ERROR %s\n", error ? error->message : "unknown");
        if (error) g_error_free(error);
    } else {
        char* text = jsc_value_to_string(value);
        std::printf("HOOK-RESULT %s\n", text ? text : "");
        g_free(text);
        g_object_unref(value);
    }
    std::fflush(stdout);
}

// The page's scripts, held until the window is given the Pause key: what serves them, once they
// may be served, and whether the key has come.
struct ScriptRelease {
    std::function<void()> serve;
    bool key_seen = false;
};

// A function-local static, so every window shares one release.
ScriptRelease& script_release() {
    static ScriptRelease release;
    return release;
}

bool holding_scripts() {
    const char* hold = std::getenv("BREVANE_TEST_HOLD_SCRIPT");
    return script_path() && hold && *hold;
}

// Every event the display delivers passes here first: key presses are reported once handled.
void report_keys(GdkEvent* event, gpointer) {
    // GTK handles the event first, so the Pause release and the INPUT-KEY line come after the view
    // has had the key; exchange makes a stored serve run only once.
    gtk_main_do_event(event);
    if (event->type != GDK_KEY_PRESS) return;
    if (event->key.keyval == GDK_KEY_Pause) {
        script_release().key_seen = true;
        if (auto serve = std::exchange(script_release().serve, nullptr)) serve();
    }
    const char* name = gdk_keyval_name(event->key.keyval);
    std::printf("INPUT-KEY %s\n", name ? name : "?");
    std::fflush(stdout);
}

}  // namespace

void prepare(WebKitSettings* settings, WebKitUserContentManager* content) {
    if (!script_path()) return;
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    report_console(content);
    // prepare runs for each view, but the global handler is installed once.
    static bool keys_reported = false;
    if (!std::exchange(keys_reported, true)) gdk_event_handler_set(report_keys, nullptr, nullptr);
}

void page_loaded(WebKitWebView* view) {
    // Only the first page loaded in the process runs the script, and an unreadable file does not
    // make a later page try again.
    static bool done = false;
    const char* path = script_path();
    if (done || !path) return;
    done = true;
    gchar* body = nullptr;
    if (!g_file_get_contents(path, &body, nullptr, nullptr)) {
        std::printf("HOOK-ERROR cannot read %s\n", path);
        std::fflush(stdout);
        return;
    }
    // The file's contents are the body of a function called with no arguments.
    webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr, hook_finished,
                                                   nullptr);
    g_free(body);
}

void message_box_text(const char* text) {
    if (!script_path()) return;
    std::printf("MESSAGE-BOX %s\n", text);
    std::fflush(stdout);
}

void paint_wait(bool painted, bool window_shown) {
    if (!script_path()) return;
    std::printf("PAINT-WAIT %s window=%s\n", painted ? "painted" : "limit", window_shown ? "shown" : "held");
    std::fflush(stdout);
}

void page_live(WebKitWebView* view) {
    if (!script_path()) return;
    std::printf("PAGE-LIVE\n");
    std::fflush(stdout);
    // A flag the test script can check after its page has gone live.
    webkit_web_view_evaluate_javascript(view, "window.__brevaneTestLive = true;", -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void drop_answered(bool used) {
    if (!script_path()) return;
    std::printf("DROP-ANSWER %s\n", used ? "used" : "refused");
    std::fflush(stdout);
}

std::chrono::milliseconds live_wait_limit(std::chrono::milliseconds limit) {
    const char* set = std::getenv("BREVANE_TEST_LIVE_LIMIT_MS");
    if (!script_path() || !set || !*set) return limit;
    return std::chrono::milliseconds(std::strtoll(set, nullptr, 10));
}

void serve_scripts(std::function<void()> serve) {
    // Serves at once unless holding is on and Pause has not come yet. A stored serve replaces any
    // earlier stored one and runs when Pause arrives.
    if (!holding_scripts() || script_release().key_seen) serve();
    else script_release().serve = std::move(serve);
}

std::size_t served_script_size(std::size_t size) {
    const char* partial = std::getenv("BREVANE_TEST_PARTIAL_SCRIPT");
    // Integer halving, for example 1001 bytes gives 500.
    return script_path() && partial && *partial ? size / 2 : size;
}

}  // namespace brevane_lib::shell::test_hook
