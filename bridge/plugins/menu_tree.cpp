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

// Levels below `node` (0 for an item or an empty container): each node of its subtree once.
std::size_t height(const MenuNode& node) {
  std::size_t h = 0;
  for (const MenuNodePtr& c : node.items) h = std::max(h, height(*c) + 1);
  return h;
}

}  // namespace

bool is_container(MenuKind k) {
  return k == MenuKind::kMenu || k == MenuKind::kSubmenu;
}

Status<> insert_items(const MenuNodePtr& container, std::size_t at,
                      const std::vector<MenuNodePtr>& items) {
  // The container's chain of holders, up to the top: its depth, and what must not go inside it.
  std::vector<const MenuNode*> above;
  for (MenuNodePtr n = container; n; n = n->holder.lock()) above.push_back(n.get());
  // Each item is marked held as it passes, so the same item later in the list is refused like
  // any held one (the work stays linear in the call's items); a refusal unmarks them all.
  std::size_t marked = 0;
  auto refuse = [&](std::string text) -> Status<> {
    for (std::size_t i = 0; i < marked; ++i) items[i]->holder.reset();
    return error(std::move(text));
  };
  for (const MenuNodePtr& item : items) {
    // A menu inside itself would never end (and never be freed).
    if (std::find(above.begin(), above.end(), item.get()) != above.end()) {
      return refuse("a menu cannot contain itself");
    }
    // Held twice, every walk would count paths rather than nodes: doubling per level.
    if (!item->holder.expired()) {
      return refuse("a menu item is already in a menu; remove it from there first");
    }
    if (above.size() + height(*item) > kMaxMenuDepth) {
      return refuse("menus nest at most " + std::to_string(kMaxMenuDepth) + " levels deep");
    }
    item->holder = container;
    ++marked;
  }
  at = std::min(at, container->items.size());
  container->items.insert(container->items.begin() + static_cast<std::ptrdiff_t>(at), items.begin(),
                          items.end());
  return ok();
}

bool take_out(MenuNode& container, const MenuNodePtr& item) {
  auto it = std::find(container.items.begin(), container.items.end(), item);
  if (it == container.items.end()) return false;
  container.items.erase(it);
  item->holder.reset();
  return true;
}

MenuNodePtr take_out_at(MenuNode& container, std::size_t position) {
  if (position >= container.items.size()) return nullptr;
  MenuNodePtr item = container.items[position];
  container.items.erase(container.items.begin() + static_cast<std::ptrdiff_t>(position));
  item->holder.reset();
  return item;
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
