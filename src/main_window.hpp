// The application's one window and its web view.
#pragma once

#include "platform/result.hpp"
#include "shell/app.hpp"

namespace lumeto::app {

// Start-up hook: parses the start address, then creates the window "main" showing it.
Status<> open_main_window(shell::App& app);

}  // namespace lumeto::app
