// The shell's own plugins, registered while the application is built.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "shell/plugin.hpp"

namespace lumeto::shell {

// Reserved name of the data-channel plugin that serves large command results.
inline constexpr std::string_view kChannelPluginName = "__channel__";

// A plugin that only claims its namespace.
class NamedPlugin : public Plugin {
 public:
  explicit NamedPlugin(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }

 private:
  std::string_view name_;
};


}  // namespace lumeto::shell
