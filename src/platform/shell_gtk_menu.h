#pragma once
// The window's context menu: WebKit's own entries, less those that would leave or restart the page.
typedef struct _WebKitContextMenu WebKitContextMenu;

namespace plenko {

// Takes out every entry that navigates (back, forward, stop, reload, opening a link, a frame, a
// picture or a medium elsewhere, the inspector) and the separators that are left standing at an
// end or beside another. Editing entries (cut, copy, paste, delete, select all, spelling, input
// methods) and copying stay. True when the menu still has an entry to show.
bool dropNavigationEntries(WebKitContextMenu* menu);

}  // namespace plenko
