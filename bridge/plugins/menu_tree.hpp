// Menus, submenus and items as a tree of resources, and the rules that keep it a finite tree:
// every item is held by at most one container, once, so a walk visits each node once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/plugins/image_plugin.hpp"
#include "bridge/plugins/resources.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

enum class MenuKind { kMenu, kMenuItem, kPredefined, kSubmenu, kCheck, kIcon };
std::optional<MenuKind> menu_kind_from_name(std::string_view name);
std::string_view menu_kind_name(MenuKind kind);

// Stock items with a fixed action; the others of other systems are refused.
enum class PredefinedItem {
  kSeparator,
  kCopy,
  kCut,
  kPaste,
  kSelectAll,
  kUndo,
  kRedo,
  kMinimize,
  kMaximize,
  kFullscreen,
  kCloseWindow,
  kQuit,
};
std::optional<PredefinedItem> predefined_item_from_name(std::string_view name);
std::string_view predefined_default_text(PredefinedItem item);

// How many levels of submenus a menu tree may have; every walk of a tree stays within it.
inline constexpr std::size_t kMaxMenuDepth = 32;

// A menu, submenu or item. Fields other than `kind` and `id` are read and written under the
// menu plugin's lock.
struct MenuNode final : Resource {
  MenuKind kind = MenuKind::kMenuItem;
  std::string id;
  ResourceId rid = 0;  // set once, before the node is shared
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;  // as given
  ImagePtr icon;
  PredefinedItem predefined = PredefinedItem::kSeparator;
  std::vector<std::shared_ptr<MenuNode>> items;  // menus and submenus
  std::weak_ptr<MenuNode> holder;                // the one container holding it, if any
  std::optional<std::uint32_t> handler;          // page callback run on activation
  std::string webview_label;                     // page that created it
};

using MenuNodePtr = std::shared_ptr<MenuNode>;

// The tree's rules, for callers that hold the menu plugin's lock.
bool is_container(MenuKind k);
// Puts `items` into `container` at `at` (past the end: at the end), all of them or none. Refused:
// an item that a container already holds (take it out first), the same item twice, the
// container itself or one of its own containers (a cycle), and a tree deeper than
// kMaxMenuDepth levels. Work: the items' subtrees and the container's chain of holders, once.
Status<> insert_items(const std::shared_ptr<MenuNode>& container, std::size_t at,
                      const std::vector<std::shared_ptr<MenuNode>>& items);
// Takes `item` out of `container`; false when `container` does not hold it.
bool take_out(MenuNode& container, const std::shared_ptr<MenuNode>& item);
// Takes out the item at `position`; null past the end.
std::shared_ptr<MenuNode> take_out_at(MenuNode& container, std::size_t position);
MenuNodePtr find_ptr_by_id(const MenuNode& root, const std::string& id);
std::string_view predefined_item_name(PredefinedItem item);

}  // namespace lumeto::bridge
