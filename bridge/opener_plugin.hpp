// The "opener" plugin: external opening commands and the link-interception page script.
#pragma once

#include "shell/plugin.hpp"

namespace lumeto::bridge {

class OpenerPlugin : public shell::Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  std::string page_script() const override;
};

}  // namespace lumeto::bridge
