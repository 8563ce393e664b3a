// Menus, submenus and items as a tree of resources, and the rules that keep the tree finite.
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
  std::vector<std::weak_ptr<MenuNode>> parents;  // containers holding it, once per holding
  std::optional<std::uint32_t> handler;          // page callback run on activation
  std::string webview_label;                     // page that created it
};

using MenuNodePtr = std::shared_ptr<MenuNode>;

// The tree's rules, for callers that hold the menu plugin's lock.
bool is_container(MenuKind k);
// Whether `container` may take `item`: never itself or one of its own containers (a cycle), and
// never deeper than kMaxMenuDepth levels in all.
Status<> may_hold(const MenuNode& container, const MenuNode& item);
void forget_parent(MenuNode& item, const MenuNode* parent);
MenuNodePtr find_ptr_by_id(const MenuNode& root, const std::string& id);
std::string_view predefined_item_name(PredefinedItem item);

}  // namespace lumeto::bridge
