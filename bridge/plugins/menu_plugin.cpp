/*
 * Implements the "menu" plugin: pages build menu trees from JSON options or [rid, kind]
 * references, edit them, set them as application or window menus, and pop them up. Each row in
 * Commands names a command, its arguments and the node kinds it accepts; handle_command gives the
 * rows to run_command with command_node as the lookup that resolves and kind-checks the target
 * node. create and item_from_json call each other to build nested items depth-first, and hold
 * registers each finished node in the shared ResourceTable and records its rid. Changes to shared
 * nodes, the id counter and the menu slots are made under mutex_. snapshot copies a tree under
 * that lock for the toolkit's Popup, and a chosen item comes back through activate, which flips
 * check items and calls the page.
 */
#include "bridge/plugins/menu_plugin.hpp"

#include <algorithm>
#include <array>

#include "bridge/arguments.hpp"
#include "bridge/message.hpp"
#include "settings/names.hpp"

namespace lumeto::bridge {
namespace {

using J = nlohmann::json;
using NodePtr = std::shared_ptr<MenuNode>;

// The [rid, id, kind name] triple that items, get and remove_at answer with; it has one more entry
// than the [rid, kind] reference item_from_json accepts.
J describe(const MenuNode& node) {
  return J::array({node.rid, node.id, std::string(menu_kind_name(node.kind))});
}

// For example "set_checked" on a plain item gives "`set_checked` is not available for " followed
// by that kind's name.
std::string not_available(std::string_view command, MenuKind kind) {
  std::string text = "`";
  text.append(command).append("` is not available for ").append(menu_kind_name(kind));
  return text;
}

}  // namespace

// popup and evaluate may be empty: popup then answers every call with an error, and activate skips
// the page callback.
MenuPlugin::MenuPlugin(std::shared_ptr<ResourceTable> table, ImageDecoder decode, Popup popup,
                       ScriptEvaluator evaluate)
    : table_(std::move(table)),
      decode_(std::move(decode)),
      popup_(std::move(popup)),
      evaluate_(std::move(evaluate)) {}

// Registers the node in the resource table and stores the returned rid on it, which the new and
// create_default answers and describe report; on failure the node keeps its default rid and the
// table's error is passed on.
Status<> MenuPlugin::hold(const NodePtr& node) {
  auto rid = table_->add(node);
  if (!rid) return error(rid.error());
  node->rid = *rid;
  return ok();
}

// Builds one node of `kind` from an options object, where null counts as an empty object. This
// node's own options are all checked before any nested item is made, and the node is held in the
// table only after its children are attached and its id is set.
Result<NodePtr> MenuPlugin::create(MenuKind kind, const J& options, const Invocation& inv) {
  if (!options.is_object() && !options.is_null()) return error("menu options must be an object");
  const J opts = options.is_object() ? options : J::object();
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  node->webview_label = inv.webview_label;
  // Every node made by one `new` call (nested items too) reports to the handler of that call.
  // A handler that is no 32-bit callback id is ignored, as before any node existed.
  if (auto h = args::optional<J>(inv, "handler"); h && *h) {
    const J& id = **h;
    // The sign test comes before the unsigned read: 5 and 4294967295 pass, -3 fails the sign test,
    // 4294967296 is above UINT32_MAX and 2.0 is a float, so none of the last three sets a handler.
    if ((id.is_number_unsigned() || (id.is_number_integer() && id.get<std::int64_t>() >= 0)) &&
        id.get<std::uint64_t>() <= UINT32_MAX) {
      node->handler = static_cast<std::uint32_t>(id.get<std::uint64_t>());
    }
  }
  // A missing or null option reads as an empty string, so the caller cannot tell it from "" (an
  // empty id later gets a generated one); any other non-string is an error naming the key.
  auto text_of = [&](const char* key) -> Result<std::string> {
    auto it = opts.find(key);
    if (it == opts.end() || it->is_null()) return std::string();
    if (!it->is_string()) return error(std::string("menu option `") + key + "` must be a string");
    return it->get<std::string>();
  };
  // A missing or null flag takes `fallback`, so items start enabled and unchecked unless told
  // otherwise.
  auto flag = [&](const char* key, bool fallback) -> Result<bool> {
    auto it = opts.find(key);
    if (it == opts.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) return error(std::string("menu option `") + key + "` must be a boolean");
    return it->get<bool>();
  };
  auto id = text_of("id");
  if (!id) return error(id.error());
  auto text = text_of("text");
  if (!text) return error(text.error());
  auto enabled = flag("enabled", true);
  if (!enabled) return error(enabled.error());
  auto checked = flag("checked", false);
  if (!checked) return error(checked.error());
  node->text = *text;
  node->enabled = *enabled;
  // `checked` is validated for every kind but kept only for check items, so {"checked": true} on a
  // plain item ends up false.
  node->checked = kind == MenuKind::kCheck && *checked;

  // The predefined item's name comes from `item` as a string, or as the single key of a one-entry
  // object whose value is ignored; any other shape leaves the name empty, and the error then shows
  // `?` in its place.
  if (kind == MenuKind::kPredefined) {
    auto item = opts.find("item");
    std::string name;
    if (item != opts.end() && item->is_string()) {
      name = item->get<std::string>();
    } else if (item != opts.end() && item->is_object() && item->size() == 1) {
      name = item->begin().key();
    }
    auto which = predefined_item_from_name(name);
    if (!which) {
      return error("predefined menu item `" + (name.empty() ? std::string("?") : name) +
                   "` is not supported");
    }
    node->predefined = *which;
    // Text given in the options wins; only an empty text is replaced by the item's default.
    if (node->text.empty()) node->text = std::string(predefined_default_text(*which));
  }
  // The accelerator is parsed only to reject bad text; the node keeps the string, and snapshot
  // parses it again for the toolkit. An empty string leaves no accelerator.
  if (kind == MenuKind::kMenuItem || kind == MenuKind::kCheck || kind == MenuKind::kIcon) {
    auto accel = text_of("accelerator");
    if (!accel) return error(accel.error());
    if (!accel->empty()) {
      if (auto a = parse_accelerator(*accel); !a) return error(a.error());
      node->accelerator = *accel;
    }
  }
  if (kind == MenuKind::kIcon) {
    // Only icon items read `icon`; a decoding or lookup error from image_from_json fails the whole
    // creation.
    if (auto it = opts.find("icon"); it != opts.end() && !it->is_null()) {
      auto icon = image_from_json(*it, *table_, decode_);
      if (!icon) return error(icon.error());
      node->icon = *icon;
    }
  }
  // Nested items are made (or looked up) before the node is shared.
  std::vector<NodePtr> children;
  // Each entry of `items` goes through item_from_json, which comes back here for options objects,
  // so nesting is built bottom-up; the first failing entry ends the call with its error.
  if (is_container(kind)) {
    if (auto it = opts.find("items"); it != opts.end() && !it->is_null()) {
      if (!it->is_array()) return error("menu option `items` must be a list");
      for (const auto& entry : *it) {
        auto child = item_from_json(entry, inv);
        if (!child) return error(child.error());
        children.push_back(*child);
      }
    }
  }
  {
    // The counter is shared by every node the plugin makes: with no id given the first node is
    // "1", the next "2", and so on; an explicit id is used unchanged.
    std::lock_guard lock(mutex_);
    if (auto held = insert_items(node, 0, children); !held) return error(held.error());
    node->id = id->empty() ? std::to_string(++next_id_) : *id;
  }
  // Called after the lock is released; only here does the node get its rid.
  if (auto held = hold(node); !held) return error(held.error());
  return node;
}

Result<NodePtr> MenuPlugin::item_from_json(const J& value, const Invocation& inv) {
  // An existing resource: [rid, kind].
  if (value.is_array()) {
    // The sign is checked before the unsigned read, so [-1, k] is refused here instead of wrapping
    // to a huge rid.
    if (value.size() != 2 || !value[0].is_number_integer() || value[0].get<std::int64_t>() < 0 ||
        !value[1].is_string()) {
      return error("a menu item reference is [rid, kind]");
    }
    const auto rid = value[0].get<std::uint64_t>();
    auto kind = menu_kind_from_name(value[1].get<std::string>());
    // A rid above UINT32_MAX is treated as missing rather than truncated; an unknown kind name, a
    // missing node and a kind that does not match all give the same bad-resource error.
    auto node = rid <= UINT32_MAX ? table_->get<MenuNode>(static_cast<ResourceId>(rid)) : nullptr;
    if (!kind || !node || node->kind != *kind) {
      return error(bad_resource_text(static_cast<ResourceId>(rid)));
    }
    // Only the top-level menu kind is refused; submenus may be referenced as items.
    if (node->kind == MenuKind::kMenu) return error("a menu cannot be an item of another menu");
    return node;
  }
  // Options of a new item; its kind follows from the options it carries.
  if (!value.is_object()) return error("a menu item is [rid, kind] or an options object");
  // The first matching key decides, in this order: {"text": "A", "checked": false, "icon": ...}
  // becomes a check item, and create then never reads its icon.
  MenuKind kind = MenuKind::kMenuItem;
  if (value.contains("items")) {
    kind = MenuKind::kSubmenu;
  } else if (value.contains("item")) {
    kind = MenuKind::kPredefined;
  } else if (value.contains("checked")) {
    kind = MenuKind::kCheck;
  } else if (value.contains("icon")) {
    kind = MenuKind::kIcon;
  }
  return create(kind, value, inv);
}

// Resource lookup for node commands: the optional `kind` must name a known kind (else an
// invalid-args error) and match the node (else the bad-resource error a missing rid gives); the
// kind mask is checked last.
Result<NodePtr> MenuPlugin::command_node(const Invocation& inv, KindMask kinds) const {
  auto rid = resource_id_argument(inv);
  if (!rid) return error(rid.error());
  auto kind_name = args::optional<std::string>(inv, "kind");
  if (!kind_name) return error(kind_name.error());
  auto node = table_->get<MenuNode>(*rid);
  if (!node) return error(bad_resource_text(*rid));
  if (*kind_name) {
    auto kind = menu_kind_from_name(**kind_name);
    if (!kind) {
      return error(invalid_args_text("kind", inv.command, "unknown variant `" + **kind_name + "`"));
    }
    if (*kind != node->kind) return error(bad_resource_text(*rid));
  }
  if (!accepts(kinds, node->kind)) return error(not_available(inv.command, node->kind));
  return node;
}

// Builds a menu of four submenus filled with predefined items; each item, including every
// separator and both close-window entries, is its own node with its own rid and id.
Result<NodePtr> MenuPlugin::create_default(const Invocation& inv) {
  using P = PredefinedItem;
  const std::vector<std::pair<const char*, std::vector<P>>> layout = {
      {"File", {P::kCloseWindow, P::kQuit}},
      {"Edit",
       {P::kUndo, P::kRedo, P::kSeparator, P::kCut, P::kCopy, P::kPaste, P::kSeparator,
        P::kSelectAll}},
      {"View", {P::kFullscreen}},
      {"Window", {P::kMinimize, P::kMaximize, P::kSeparator, P::kCloseWindow}},
  };
  std::vector<NodePtr> subs;
  for (const auto& [text, items] : layout) {
    std::vector<NodePtr> children;
    for (P p : items) {
      auto child =
          create(MenuKind::kPredefined, J{{"item", std::string(predefined_item_name(p))}}, inv);
      if (!child) return error(child.error());
      children.push_back(*child);
    }
    // Each submenu is made empty and filled afterwards, because it is already in the table and
    // shared once create returns, so the insertion needs the lock.
    auto sub = create(MenuKind::kSubmenu, J{{"text", text}}, inv);
    if (!sub) return error(sub.error());
    {
      std::lock_guard lock(mutex_);
      if (auto held = insert_items(*sub, 0, children); !held) return error(held.error());
    }
    subs.push_back(*sub);
  }
  auto menu = create(MenuKind::kMenu, J::object(), inv);
  if (!menu) return error(menu.error());
  std::lock_guard lock(mutex_);
  if (auto held = insert_items(*menu, 0, subs); !held) return error(held.error());
  return *menu;
}

// The root is copied with a null pointer, so only nested entries carry a node that the toolkit can
// hand back to activate.
MenuSnapshot MenuPlugin::snapshot(const MenuNode& node) const {
  // Takes the lock itself: callers must not hold it. The copy recurses no deeper than menus may
  // nest (their depth is bounded when items are added).
  std::function<MenuSnapshot(const std::shared_ptr<MenuNode>&, const MenuNode&)> copy =
      [&](const std::shared_ptr<MenuNode>& ptr, const MenuNode& n) {
        MenuSnapshot s;
        s.kind = n.kind;
        s.id = n.id;
        s.text = n.text;
        s.enabled = n.enabled;
        s.checked = n.checked;
        if (n.accelerator) {
          // An accelerator that no longer parses is left out of the copy without an error.
          if (auto a = parse_accelerator(*n.accelerator)) s.accelerator = *a;
        }
        s.icon = n.icon;
        s.predefined = n.predefined;
        s.node = ptr;
        for (const auto& c : n.items) s.items.push_back(copy(c, *c));
        return s;
      };
  std::lock_guard lock(mutex_);
  return copy(nullptr, node);
}

// The check state flips and the callback data is read under the lock; the script runs after it is
// released.
void MenuPlugin::activate(const NodePtr& node) {
  std::optional<std::uint32_t> handler;
  std::string webview, id;
  {
    std::lock_guard lock(mutex_);
    if (node->kind == MenuKind::kCheck) node->checked = !node->checked;
    handler = node->handler;
    webview = node->webview_label;
    id = node->id;
  }
  // With handler 7 and id "1" the page runs settings::kRunCallback applied to 7 and the script
  // literal of "1"; nodes without a handler, or a plugin without an evaluator, do nothing more.
  if (handler && evaluate_) {
    evaluate_(webview, std::string(settings::kRunCallback) + "(" + std::to_string(*handler) + ", " +
                           js_string_literal(id) + ")");
  }
}

// Null until set_as_app_menu has stored a menu.
std::shared_ptr<MenuNode> MenuPlugin::app_menu() const {
  std::lock_guard lock(mutex_);
  return app_menu_;
}

// A linear search over the label/menu pairs; set_as_window_menu keeps at most one entry per label.
std::shared_ptr<MenuNode> MenuPlugin::window_menu(const std::string& window_label) const {
  std::lock_guard lock(mutex_);
  for (const auto& [label, menu] : window_menus_) {
    if (label == window_label) return menu;
  }
  return nullptr;
}

// Node command rows list kRid and kKind first because command_node reads them before the row's
// method runs; the last entry of a row is the kind mask command_node checks.
struct MenuPlugin::Commands {
  using M = MenuPlugin;
  using K = MenuKind;
  // kItems covers everything but the top-level menu, and kWithState drops predefined items, so
  // their text can be read but not their enabled state.
  static constexpr KindMask kContainers = kinds_of(K::kMenu, K::kSubmenu);
  static constexpr KindMask kItems =
      kinds_of(K::kMenuItem, K::kPredefined, K::kSubmenu, K::kCheck, K::kIcon);
  static constexpr KindMask kWithState = kinds_of(K::kMenuItem, K::kSubmenu, K::kCheck, K::kIcon);
  static constexpr KindMask kWithAccelerator = kinds_of(K::kMenuItem, K::kCheck, K::kIcon);
  static constexpr auto kCaller = Thread::kCaller;

