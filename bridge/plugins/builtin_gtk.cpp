/*
 * Builds the built-in plugins on the toolkit backends, in the order the header lists. One
 * ResourceTable, held by a shared pointer, goes to the resources, image and menu plugins, so an id
 * made by one can be read by the others. The event and menu plugins evaluate scripts through
 * evaluate_in_webview, and the window and web view plugins get run_on_main_thread.
 */
#include "bridge/plugins/builtin.hpp"

#include "bridge/plugins/event_plugin.hpp"
#include "bridge/plugins/gtk_backends.hpp"
#include "bridge/plugins/image_decode.hpp"
#include "bridge/plugins/image_plugin.hpp"
#include "bridge/plugins/menu_plugin.hpp"
#include "bridge/plugins/resources.hpp"
#include "bridge/plugins/window_plugin.hpp"

namespace lumeto::bridge {

std::vector<std::unique_ptr<shell::Plugin>> make_builtin_command_plugins(
    BuiltinPluginOptions options) {
  auto resources = std::make_shared<ResourceTable>();
  std::vector<std::unique_ptr<shell::Plugin>> out;
  out.push_back(std::make_unique<PathPlugin>(std::move(options.directory_lookup),
                                             std::move(options.working_directory)));
  out.push_back(std::make_unique<EventPlugin>(evaluate_in_webview));
  out.push_back(std::make_unique<WindowPlugin>(make_gtk_window_backend(), run_on_main_thread));
  out.push_back(std::make_unique<WebviewPlugin>(make_gtk_webview_backend(), run_on_main_thread));
  out.push_back(std::make_unique<AppPlugin>(std::move(options.app)));
  out.push_back(std::make_unique<ResourcesPlugin>(resources));
  out.push_back(std::make_unique<ImagePlugin>(resources, decode_image));
  out.push_back(
      std::make_unique<MenuPlugin>(resources, decode_image, popup_menu_gtk, evaluate_in_webview));
  return out;
}

}  // namespace lumeto::bridge
