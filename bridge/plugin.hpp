// A named plugin: a command namespace, optional page script and page hooks.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/arguments.hpp"
#include "bridge/document.hpp"
#include "bridge/permissions.hpp"
#include "bridge/types.hpp"

namespace lumeto::url {
class Url;
}

namespace lumeto::bridge {

class PermissionAuthority;

// Evaluates a script in the page of a web view, handing it to the main thread itself; nothing
// when the view is gone.
using ScriptEvaluator = std::function<void(const std::string& webview_label, std::string script)>;

// What the application offers its plugins while it is built: the hooks through which host events
// reach page listeners. The shell's application implements it.
class PluginHost {
 public:
  // Delivers a host event to the page listeners of `target_label` (every web view when empty).
  using EventSink = std::function<void(std::string_view event, const nlohmann::json& payload,
                                       std::string_view target_label)>;
  // True when a page script listens to `event` in the web view `label`.
  using ListenerQuery = std::function<bool(std::string_view event, std::string_view label)>;

  virtual void set_event_sink(EventSink sink) = 0;
  virtual void set_listener_query(ListenerQuery query) = 0;

 protected:
  ~PluginHost() = default;
};

// One routed command call. The responder must be called exactly once, now or later, on any thread
// (the bridge hands the answer back to the main thread itself).
struct Invocation {
  std::string command;  // the part after "plugin:<name>|"
  bridge::BridgeRequest request;
  std::string window_label;
  std::string webview_label;
  DocumentNumber document{};  // the web view's document that asked
  // The grants that let this call through, in table order (empty for calls the check does not
  // guard), and the authority that holds their scopes. Scoped plugins build their scope from
  // these; the authority outlives every call.
  std::vector<bridge::GrantedCommand> grants;
  const bridge::PermissionAuthority* authority = nullptr;
  // The arguments the command's table row declares; the argument readers accept no others.
  // Null for calls not routed through a table.
  const ArgList* arguments = nullptr;
  std::function<void(bridge::BridgeResponse)> respond;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;

  // Called once, in registration order, while the application is built.
  virtual void initialize(PluginHost&) {}

  // Script added at document start in top-level frames, after the bridge scripts.
  // Empty: none. The caller wraps it in an immediately run function.
  virtual std::string page_script() const { return {}; }

  // Veto for a navigation the program's filter allowed. true = no objection.
  virtual bool on_navigation(const url::Url&) { return true; }

  // A main-frame load of a web view reached `stage`. From kCommitted on, the view shows a new
  // document, `document`; before, the one it showed still stands.
  struct PageLoad {
    enum class Stage { kStarted, kCommitted, kFinished } stage;
    std::string_view webview_label;
    std::string_view url;
    DocumentNumber document;
  };
  virtual void on_page_load(const PageLoad&) {}

  // Handles a command of this plugin. Returns false when the plugin has no command of that name
  // (the caller answers "Command <name> not found"); otherwise the invocation's responder is
  // called exactly once.
  virtual bool handle_command(Invocation&) { return false; }
};

}  // namespace lumeto::bridge
