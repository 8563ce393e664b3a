// The application's one window and its web view.
#pragma once

#include <string>

#include "platform/result.hpp"
#include "shell/app.hpp"

namespace lumeto::app {

// Start-up hook: parses the start address, then creates the window "main" showing it.
// Started for an address from the desktop, the window opens there.
Status<> open_main_window(shell::App& app);

// Shows `address` (an in-app page another launch passed) in the running main window.
void open_in_main_window(shell::App& app, const std::string& address);

}  // namespace lumeto::app
