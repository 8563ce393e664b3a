/*
 * Keeps page event listeners and delivers events to them. EventTarget converts to and from JSON
 * through one name table, and event_target_matches decides who receives an event. ListenerRegistry
 * holds listeners by event name under one lock and remembers each web view's newest document,
 * dropping the listeners of older documents. The plugin's commands register, remove and emit
 * through the registry, and evaluate_ mirrors each change into the page as a script. initialize
 * gives the host an event sink for shell-side events and a query that asks whether a label
 * listens.
 */
#include "bridge/plugins/event_plugin.hpp"

#include <algorithm>
#include <array>

#include "bridge/arguments.hpp"
#include "bridge/page_scripts.hpp"

namespace lumeto::bridge {
namespace {

using J = nlohmann::json;
using Kind = EventTarget::Kind;

struct KindName {
  Kind kind;
  std::string_view name;
};
// from_json and to_json both look kinds up in this table, so each Kind needs a row. Names compare
// exactly: "window" does not match "Window".
constexpr std::array<KindName, 6> kKindNames{{
    {Kind::kAny, "Any"},
    {Kind::kAnyLabel, "AnyLabel"},
    {Kind::kApp, "App"},
    {Kind::kWindow, "Window"},
    {Kind::kWebview, "Webview"},
    {Kind::kWebviewWindow, "WebviewWindow"},
}};

}  // namespace

Result<EventTarget> EventTarget::from_json(const J& value) {
  if (!value.is_object()) return error("invalid type: expected an event target object");
  auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return error("missing field `kind`");
  const std::string name = kind->get<std::string>();
  auto row = std::find_if(kKindNames.begin(), kKindNames.end(),
                          [&](const KindName& k) { return k.name == name; });
  if (row == kKindNames.end()) {
    return error("unknown variant `" + name +
                 "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
                 "`WebviewWindow`");
  }
  EventTarget target{row->kind, {}};
  // Only labelled kinds read "label"; a label sent with Any or App is ignored. For example,
  // {"kind":"Window","label":"main"} gives kWindow with label main.
  if (target.has_label()) {
    auto label = value.find("label");
    if (label == value.end() || !label->is_string()) return error("missing field `label`");
    target.label = label->get<std::string>();
  }
  return target;
}

J EventTarget::to_json() const {
  auto row = std::find_if(kKindNames.begin(), kKindNames.end(),
                          [&](const KindName& k) { return k.kind == kind; });
  J out{{"kind", std::string(row->name)}};
  if (has_label()) out["label"] = label;
  return out;
}

bool event_target_matches(const EventTarget& listener, const EventTarget& emitted) {
  // Traced: an emit to AnyLabel "main" reaches Window, Webview, WebviewWindow and AnyLabel
  // listeners labelled main. An emit to Any reaches only Any listeners, since no later case is
  // true for it. Window "a" and Webview "a" do not match each other.
  if (listener.kind == Kind::kAny) return true;
  if (emitted.kind == Kind::kAnyLabel)
    return listener.has_label() && listener.label == emitted.label;
  if (listener.kind == Kind::kAnyLabel)
    return emitted.has_label() && emitted.label == listener.label;
  return listener == emitted;
}

bool is_valid_event_name(std::string_view name) {
  // For example, "app:ready/1" passes, while "a.b" and "" fail.
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

// Called with the lock held: `document` of the view is the newest seen. False when a newer one
// is known already.
bool ListenerRegistry::move_to(const std::string& webview_label, DocumentNumber document) {
  // operator[] starts an unseen view at a value-initialized DocumentNumber. An equal document
  // changes nothing. A newer document removes that view's older listeners from every event and
  // erases any list left empty, so listeners_ keeps no empty lists.
  DocumentNumber& newest = newest_document_[webview_label];
  if (document < newest) return false;  // its document is gone
  if (document > newest) {
    newest = document;
    for (auto it = listeners_.begin(); it != listeners_.end();) {
      std::erase_if(it->second, [&](const EventListener& l) {
        return l.webview_label == webview_label && l.document < document;
      });
      it = it->second.empty() ? listeners_.erase(it) : std::next(it);
    }
  }
  return true;
}

void ListenerRegistry::new_document(const std::string& webview_label, DocumentNumber document) {
  std::lock_guard lock(mutex_);
  move_to(webview_label, document);
}

std::uint64_t ListenerRegistry::add(const std::string& event, std::string webview_label,
                                    EventTarget target, std::uint32_t handler_id,
                                    DocumentNumber document) {
  std::lock_guard lock(mutex_);
  // The id is taken before the document check. A request from a stale document therefore still
  // gets a fresh, unique id, though nothing is stored under it.
  const std::uint64_t id = ++next_id_;
  if (!move_to(webview_label, document)) return id;
  listeners_[event].push_back(
      {std::move(webview_label), std::move(target), handler_id, id, document});
  return id;
}

bool ListenerRegistry::remove(const std::string& event, std::uint64_t event_id) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return false;
  auto& list = it->second;
  const auto before = list.size();
  std::erase_if(list, [&](const EventListener& l) { return l.event_id == event_id; });
  // Returns false when the event is unknown or no listener carries the id. A list left empty is
  // erased, so listeners_ holds no empty lists.
  const bool removed = list.size() != before;
  if (list.empty()) listeners_.erase(it);
  return removed;
}

std::map<std::string, std::vector<std::uint64_t>> ListenerRegistry::matching(
    const std::string& event, const std::optional<EventTarget>& target) const {
  std::map<std::string, std::vector<std::uint64_t>> out;
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return out;
  // The result is copied out under the lock and grouped by the web view that registered each
  // listener. Within a group, ids keep their registration order. With no target, every listener of
  // the event counts.
  for (const auto& l : it->second) {
    if (!target || event_target_matches(l.target, *target)) {
      out[l.webview_label].push_back(l.event_id);
    }
  }
  return out;
}

bool ListenerRegistry::listens(std::string_view event, std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return false;
  // A labelled target is matched by its own label, any other by the registering view's label. A
  // page in "a" listening with target Window "b" makes listens(event, "b") true and listens(event,
  // "a") false.
  return std::any_of(it->second.begin(), it->second.end(), [&](const EventListener& l) {
    return l.target.has_label() ? l.target.label == label : l.webview_label == label;
  });
}

std::string EventPlugin::page_script() const {
  return event_plugin_script();
}

void EventPlugin::on_page_load(const PageLoad& load) {
  // A new document starts with an empty page-side registry; its old listeners are gone. Not
  // before it commits: a load that fails first leaves the page on screen, and its listeners.
  if (load.stage == PageLoad::Stage::kCommitted) {
    registry_.new_document(std::string(load.webview_label), load.document);
  }
}

void EventPlugin::emit(const std::string& event, const J& payload,
                       const std::optional<EventTarget>& target) {
  const J record{{"event", event}, {"payload", payload}};
  // matching returns a copy, so evaluate_ runs without the registry lock. Each web view gets one
  // script carrying all of its ids.
  for (const auto& [webview, ids] : registry_.matching(event, target)) {
    if (evaluate_) evaluate_(webview, event_dispatch_script(record, ids));
  }
}

namespace {

// The checked event name every event command starts with.
Result<std::string> event_argument(const Invocation& inv) {
  auto event = args::required<std::string>(inv, "event");
  if (!event) return error(event.error());
  if (!is_valid_event_name(*event)) {
    return error(invalid_args_text("event", inv.command, kInvalidEventNameText));
  }
  return event;
}

Result<EventTarget> target_argument(const Invocation& inv) {
  auto value = args::required<J>(inv, "target");
  if (!value) return error(value.error());
  auto target = EventTarget::from_json(*value);
  if (!target) return error(invalid_args_text("target", inv.command, target.error()));
  return target;
}

}  // namespace

struct EventPlugin::Commands {
  using P = EventPlugin;
  using A = ArgType;
  static constexpr auto kOptional = Presence::kOptional;
  static constexpr auto kRows = std::to_array<Command<P>>({
      {"listen",
       &P::listen,
       {{"event", A::kString}, {"target", A::kAny}, {"handler", A::kUnsigned}}},
      {"unlisten", &P::unlisten, {{"event", A::kString}, {"eventId", A::kUnsigned}}},
      {"emit", &P::emit_to_all, {{"event", A::kString}, {"payload", A::kAny, kOptional}}},
      {"emit_to",
       &P::emit_to,
       {{"event", A::kString}, {"target", A::kAny}, {"payload", A::kAny, kOptional}}},
  });
};

bool EventPlugin::handle_command(Invocation& inv) {
  return run_command(*this, Commands::kRows, inv);
}

void EventPlugin::listen(Invocation& inv) {
  answer(inv, [&]() -> Result<J> {
    auto event = event_argument(inv);
    if (!event) return error(event.error());
    auto target = target_argument(inv);
    if (!target) return error(target.error());
    auto handler = args::required<std::uint64_t>(inv, "handler");
    if (!handler) return error(handler.error());
    // Values above UINT32_MAX, such as 4294967296, are refused so that the cast below keeps the id
    // whole.
    if (*handler > UINT32_MAX) {
      return error(invalid_args_text("handler", inv.command, "expected a 32-bit callback id"));
    }
    const auto handler_id = static_cast<std::uint32_t>(*handler);
    // Registers before the page script runs, so the id returned is the one the page's mirror is
    // told about.
    const std::uint64_t id =
        registry_.add(*event, inv.webview_label, *target, handler_id, inv.document);
    if (evaluate_) {
      evaluate_(inv.webview_label, event_listen_script(*event, id, target->to_json(), handler_id));
    }
    return J(id);
  }());
}

void EventPlugin::unlisten(Invocation& inv) {
  answer(inv, [&]() -> Result<J> {
    auto event = event_argument(inv);
    if (!event) return error(event.error());
    auto id = args::required<std::uint64_t>(inv, "eventId");
    if (!id) return error(id.error());
    // The result of remove is not used: the page is told to drop the id whether or not the
    // registry had it.
    registry_.remove(*event, *id);
    if (evaluate_) evaluate_(inv.webview_label, event_unlisten_script(*event, *id));
    return J(nullptr);
  }());
}

void EventPlugin::emit_to_all(Invocation& inv) {
  answer(inv, emit_from_page(inv, false));
}

void EventPlugin::emit_to(Invocation& inv) {
  answer(inv, emit_from_page(inv, true));
}

Result<J> EventPlugin::emit_from_page(const Invocation& inv, bool targeted) {
  auto event = event_argument(inv);
  if (!event) return error(event.error());
  std::optional<EventTarget> target;
  if (targeted) {
    auto t = target_argument(inv);
    if (!t) return error(t.error());
    target = *t;
  }
  auto payload = args::optional<J>(inv, "payload");
  if (!payload) return error(payload.error());
  // An absent or null payload is delivered as null.
  emit(*event, payload->value_or(J(nullptr)), target);
  return J(nullptr);
}

void EventPlugin::initialize(PluginHost& host) {
  host.set_event_sink(
      [this](std::string_view event, const nlohmann::json& payload, std::string_view target_label) {
        std::optional<EventTarget> target;
        // An empty label means every listener receives the event. A label becomes an AnyLabel
        // target, which reaches Any listeners and labelled listeners with that label.
        if (!target_label.empty()) {
          target = EventTarget{EventTarget::Kind::kAnyLabel, std::string(target_label)};
        }
        emit(std::string(event), payload, target);
      });
  host.set_listener_query([this](std::string_view event, std::string_view label) {
    return registry_.listens(event, label);
  });
}

}  // namespace lumeto::bridge
