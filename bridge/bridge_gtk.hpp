// The bridge on the engine's side: the "ipc" scheme, the "ipc" script-message handler, and the
// page scripts of every web view.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/result.hpp"
#include "shell/app.hpp"

namespace lumeto::bridge {

// Registers the bridge scheme on `context` as secure, with its handler. Once per context.
Status<> register_bridge_scheme(shell::App& app, WebKitWebContext* context);

// Adds the page scripts (bridge, `ipc` global, plugins' scripts in registration order; top-level
// frame only) and the "ipc" message handler to a new web view's content manager.
void attach_bridge(shell::App& app, WebKitUserContentManager* manager, const std::string& label);

}  // namespace lumeto::bridge
