/*
 * Builds the shell's built-in plugins in registration order, without adding them to a registry or
 * initialising them. The caller owns the returned vector and decides when each plugin is
 * registered.
 */
#include "shell/builtin_plugins.hpp"

#include "bridge/plugins/app_plugin.hpp"
#include "bridge/plugins/event_plugin.hpp"
#include "bridge/plugins/image_plugin.hpp"
#include "bridge/plugins/menu_plugin.hpp"
#include "bridge/plugins/path_plugin.hpp"
#include "bridge/plugins/resources.hpp"
#include "bridge/plugins/window_plugin.hpp"
#include "platform/worker_pool.hpp"
#include "settings/package_kind.hpp"
#include "settings/user_dirs.hpp"
#include "shell/app.hpp"
#include "shell/image_decode_gtk.hpp"
#include "shell/menu_popup_gtk.hpp"
#include "shell/plugin_backends_gtk.hpp"

namespace lumeto::shell {

using namespace bridge;

namespace {

// Package name and version, settings identifier and shell version are copied into the info.
// `bundle_type` is set only when `package_kind` yields a value.
AppInfo app_info(const AppContext& context) {
  AppInfo info;
  info.name = context.package.name;
  info.version = context.package.version.to_string();
  info.identifier = std::string(context.settings->identifier);
  info.shell_version = std::string(context.settings->version);
  if (auto kind = settings::package_kind()) info.bundle_type = std::string(*kind);
  return info;
}

}  // namespace

std::vector<std::unique_ptr<Plugin>> builtin_plugins(App& app) {
  // One table is shared by the resources, image and menu plugins, so resources stored through one
  // are visible to the others.
  auto resources = std::make_shared<ResourceTable>();
  auto directory_lookup = [](std::uint64_t code) {
    // The process environment is re-read on each lookup.
    return settings::base_directory(code, settings::Environment::process());
  };
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(std::make_unique<PathPlugin>(directory_lookup, PathPlugin::WorkingDirectory{}));
  out.push_back(std::make_unique<EventPlugin>(make_script_evaluator(app)));
  out.push_back(std::make_unique<WindowPlugin>(make_gtk_window_backend(app), run_on_main));
  out.push_back(std::make_unique<WebviewPlugin>(make_gtk_webview_backend(app), run_on_main));
  out.push_back(std::make_unique<AppPlugin>(app_info(app.context())));
  out.push_back(std::make_unique<ResourcesPlugin>(resources));
  out.push_back(std::make_unique<ImagePlugin>(resources, decode_image));
  // The menu plugin gets its own evaluator, separate from the event plugin's, plus the shared
  // image decoder.
  out.push_back(std::make_unique<MenuPlugin>(resources, decode_image, make_menu_popup(app),
                                             make_script_evaluator(app)));
  return out;
}

}  // namespace lumeto::shell
