/*
 * Trims WebKit's context menu in one pass. navigates() picks out the stock actions that leave or
 * reload the page; the walk collects those entries and any separator that would be left leading,
 * doubled or trailing. Removal waits until after the walk.
 */
#include "platform/shell_gtk_menu.h"

#include <webkit2/webkit2.h>

#include <vector>

namespace plenko {
namespace {

// Entries whose stock action is not listed here (editing, copying, custom) are kept.
bool navigates(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return true;
    default: return false;
  }
}

}  // namespace

// Trace: [sep, Back, sep, Copy, sep, sep, Reload]. The leading sep goes, Back goes, and the next
// sep goes (no entry is kept before it). Copy stays and the sep after it is held, the one after
// that goes as a run, and Reload goes. The held sep is then trailing and goes too, leaving [Copy].
bool dropNavigationEntries(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> drop;
  bool afterEntry = false;                     // the last entry kept so far is not a separator
  WebKitContextMenuItem* separator = nullptr;  // a separator kept on hold until an entry follows
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (!afterEntry || separator) drop.push_back(item);  // leading, or one of a run
      else separator = item;
      continue;
    }
    if (navigates(webkit_context_menu_item_get_stock_action(item))) {
      drop.push_back(item);
      continue;
    }
    afterEntry = true;
    separator = nullptr;
  }
  if (separator) drop.push_back(separator);  // trailing
  // Items are removed only after the walk, since removing one would change the list that the walk
  // follows.
  for (WebKitContextMenuItem* item : drop) webkit_context_menu_remove(menu, item);
  return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace plenko
