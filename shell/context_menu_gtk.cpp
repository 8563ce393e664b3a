// The engine's context menu, less the entries that open a new window: links meant for one open
// with Ctrl, Shift or the middle button, where the click is the user's input.
#include <string>
#include <vector>

#include "platform/log.hpp"
#include "shell/context_menu.hpp"
#include "shell/window_gtk.hpp"

namespace lumeto::shell {
namespace {

constexpr WebKitContextMenuAction kNewWindowActions[] = {
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
};

bool opens_new_window(WebKitContextMenuAction action) {
  for (WebKitContextMenuAction a : kNewWindowActions) {
    if (a == action) return true;
  }
  return false;
}

// Removes the new-window entries from `menu` and its submenus; appends what stays to `shown`
// (action nicks, a submenu's entries in brackets) for the diagnostic line.
void prune(WebKitContextMenu* menu, std::string& shown) {
  std::vector<WebKitContextMenuItem*> items;
  std::vector<MenuEntry> entries;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    items.push_back(item);
    entries.push_back({static_cast<bool>(webkit_context_menu_item_is_separator(item)),
                       opens_new_window(webkit_context_menu_item_get_stock_action(item))});
  }
  // Removing an entry releases it: take them out from the last one back.
  const std::vector<std::size_t> remove = entries_to_remove(entries);
  for (auto it = remove.rbegin(); it != remove.rend(); ++it) {
    webkit_context_menu_remove(menu, items[*it]);
    items[*it] = nullptr;
  }
  auto* actions = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  for (WebKitContextMenuItem* item : items) {
    if (item == nullptr) continue;
    const GEnumValue* v =
        g_enum_get_value(actions, webkit_context_menu_item_get_stock_action(item));
    if (!shown.empty() && shown.back() != '[') shown += ' ';
    shown += v != nullptr ? v->value_nick : "?";
    if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item)) {
      shown += '[';
      prune(sub, shown);
      shown += ']';
    }
  }
  g_type_class_unref(actions);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  std::string shown;
  prune(menu, shown);
  log::debug("context menu: " + shown);
  return FALSE;  // the engine shows what is left
}

}  // namespace

void attach_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace lumeto::shell