  using A = ArgType;
  static constexpr auto kOptional = Presence::kOptional;
  // The node a node command works on: the lookup reads these two first.
  static constexpr Arg kRid{"rid", A::kUnsigned};
  static constexpr Arg kKind{"kind", A::kString, kOptional};
  static constexpr ArgList kNode{kRid, kKind};
  // Nodes made by a call report to the page callback it names.
  static constexpr Arg kHandler{"handler", A::kAny, kOptional};
  static constexpr Arg kItemList{"items", A::kAny};
  static constexpr Arg kPosition{"position", A::kUnsigned};
  static constexpr Arg kWindow{"window", A::kString, kOptional};

  // "new" and "create_default" take no rid; every other row acts on an existing node.
  static constexpr auto kRows = std::to_array<Command<M, NodePtr>>({
      {"new", &M::new_menu, {{"kind", A::kString}, {"options", A::kAny, kOptional}, kHandler}},
      {"append", &M::append, {kRid, kKind, kItemList, kHandler}, kCaller, kContainers},
      {"prepend", &M::prepend, {kRid, kKind, kItemList, kHandler}, kCaller, kContainers},
      {"insert", &M::insert, {kRid, kKind, kItemList, kPosition, kHandler}, kCaller, kContainers},
      {"remove", &M::remove, {kRid, kKind, {"item", A::kAny}}, kCaller, kContainers},
      {"remove_at", &M::remove_at, {kRid, kKind, kPosition}, kCaller, kContainers},
      {"items", &M::items, kNode, kCaller, kContainers},
      {"get", &M::get, {kRid, kKind, {"id", A::kString}}, kCaller, kContainers},
      {"popup",
       &M::popup,
       {kRid, kKind, kWindow, {"at", A::kAny, kOptional}},
       kCaller,
       kContainers},
      {"create_default", &M::new_default, {kHandler}},
      {"set_as_app_menu", &M::set_as_app_menu, kNode, kCaller, kinds_of(K::kMenu)},
      {"set_as_window_menu",
       &M::set_as_window_menu,
       {kRid, kKind, kWindow},
       kCaller,
       kinds_of(K::kMenu)},
      {"text", &M::text, kNode, kCaller, kItems},
      {"set_text", &M::set_text, {kRid, kKind, {"text", A::kString}}, kCaller, kItems},
      {"is_enabled", &M::is_enabled, kNode, kCaller, kWithState},
      {"set_enabled", &M::set_enabled, {kRid, kKind, {"enabled", A::kBool}}, kCaller, kWithState},
      {"set_accelerator",
       &M::set_accelerator,
       {kRid, kKind, {"accelerator", A::kString, kOptional}},
       kCaller,
       kWithAccelerator},
      {"set_as_windows_menu_for_nsapp", &M::macos_only, kNode},
      {"set_as_help_menu_for_nsapp", &M::macos_only, kNode},
      {"is_checked", &M::is_checked, kNode, kCaller, kinds_of(K::kCheck)},
      {"set_checked",
       &M::set_checked,
       {kRid, kKind, {"checked", A::kBool}},
       kCaller,
       kinds_of(K::kCheck)},
      {"set_icon",
       &M::set_icon,
       {kRid, kKind, {"icon", A::kAny, kOptional}},
       kCaller,
       kinds_of(K::kIcon)},
  });
};

bool MenuPlugin::handle_command(Invocation& inv) {
  return run_command(*this, Commands::kRows, inv, {}, &MenuPlugin::command_node);
}

// Answers [rid, id]; options that are absent become an empty object, so every option takes its
// default.
Result<J> MenuPlugin::new_menu(const Invocation& inv) {
  auto kind_name = args::required<std::string>(inv, "kind");
  if (!kind_name) return error(kind_name.error());
  auto kind = menu_kind_from_name(*kind_name);
  if (!kind) {
    return error(invalid_args_text("kind", inv.command, "unknown variant `" + *kind_name + "`"));
  }
  auto options = args::optional<J>(inv, "options");
  if (!options) return error(options.error());
  auto node = create(*kind, options->value_or(J::object()), inv);
  if (!node) return error(node.error());
  return J::array({(*node)->rid, (*node)->id});
}

Result<J> MenuPlugin::new_default(const Invocation& inv) {
  auto menu = create_default(inv);
  if (!menu) return error(menu.error());
  return J::array({(*menu)->rid, (*menu)->id});
}

// Accepts both application-menu commands and answers null without touching the node.
Result<J> MenuPlugin::macos_only(const Invocation&, const NodePtr&) {
  return J(nullptr);  // macOS application menus; nothing to do here
}

// Answers the menu it replaced as [rid, id], or null when none was set; setting the same menu
// again answers that menu itself.
Result<J> MenuPlugin::set_as_app_menu(const Invocation&, const NodePtr& node) {
  NodePtr previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(app_menu_, node);
  }
  if (!previous) return J(nullptr);
  return J::array({previous->rid, previous->id});
}

