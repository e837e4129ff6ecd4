/*
 * Keeps a web view on the one page it was made with and trims its context menu to editing.
 * guard_page stores the page's address on the view and connects two handlers. The policy handler
 * refuses every new window and every navigation whose address, without its fragment, differs from
 * the stored one. The menu handler removes all but editing items and tidy separators, and
 * suppresses the menu when nothing is left.
 */
#include "desktop/shell/page_guard.hpp"

#include <vector>

#include <webkit2/webkit2.h>

namespace brevane_lib::shell {

// Only the target's fragment is cut: target "P#top" with page "P" is allowed, while a page address
// that has a fragment never matches. An empty page allows nothing.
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
    // Items are gathered during the walk and removed after it, so the list being walked is not
    // changed under it.
    std::vector<WebKitContextMenuItem*> drop;
    bool after_item = false;  // a separator is kept only between two kept items
    WebKitContextMenuItem* pending_separator = nullptr;
    for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(i->data);
        if (webkit_context_menu_item_is_separator(item)) {
            // A separator is dropped when no kept item comes before it or one is already waiting;
            // the first after a kept item waits for a later kept item. Copy, separator, Open,
            // separator, Paste becomes Copy, separator, Paste.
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
    // A separator still waiting at the end has no kept item after it.
    if (pending_separator) drop.push_back(pending_separator);
    for (auto* item : drop) webkit_context_menu_remove(menu, item);
    return webkit_context_menu_get_n_items(menu) > 0;
}

namespace {

// The address of the one page a view was made with, kept on the view itself.
constexpr const char* page_key = "brevane-page";

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    const char* page = static_cast<const char*>(g_object_get_data(G_OBJECT(view), page_key));
    // New windows are refused whatever their address.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // A view with no stored page allows no navigation at all.
        if (uri && page && navigation_allowed(uri, page))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Other decisions, such as responses, are left to WebKit's default handling.
    return FALSE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return keep_editing_actions(menu) ? FALSE : TRUE;  // TRUE: nothing to show
}

}  // namespace

void guard_page(WebKitWebView* view, std::string_view page) {
    // A string_view need not end in a null, so a copy bounded by its length is stored, and freed
    // with the view.
    g_object_set_data_full(G_OBJECT(view), page_key, g_strndup(page.data(), page.size()), g_free);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace brevane_lib::shell
