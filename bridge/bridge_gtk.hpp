// The bridge on the engine's side: the "ipc" scheme, the "ipc" script-message handler, and the
// page scripts of every web view.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
  // The document generation of every web view, bumped as each commits a new load.
  std::shared_ptr<DocumentTracker> documents = std::make_shared<DocumentTracker>();
  // The label of a live web view, or none once it is gone.
  std::function<std::optional<std::string>(WebKitWebView*)> label_of;
  // The live web view of a label, or null.
  std::function<WebKitWebView*(const std::string&)> view_of;
};

// Registers the bridge scheme on `context` as secure, with its handler. Once per context.
Status<> register_bridge_scheme(const BridgeHost& host, WebKitWebContext* context);

// Adds the page scripts (bridge, `ipc` global, plugins' scripts in registration order; top-level
// frame only) and the "ipc" message handler to a new web view's content manager.
void attach_bridge(const BridgeHost& host, WebKitUserContentManager* manager,
                   const std::string& label);

// Runs a host script in the page of `view`, fire and forget.
void evaluate_script(WebKitWebView* view, std::string_view script);

}  // namespace lumeto::bridge