// Without `window` the calling page's own window is used; a label seen for the first time gets a
// new slot and answers null.
Result<J> MenuPlugin::set_as_window_menu(const Invocation& inv, const NodePtr& node) {
  auto window = args::optional<std::string>(inv, "window");
  if (!window) return error(window.error());
  const std::string label = window->value_or(inv.window_label);
  NodePtr previous;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(window_menus_.begin(), window_menus_.end(),
                           [&](const auto& e) { return e.first == label; });
    if (it == window_menus_.end()) {
      window_menus_.emplace_back(label, node);
    } else {
      previous = std::exchange(it->second, node);
    }
  }
  if (!previous) return J(nullptr);
  return J::array({previous->rid, previous->id});
}

Result<J> MenuPlugin::append(const Invocation& inv, const NodePtr& node) {
  return add_items(inv, node, Placement::kEnd);
}

Result<J> MenuPlugin::prepend(const Invocation& inv, const NodePtr& node) {
  return add_items(inv, node, Placement::kStart);
}

Result<J> MenuPlugin::insert(const Invocation& inv, const NodePtr& node) {
  return add_items(inv, node, Placement::kAtPosition);
}

// Shared by append, prepend and insert: all new or referenced items are built before the lock is
// taken, then inserted together at one index.
Result<J> MenuPlugin::add_items(const Invocation& inv, const NodePtr& node, Placement placement) {
  const std::string& c = inv.command;
  auto items_arg = args::required<J>(inv, "items");
  if (!items_arg) return error(items_arg.error());
  // A lone reference is wrapped: [5, k] has a non-array first entry, so it becomes [[5, k]], while
  // [[5, k], {"text": "A"}] is kept as a list. An empty array inserts nothing.
  const J list = items_arg->is_array() && !items_arg->empty() && !items_arg->at(0).is_array() &&
                         !items_arg->at(0).is_object()
                     ? J::array({*items_arg})  // a single [rid, kind]
                     : *items_arg;
  if (!list.is_array()) return error(invalid_args_text("items", c, "expected a sequence"));
  std::vector<NodePtr> items;
  for (const auto& entry : list) {
    auto item = item_from_json(entry, inv);
    if (!item) return error(item.error());
    items.push_back(*item);
  }
  std::optional<std::uint64_t> position;
  if (placement == Placement::kAtPosition) {
    auto p = args::required<std::uint64_t>(inv, "position");
    if (!p) return error(p.error());
    position = *p;
  }
  std::lock_guard lock(mutex_);
  // The position is clamped to the current length: inserting at 10 into a menu of 3 items appends
  // at index 3.
  std::size_t at = placement == Placement::kStart ? 0 : node->items.size();
  if (position)
    at = static_cast<std::size_t>(std::min<std::uint64_t>(*position, node->items.size()));
  if (auto held = insert_items(node, at, items); !held) return error(held.error());
  return J(nullptr);
}

