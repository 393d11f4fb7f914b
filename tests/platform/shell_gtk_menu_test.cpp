// The window's context menu under the real WebKit: the entries that navigate go, the rest stay.
#include "platform/shell_gtk_menu.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace plenko {
namespace {

using Actions = std::vector<WebKitContextMenuAction>;
// A separator has no stock action, so NO_ACTION stands for a separator in these action lists.
constexpr WebKitContextMenuAction kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// A menu of WebKit's stock entries, as WebKit builds it for a right-click.
WebKitContextMenu* menuOf(const Actions& actions) {
  // The caller owns the new menu; at 700 g_autoptr frees it when each case ends.
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (WebKitContextMenuAction a : actions)
    webkit_context_menu_append(menu, a == kSeparator ? webkit_context_menu_item_new_separator()
                                                     : webkit_context_menu_item_new_from_stock_action(a));
  return menu;
}

// Reads a menu back into the same list form, so the menu before and after filtering compares as
// plain vectors.
Actions actionsOf(WebKitContextMenu* menu) {
  Actions got;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    got.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                              : webkit_context_menu_item_get_stock_action(item));
  }
  return got;
}

// Navigation entries go: back, forward, stop, reload, opening a link, frame, image, video or
// audio, and inspect. Editing, copy, spelling and emoji entries stay. Separators left at either
// end or next to each other are then removed, so the last case's 11 entries become copy,
// separator, paste.
TEST(ContextMenu, NavigationEntriesGoEditingEntriesStay) {
  // Without a display GTK cannot start, and the test is skipped.
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  struct Case {
    const char* where;
    Actions offered, shown;
  } cases[] = {
      {"the page's background: nothing is left, no menu shows",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {}},
      {"a text field",
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI}},
      {"a misspelt word in a text field",
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_PASTE},
       {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
        WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_PASTE}},
      {"selected text on the page: the separator before the dropped entries goes too",
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"a link",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
      {"a picture, with the inspector",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD}},
      {"separators left at the ends or side by side",
       {kSeparator, WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        kSeparator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_PASTE}},
  };
  // Each case builds a fresh menu, so no case sees what an earlier one removed.
  for (const Case& c : cases) {
    g_autoptr(WebKitContextMenu) menu = menuOf(c.offered);
    // The result is true only when entries remain; false means no menu is shown at all.
    EXPECT_EQ(dropNavigationEntries(menu), !c.shown.empty()) << c.where;
    EXPECT_EQ(actionsOf(menu), c.shown) << c.where;
  }
}

}  // namespace
}  // namespace plenko
