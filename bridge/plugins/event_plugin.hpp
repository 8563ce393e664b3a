// The "event" plugin: page listeners, and delivery of events from pages and from the shell.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/command_table.hpp"
#include "bridge/plugin.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

// Who an event is meant for (as `emit_to` names it) or whose events a listener wants.
struct EventTarget {
  enum class Kind { kAny, kAnyLabel, kApp, kWindow, kWebview, kWebviewWindow };
  Kind kind = Kind::kAny;
  std::string label;  // kAnyLabel, kWindow, kWebview, kWebviewWindow

  static Result<EventTarget> from_json(const nlohmann::json& value);
  nlohmann::json to_json() const;
  bool has_label() const { return kind != Kind::kAny && kind != Kind::kApp; }
  bool operator==(const EventTarget&) const = default;
};

// Whether a listener registered for `listener` receives an event sent to `emitted`: a listener
// for any target gets everything; "any label" matches every labelled kind with that label; other
// targets must be equal.
bool event_target_matches(const EventTarget& listener, const EventTarget& emitted);

// Event names are made of ASCII letters and digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);
inline constexpr std::string_view kInvalidEventNameText =
    "only alphanumeric, '-', '/', ':', '_' permitted for event names";

struct EventListener {
  std::string webview_label;  // the web view whose page registered it
  EventTarget target;
  std::uint32_t handler_id = 0;  // page callback
  std::uint64_t event_id = 0;    // counts up and never wraps
  DocumentNumber document{};     // the document that registered it
};

// Listeners by event name, behind one lock.
class ListenerRegistry {
 public:
  // A listener of the document `document` of the web view. The first listener of a newer
  // document drops the older documents' listeners; one from an older document is not kept.
  std::uint64_t add(const std::string& event, std::string webview_label, EventTarget target,
                    std::uint32_t handler_id, DocumentNumber document = {});
  // True when the listener existed.
  bool remove(const std::string& event, std::uint64_t event_id);
  // The web view shows `document` now: the listeners of its earlier documents go, and late
  // requests of those documents are not kept.
  void new_document(const std::string& webview_label, DocumentNumber document);

  // Listener ids of `event` that receive an event sent to `target` (every listener when none),
  // grouped by web view label.
  std::map<std::string, std::vector<std::uint64_t>> matching(
      const std::string& event, const std::optional<EventTarget>& target) const;

  // True when the page in `label` listens to `event`, or a listener names `label` as its target.
  bool listens(std::string_view event, std::string_view label) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 0;
  std::map<std::string, std::vector<EventListener>, std::less<>> listeners_;
  std::map<std::string, DocumentNumber, std::less<>> newest_document_;  // by web view

  bool move_to(const std::string& webview_label, DocumentNumber document);
};

class EventPlugin final : public Plugin {
 public:
  explicit EventPlugin(ScriptEvaluator evaluate) : evaluate_(std::move(evaluate)) {}
  std::string_view name() const override { return "event"; }
  // Installs the event sink and the listener query on the application.
  void initialize(PluginHost& host) override;
  std::string page_script() const override;
  void on_page_load(const PageLoad& load) override;
  bool handle_command(Invocation& inv) override;

  // Delivers `event` with `payload` to the matching listeners; every listener when `target` is
  // none.
  void emit(const std::string& event, const nlohmann::json& payload,
            const std::optional<EventTarget>& target);

  const ListenerRegistry& listeners() const { return registry_; }

 private:
  void listen(Invocation& inv);
  void unlisten(Invocation& inv);
  void emit_to_all(Invocation& inv);
  void emit_to(Invocation& inv);
  Result<nlohmann::json> emit_from_page(const Invocation& inv, bool targeted);

  struct Commands;  // the command table, in the .cpp

  ScriptEvaluator evaluate_;
  ListenerRegistry registry_;
};

}  // namespace lumeto::bridge