// Only the rid entry of the reference is read; its kind entry is never checked.
Result<J> MenuPlugin::remove(const Invocation& inv, const NodePtr& node) {
  auto item_arg = args::required<J>(inv, "item");
  if (!item_arg) return error(item_arg.error());
  const J& ref = *item_arg;
  if (!ref.is_array() || ref.size() != 2 || !ref[0].is_number_integer() ||
      ref[0].get<std::int64_t>() < 0) {
    return error(invalid_args_text("item", inv.command, "expected [rid, kind]"));
  }
  auto item = table_->get<MenuNode>(static_cast<ResourceId>(ref[0].get<std::uint64_t>()));
  if (!item) return error(bad_resource_text(static_cast<ResourceId>(ref[0].get<std::uint64_t>())));
  std::lock_guard lock(mutex_);
  take_out(*node, item);
  return J(nullptr);
}

// An index past the end answers null rather than an error; otherwise the removed node's triple is
// returned.
Result<J> MenuPlugin::remove_at(const Invocation& inv, const NodePtr& node) {
  auto p = args::required<std::uint64_t>(inv, "position");
  if (!p) return error(p.error());
  std::lock_guard lock(mutex_);
  NodePtr removed =
      *p < node->items.size() ? take_out_at(*node, static_cast<std::size_t>(*p)) : nullptr;
  return removed ? describe(*removed) : J(nullptr);
}

