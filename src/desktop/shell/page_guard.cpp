#include "desktop/shell/page_guard.hpp"

#include <cstdio>
#include <vector>

#include <webkit2/webkit2.h>

namespace brevane_lib::shell {

bool navigation_allowed(std::string_view target, std::string_view page) {
    std::size_t hash = target.find('#');
    if (hash != std::string_view::npos) target = target.substr(0, hash);
    return !page.empty() && target == page;
}

namespace {

bool is_editing_action(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return true;
        default: return false;
    }
}

}  // namespace

bool keep_editing_actions(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuItem*> drop;
    bool after_item = false;  // a separator is kept only between two kept items
    WebKitContextMenuItem* pending_separator = nullptr;
    for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(i->data);
        if (webkit_context_menu_item_is_separator(item)) {
            if (!after_item || pending_separator) drop.push_back(item);
            else pending_separator = item;
            continue;
        }
        if (is_editing_action(webkit_context_menu_item_get_stock_action(item))) {
            after_item = true;
            pending_separator = nullptr;
        } else {
            drop.push_back(item);
        }
    }
    if (pending_separator) drop.push_back(pending_separator);
    for (auto* item : drop) webkit_context_menu_remove(menu, item);
    return webkit_context_menu_get_n_items(menu) > 0;
}

namespace {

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
})();)js";

void on_console(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    std::printf("CONSOLE %s\n", text ? text : "");
    std::fflush(stdout);
    g_free(text);
}

}  // namespace

void report_console(WebKitUserContentManager* content) {
    WebKitUserScript* script = webkit_user_script_new(console_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(content, "brevaneTest");
    g_signal_connect(content, "script-message-received::brevaneTest", G_CALLBACK(on_console), nullptr);
}

}  // namespace brevane_lib::shell
