// The "menu" plugin: menus and their items as resources, edited in plain C++; only the pop-up
// needs the toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/command_table.hpp"
#include "bridge/plugin.hpp"
#include "bridge/plugins/accelerator.hpp"
#include "bridge/plugins/image_plugin.hpp"
#include "bridge/plugins/menu_tree.hpp"
#include "bridge/plugins/resources.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

// A copy of a menu tree taken under the lock, for the toolkit to show.
struct MenuSnapshot {
  MenuKind kind = MenuKind::kMenuItem;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  ImagePtr icon;
  PredefinedItem predefined = PredefinedItem::kSeparator;
  std::vector<MenuSnapshot> items;
  std::weak_ptr<MenuNode> node;
};

struct PopupPosition {
  double x = 0, y = 0;
  bool physical = false;  // logical pixels otherwise
};

class MenuPlugin final : public Plugin {
 public:
  // Shows `menu` in the window `window_label`, at `at` or at the pointer; calls `activated` on
  // the main thread for a chosen item that is not predefined. Answers through `done` (an error
  // text when the window is missing).
  using Activation = std::function<void(const std::shared_ptr<MenuNode>& node)>;
  using Popup = std::function<void(MenuSnapshot menu, std::string window_label,
                                   std::optional<PopupPosition> at, Activation activated,
                                   std::function<void(Status<>)> done)>;

  MenuPlugin(std::shared_ptr<ResourceTable> table, ImageDecoder decode, Popup popup,
             ScriptEvaluator evaluate);
  std::string_view name() const override { return "menu"; }
  bool handle_command(Invocation& inv) override;

  // A chosen item: a check item flips, then the item's page callback runs with its id.
  void activate(const std::shared_ptr<MenuNode>& node);

  MenuSnapshot snapshot(const MenuNode& node) const;
  // The menus set as application menu and per window (no menu bar is shown for them).
  std::shared_ptr<MenuNode> app_menu() const;
  std::shared_ptr<MenuNode> window_menu(const std::string& window_label) const;

 private:
  using J = nlohmann::json;
  using NodePtr = std::shared_ptr<MenuNode>;

  struct Commands;  // the command table, in the .cpp

  // The menu or item a command acts on (the `rid` argument, checked against the optional
  // `kind`), refused when its kind is not among `kinds`.
  Result<NodePtr> command_node(const Invocation& inv, KindMask kinds) const;

  Result<J> new_menu(const Invocation& inv);
  Result<J> new_default(const Invocation& inv);
  void popup(Invocation& inv, const NodePtr& node);  // answered once the toolkit has shown it
  Result<J> macos_only(const Invocation& inv, const NodePtr& node);
  Result<J> set_as_app_menu(const Invocation& inv, const NodePtr& node);
  Result<J> set_as_window_menu(const Invocation& inv, const NodePtr& node);
  Result<J> append(const Invocation& inv, const NodePtr& node);
  Result<J> prepend(const Invocation& inv, const NodePtr& node);
  Result<J> insert(const Invocation& inv, const NodePtr& node);
  enum class Placement { kStart, kEnd, kAtPosition };
  Result<J> add_items(const Invocation& inv, const NodePtr& node, Placement placement);
  Result<J> remove(const Invocation& inv, const NodePtr& node);
  Result<J> remove_at(const Invocation& inv, const NodePtr& node);
  Result<J> items(const Invocation& inv, const NodePtr& node);
  Result<J> get(const Invocation& inv, const NodePtr& node);
  Result<J> text(const Invocation& inv, const NodePtr& node);
  Result<J> set_text(const Invocation& inv, const NodePtr& node);
  Result<J> is_enabled(const Invocation& inv, const NodePtr& node);
  Result<J> set_enabled(const Invocation& inv, const NodePtr& node);
  Result<J> is_checked(const Invocation& inv, const NodePtr& node);
  Result<J> set_checked(const Invocation& inv, const NodePtr& node);
  Result<J> set_accelerator(const Invocation& inv, const NodePtr& node);
  Result<J> set_icon(const Invocation& inv, const NodePtr& node);

  Result<std::shared_ptr<MenuNode>> create(MenuKind kind, const nlohmann::json& options,
                                           const Invocation& inv);
  Result<std::shared_ptr<MenuNode>> item_from_json(const nlohmann::json& value,
                                                   const Invocation& inv);
  Result<std::shared_ptr<MenuNode>> create_default(const Invocation& inv);
  Status<> hold(const std::shared_ptr<MenuNode>& node);

  std::shared_ptr<ResourceTable> table_;
  ImageDecoder decode_;
  Popup popup_;
  ScriptEvaluator evaluate_;

  mutable std::mutex mutex_;  // every MenuNode field, the rid index and the menu slots
  std::uint64_t next_id_ = 0;
  std::shared_ptr<MenuNode> app_menu_;
  std::vector<std::pair<std::string, std::shared_ptr<MenuNode>>> window_menus_;
};

}  // namespace lumeto::bridge