Result<J> MenuPlugin::items(const Invocation&, const NodePtr& node) {
  std::lock_guard lock(mutex_);
  J out = J::array();
  for (const auto& item : node->items) out.push_back(describe(*item));
  return out;
}

// Answers the triple of the node find_ptr_by_id returns for the id, or null when it returns
// nothing.
Result<J> MenuPlugin::get(const Invocation& inv, const NodePtr& node) {
  auto id = args::required<std::string>(inv, "id");
  if (!id) return error(id.error());
  std::lock_guard lock(mutex_);
  auto found = find_ptr_by_id(*node, *id);
  return found ? describe(*found) : J(nullptr);
}

Result<J> MenuPlugin::text(const Invocation&, const NodePtr& node) {
  std::lock_guard lock(mutex_);
  return J(node->text);
}

Result<J> MenuPlugin::set_text(const Invocation& inv, const NodePtr& node) {
  auto text = args::required<std::string>(inv, "text");
  if (!text) return error(text.error());
  std::lock_guard lock(mutex_);
  node->text = *text;
  return J(nullptr);
}

Result<J> MenuPlugin::is_enabled(const Invocation&, const NodePtr& node) {
  std::lock_guard lock(mutex_);
  return J(node->enabled);
}

Result<J> MenuPlugin::set_enabled(const Invocation& inv, const NodePtr& node) {
  auto enabled = args::required<bool>(inv, "enabled");
  if (!enabled) return error(enabled.error());
  std::lock_guard lock(mutex_);
  node->enabled = *enabled;
  return J(nullptr);
}

