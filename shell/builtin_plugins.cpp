/*
 * Registers every plugin into the application's registry in one fixed order and initialises them.
 * The program's own plugins are added first but initialised last, after the shell's built-in
 * plugins, the caller's `register_state` step and the channel plugin. Each built-in is initialised
 * right after it is added, so its `initialize` already sees the plugins registered before it. The
 * first add that fails stops the whole run and its status is returned. Nothing already added is
 * taken back out. One `ResourceTable` is shared by the resources, image and menu plugins.
 */
#include "shell/builtin_plugins.hpp"

#include "bridge/channel.hpp"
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

// Name and version come from the package and the identifier and shell version from the settings.
// `bundle_type` keeps its default when `package_kind` gives nothing.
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

Status<> register_plugins(App& app, std::vector<std::unique_ptr<Plugin>> program_plugins,
                          const std::function<void()>& register_state) {
  PluginRegistry& registry = app.plugins();
  // Raw pointers are kept because the `unique_ptr`s move into the registry. The objects themselves
  // stay put, so the pointers are used later to initialise these plugins last.
  std::vector<Plugin*> program;
  for (auto& plugin : program_plugins) {
    program.push_back(plugin.get());
    // A failure here returns before any built-in exists and before any program plugin is
    // initialised.
    if (auto s = registry.add(std::move(plugin)); !s) return s;
  }
  auto add_initialised = [&](std::unique_ptr<Plugin> plugin) -> Status<> {
    // The pointer is taken before the move, since `plugin` is empty afterwards.
    Plugin* p = plugin.get();
    if (auto s = registry.add(std::move(plugin)); !s) return s;
    p->initialize(app);
    return ok();
  };

  auto resources = std::make_shared<ResourceTable>();
  // The process environment is read on every lookup rather than once at registration.
  auto directory_lookup = [](std::uint64_t code) {
    return settings::base_directory(code, settings::Environment::process());
  };
  std::vector<std::unique_ptr<Plugin>> builtin;
  builtin.push_back(std::make_unique<PathPlugin>(directory_lookup, PathPlugin::WorkingDirectory{}));
  builtin.push_back(std::make_unique<EventPlugin>(make_script_evaluator(app)));
  builtin.push_back(std::make_unique<WindowPlugin>(make_gtk_window_backend(app), run_on_main));
  builtin.push_back(std::make_unique<WebviewPlugin>(make_gtk_webview_backend(app), run_on_main));
  builtin.push_back(std::make_unique<AppPlugin>(app_info(app.context())));
  builtin.push_back(std::make_unique<ResourcesPlugin>(resources));
  builtin.push_back(std::make_unique<ImagePlugin>(resources, decode_image));
  // The menu gets its own script evaluator, separate from the one made for the event plugin.
  builtin.push_back(std::make_unique<MenuPlugin>(resources, decode_image, make_menu_popup(app),
                                                 make_script_evaluator(app)));
  for (auto& plugin : builtin) {
    if (auto s = add_initialised(std::move(plugin)); !s) return s;
  }
  // This runs after every built-in is initialised and before the channel, which is the last plugin
  // registered.
  register_state();
  if (auto s = add_initialised(std::make_unique<ChannelPlugin>(app.channel_queue())); !s) return s;
  // These initialise calls are not checked, and a program plugin's `initialize` runs with every
  // shell plugin already in place.
  for (Plugin* p : program) p->initialize(app);
  return ok();
}

}  // namespace lumeto::shell
