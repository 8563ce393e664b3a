// The ordered plugin list. Names are unique: a name is a command namespace.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "bridge/plugin.hpp"
#include "platform/result.hpp"

namespace lumeto::bridge {

class PluginRegistry {
 public:
  Status<> add(std::unique_ptr<Plugin> plugin);
  Plugin* find(std::string_view name) const;
  // In registration order.
  std::vector<Plugin*> ordered() const;
  size_t size() const { return plugins_.size(); }

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace lumeto::bridge