Result<J> MenuPlugin::is_checked(const Invocation&, const NodePtr& node) {
  std::lock_guard lock(mutex_);
  return J(node->checked);
}

Result<J> MenuPlugin::set_checked(const Invocation& inv, const NodePtr& node) {
  auto checked = args::required<bool>(inv, "checked");
  if (!checked) return error(checked.error());
  std::lock_guard lock(mutex_);
  node->checked = *checked;
  return J(nullptr);
}

// An absent accelerator clears it; a given one is validated first and stored as the original
// string.
Result<J> MenuPlugin::set_accelerator(const Invocation& inv, const NodePtr& node) {
  auto accel = args::optional<std::string>(inv, "accelerator");
  if (!accel) return error(accel.error());
  if (*accel) {
    if (auto a = parse_accelerator(**accel); !a) return error(a.error());
  }
  std::lock_guard lock(mutex_);
  node->accelerator = *accel;
  return J(nullptr);
}

// An absent icon clears it; a given one is decoded before the lock is taken, so the lock is not
// held while decoding.
Result<J> MenuPlugin::set_icon(const Invocation& inv, const NodePtr& node) {
  auto icon_arg = args::optional<J>(inv, "icon");
  if (!icon_arg) return error(icon_arg.error());
  ImagePtr icon;
  if (*icon_arg) {
    auto image = image_from_json(**icon_arg, *table_, decode_);
    if (!image) return error(image.error());
    icon = *image;
  }
  std::lock_guard lock(mutex_);
  node->icon = std::move(icon);
  return J(nullptr);
}

