// The built-in command plugins, bound to the application they act on.
#pragma once

#include <memory>
#include <vector>

#include "bridge/plugin.hpp"

namespace lumeto::shell {

class App;

// "path", "event", "window", "webview", "app", "resources", "image", "menu", in that order.
// The resource table is shared by "resources", "image" and "menu".
std::vector<std::unique_ptr<bridge::Plugin>> builtin_plugins(App& app);

}  // namespace lumeto::shell
