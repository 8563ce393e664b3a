/*
 * Wires the event plugin to a shell::App: the app's event sink forwards shell-side events, with
 * the app pointer, to emit, a non-empty label becoming an AnyLabel target, and its listener query
 * asks the registry.
 */
#include "bridge/plugins/event_plugin.hpp"

#include "shell/app.hpp"

namespace lumeto::bridge {

void EventPlugin::initialize(shell::App& app) {
  shell::App* owner = &app;
  app.set_event_sink([this, owner](std::string_view event, const nlohmann::json& payload,
                                   std::string_view target_label) {
    std::optional<EventTarget> target;
    if (!target_label.empty()) {
      target = EventTarget{EventTarget::Kind::kAnyLabel, std::string(target_label)};
    }
    emit(owner, std::string(event), payload, target);
  });
  app.set_listener_query([this](std::string_view event, std::string_view label) {
    return registry_.listens(event, label);
  });
}

}  // namespace lumeto::bridge
