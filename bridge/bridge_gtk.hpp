// The bridge on the engine's side: the "ipc" scheme, the "ipc" script-message handler, and the
// page scripts of every web view.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/permission_authority.hpp"
#include "bridge/plugin_registry.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

// What the transports need of the application. It outlives every web view.
struct BridgeHost {
  std::string invoke_key;
  const PermissionAuthority* authority = nullptr;
  const PluginRegistry* plugins = nullptr;
  ChannelQueue* channel_queue = nullptr;
  // The documents that have had their line about a wrong invoke key.
  std::shared_ptr<WrongKeyWarnings> wrong_keys = std::make_shared<WrongKeyWarnings>();
  // The label of a live web view, or none once it is gone.
  std::function<std::optional<std::string>(WebKitWebView*)> label_of;
  // The live web view of a label, or null.
  std::function<WebKitWebView*(const std::string&)> view_of;
  // The document a live web view shows now.
  std::function<DocumentNumber(WebKitWebView*)> document_of;
};

// Registers the bridge scheme on `context` as secure, with its handler. Once per context.
Status<> register_bridge_scheme(const BridgeHost& host, WebKitWebContext* context);

// Adds the page scripts (bridge, `ipc` global, plugins' scripts in registration order; top-level
// frame only) to a new web view's content manager and registers the "ipc" message handler, whose
// messages the owner of the view hands to handle_script_message.
void attach_bridge(const BridgeHost& host, WebKitUserContentManager* manager,
                   const std::string& label);

// A message the page in `view` (labelled `label`) posted to the "ipc" handler.
void handle_script_message(const BridgeHost& host, WebKitWebView* view, const std::string& label,
                           WebKitJavascriptResult* result);

// A message on a channel several views share (a page's new window runs on its opener's): the
// engine does not say which posted it, so it is refused unread, and when it carries the key its
// error callback runs in every view of `sharing`, so that the sender's promise settles (the ids
// are random: in the other views it matches nothing).
void refuse_shared_message(const BridgeHost& host, const std::vector<WebKitWebView*>& sharing,
                           WebKitJavascriptResult* result);

// The web view `label` committed a new document: channel data kept for its earlier documents goes.
// (Answers on their way to them are dropped as they arrive.)
void document_committed(const BridgeHost& host, const std::string& label);

// Runs a host script in the page of `view`, fire and forget.
void evaluate_script(WebKitWebView* view, std::string_view script);

}  // namespace lumeto::bridge
