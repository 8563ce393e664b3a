/*
 * Owns plugins in registration order. add refuses a plugin whose name is already taken, and
 * lookups scan the list comparing names.
 */
#include "bridge/plugin_registry.hpp"

#include <string>

namespace lumeto::bridge {

Status<> PluginRegistry::add(std::unique_ptr<Plugin> plugin) {
  // A refused plugin is destroyed when add returns.
  if (find(plugin->name()) != nullptr) {
    return error("plugin " + std::string(plugin->name()) + " is already registered");
  }
  plugins_.push_back(std::move(plugin));
  return ok();
}

Plugin* PluginRegistry::find(std::string_view name) const {
  for (const auto& p : plugins_) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

std::vector<Plugin*> PluginRegistry::ordered() const {
  std::vector<Plugin*> out;
  out.reserve(plugins_.size());
  for (const auto& p : plugins_) out.push_back(p.get());
  return out;
}

}  // namespace lumeto::bridge
