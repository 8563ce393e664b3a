// The built-in command plugins of the shell, registered at start-up.
#pragma once

#include <memory>
#include <vector>

#include "bridge/plugins/app_plugin.hpp"
#include "bridge/plugins/path_plugin.hpp"
#include "shell/plugin.hpp"

namespace lumeto::bridge {

struct BuiltinPluginOptions {
  AppInfo app;  // name, version, identifier, shell version, package kind
  // Base-directory codes of `path|resolve_directory`; without one that command fails.
  PathPlugin::DirectoryLookup directory_lookup;
  PathPlugin::WorkingDirectory working_directory;  // empty: the process's own
};

// "path", "event", "window", "webview", "app", "resources", "image", "menu", in that order.
// The resource table is shared by "resources", "image" and "menu".
std::vector<std::unique_ptr<shell::Plugin>> make_builtin_command_plugins(
    BuiltinPluginOptions options);

}  // namespace lumeto::bridge
