#include "shell/builtin_plugins.hpp"

namespace lumeto::shell {

std::vector<std::unique_ptr<Plugin>> make_builtin_plugins() {
  std::vector<std::unique_ptr<Plugin>> out;
  for (std::string_view name :
       {"path", "event", "window", "webview", "app", "resources", "image", "menu"}) {
    out.push_back(std::make_unique<NamedPlugin>(name));
  }
  return out;
}

}  // namespace lumeto::shell
