// The plugins every application carries, bound to the application they act on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/plugin.hpp"
#include "platform/result.hpp"

namespace lumeto::shell {

class App;

// Fills the application's registry, the one place its order is decided: the program's own
// plugins first (the opener), then "path", "event", "window", "webview", "app", "resources",
// "image", "menu", then `register_state` (the process-wide state), then the data channel
// "__channel__". The shell's plugins are initialised as they are registered; the program's own
// after the channel. The resource table is shared by "resources", "image" and "menu".
Status<> register_plugins(App& app, std::vector<std::unique_ptr<bridge::Plugin>> program_plugins,
                          const std::function<void()>& register_state);

}  // namespace lumeto::shell
