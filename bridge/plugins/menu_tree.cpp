#include "bridge/plugins/menu_tree.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace lumeto::bridge {
namespace {

constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kKindNames{{
    {MenuKind::kMenu, "Menu"},
    {MenuKind::kMenuItem, "MenuItem"},
    {MenuKind::kPredefined, "Predefined"},
    {MenuKind::kSubmenu, "Submenu"},
    {MenuKind::kCheck, "Check"},
    {MenuKind::kIcon, "Icon"},
}};

struct PredefinedRow {
  PredefinedItem item;
  std::string_view name;
  std::string_view text;
};
constexpr std::array<PredefinedRow, 12> kPredefined{{
    {PredefinedItem::kSeparator, "Separator", ""},
    {PredefinedItem::kCopy, "Copy", "Copy"},
    {PredefinedItem::kCut, "Cut", "Cut"},
    {PredefinedItem::kPaste, "Paste", "Paste"},
    {PredefinedItem::kSelectAll, "SelectAll", "Select All"},
    {PredefinedItem::kUndo, "Undo", "Undo"},
    {PredefinedItem::kRedo, "Redo", "Redo"},
    {PredefinedItem::kMinimize, "Minimize", "Minimize"},
    {PredefinedItem::kMaximize, "Maximize", "Maximize"},
    {PredefinedItem::kFullscreen, "Fullscreen", "Toggle Full Screen"},
    {PredefinedItem::kCloseWindow, "CloseWindow", "Close Window"},
    {PredefinedItem::kQuit, "Quit", "Quit"},
}};

// Levels below `node` (0 for an item or an empty container). Trees never exceed
// kMaxMenuDepth, so the walk is bounded.
std::size_t height(const MenuNode& node) {
  std::size_t h = 0;
  for (const MenuNodePtr& c : node.items) h = std::max(h, height(*c) + 1);
  return h;
}

// Levels above `node` up to its highest container.
std::size_t depth_above(const MenuNode& node) {
  std::size_t d = 0;
  for (const auto& weak : node.parents) {
    if (auto p = weak.lock()) d = std::max(d, depth_above(*p) + 1);
  }
  return d;
}

// True when `needle` is `root` or lies anywhere below it.
bool contains(const MenuNode& root, const MenuNode* needle) {
  if (&root == needle) return true;
  return std::any_of(root.items.begin(), root.items.end(),
                     [&](const MenuNodePtr& c) { return contains(*c, needle); });
}

}  // namespace

bool is_container(MenuKind k) {
  return k == MenuKind::kMenu || k == MenuKind::kSubmenu;
}

Status<> may_hold(const MenuNode& container, const MenuNode& item) {
  // A menu inside itself would never end (and never be freed).
  if (contains(item, &container)) return error("a menu cannot contain itself");
  if (depth_above(container) + 1 + height(item) > kMaxMenuDepth) {
    return error("menus nest at most " + std::to_string(kMaxMenuDepth) + " levels deep");
  }
  return ok();
}

void forget_parent(MenuNode& item, const MenuNode* parent) {
  auto it =
      std::find_if(item.parents.begin(), item.parents.end(),
                   [&](const std::weak_ptr<MenuNode>& w) { return w.lock().get() == parent; });
  if (it != item.parents.end()) item.parents.erase(it);
}

MenuNodePtr find_ptr_by_id(const MenuNode& root, const std::string& id) {
  for (const auto& c : root.items) {
    if (c->id == id) return c;
    if (auto found = find_ptr_by_id(*c, id)) return found;
  }
  return nullptr;
}

std::optional<MenuKind> menu_kind_from_name(std::string_view name) {
  for (const auto& [kind, n] : kKindNames) {
    if (n == name) return kind;
  }
  return std::nullopt;
}

std::string_view menu_kind_name(MenuKind kind) {
  for (const auto& [k, n] : kKindNames) {
    if (k == kind) return n;
  }
  return "";
}

std::optional<PredefinedItem> predefined_item_from_name(std::string_view name) {
  for (const auto& row : kPredefined) {
    if (row.name == name) return row.item;
  }
  return std::nullopt;
}

std::string_view predefined_default_text(PredefinedItem item) {
  for (const auto& row : kPredefined) {
    if (row.item == item) return row.text;
  }
  return "";
}

std::string_view predefined_item_name(PredefinedItem item) {
  return kPredefined[static_cast<std::size_t>(item)].name;
}

}  // namespace lumeto::bridge
