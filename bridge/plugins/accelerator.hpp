// Menu accelerators as pages write them ("CmdOrCtrl+Shift+K").
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace lumeto::bridge {

// An accelerator such as "CmdOrCtrl+Shift+K" in the toolkit's notation ("<Primary><Shift>k").
Result<std::string> toolkit_accelerator(std::string_view accelerator);

}  // namespace lumeto::bridge