// Answers through answer and respond instead of a return value, since the reply may come only
// after the toolkit has shown the menu.
void MenuPlugin::popup(Invocation& inv, const NodePtr& node) {
  auto window = args::optional<std::string>(inv, "window");
  if (!window) return answer(inv, error(window.error()));
  std::optional<PopupPosition> at;
  if (auto a = args::optional<J>(inv, "at"); a && *a) {
    const J& v = **a;
    // Both units are tried and the later match wins, so {"Physical": {"x": 10, "y": 20}} gives
    // physical (10, 20), and an object carrying both keys uses Logical.
    for (const char* unit : {"Physical", "Logical"}) {
      if (v.is_object() && v.contains(unit) && v[unit].is_object() &&
          v[unit].value("x", J()).is_number() && v[unit].value("y", J()).is_number()) {
        at = PopupPosition{v[unit]["x"].get<double>(), v[unit]["y"].get<double>(),
                           std::string_view(unit) == "Physical"};
      }
    }
    // A given `at` that matches neither shape is an error; an absent or null `at` leaves the
    // position to the toolkit.
    if (!at) {
      return answer(inv,
                    error(invalid_args_text("at", inv.command,
                                            "expected {Physical: {x, y}} or {Logical: {x, y}}")));
    }
  }
  if (!popup_) return answer(inv, error("menus cannot be shown here"));
  // Shown by the toolkit, which answers once the menu is up (or could not be).
  popup_(
      snapshot(*node), window->value_or(inv.window_label), at,
      [this](const NodePtr& chosen) { activate(chosen); },
      [respond = inv.respond](Status<> shown) {
        respond(response_of(shown ? Result<J>(J(nullptr)) : Result<J>(error(shown.error()))));
      });
}

}  // namespace lumeto::bridge
