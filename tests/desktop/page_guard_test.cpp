/*
 * Tests the two page-guard rules. navigation_allowed must accept only the app's one page URI,
 * exactly or with a fragment, and keep_editing_actions must strip a WebKit context menu down to
 * its editing entries and report whether anything is left to show. The helpers turn action lists
 * into menus and back, so each case compares plain integer vectors.
 */
#include <gtest/gtest.h>

#include <vector>

#include <webkit2/webkit2.h>

#include "desktop/shell/page_guard.hpp"

using brevane_lib::shell::keep_editing_actions;
using brevane_lib::shell::navigation_allowed;

TEST(PageGuard, NavigationOnlyWithinTheOnePage) {
    const char* page = "brevane://app/index.html";
    EXPECT_TRUE(navigation_allowed("brevane://app/index.html", page));
    EXPECT_TRUE(navigation_allowed("brevane://app/index.html#open", page));
    // The near misses matter here: a trailing slash, a query string, a sibling asset, another
    // scheme and the "index.htm" prefix must all be refused, so the match is neither prefix-based
    // nor ignoring the query.
    for (const char* other : {"brevane://app/", "brevane://app/missing.html", "brevane://app/index.html?x",
                              "brevane://app/assets/index.js", "file:///tmp/b.orxz", "brevane://app/index.htm", ""})
        EXPECT_FALSE(navigation_allowed(other, page)) << other;
    // An empty page must not match an empty URI, so equality alone is not enough.
    EXPECT_FALSE(navigation_allowed("", ""));
}

namespace {

// Separators become -1, the same marker menu_of reads, so a menu can be built from a vector and
// read back into a comparable vector.
std::vector<int> actions_of(WebKitContextMenu* menu) {
    std::vector<int> out;
    for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(i->data);
        out.push_back(webkit_context_menu_item_is_separator(item) ? -1 : webkit_context_menu_item_get_stock_action(item));
    }
    return out;
}

WebKitContextMenu* menu_of(const std::vector<int>& actions) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (int a : actions)
        webkit_context_menu_append(menu, a < 0 ? webkit_context_menu_item_new_separator()
                                               : webkit_context_menu_item_new_from_stock_action(
                                                     static_cast<WebKitContextMenuAction>(a)));
    return menu;
}

}  // namespace

TEST(PageGuard, ContextMenuKeepsOnlyEditingActions) {
    constexpr int sep = -1;
    struct Case {
        std::vector<int> in, out;
        bool shown;
    };
    // First case: navigation entries only, so nothing is kept and the menu is hidden. Second:
    // inspect-element is dropped, along with the separator that would then dangle. Third: leading,
    // doubled and trailing separators collapse, leaving just COPY.
    const Case cases[] = {
        {{WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
          WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
         {},
         false},
        {{WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, sep, WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
          WEBKIT_CONTEXT_MENU_ACTION_PASTE, sep, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, sep,
          WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, sep, WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
          WEBKIT_CONTEXT_MENU_ACTION_PASTE, sep, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL},
         true},
        {{sep, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, sep, sep,
          WEBKIT_CONTEXT_MENU_ACTION_COPY, sep, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, sep},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY},
         true},
    };
    for (const auto& c : cases) {
        WebKitContextMenu* menu = menu_of(c.in);
        // keep_editing_actions edits the menu in place, so it must run before actions_of reads the
        // result.
        EXPECT_EQ(keep_editing_actions(menu), c.shown);
        EXPECT_EQ(actions_of(menu), c.out);
        g_object_unref(menu);
    }
}
