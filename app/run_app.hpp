// The whole life of the process around one start-up hook.
#pragma once

#include "shell/app.hpp"

namespace lumeto::app {

// Assembles the compiled-in bundle, builds the application with the opener plugin after the
// built-in ones, runs `open_first_window` once the toolkit is up, and runs the main loop.
// Start-up failures end the process with status 101, a refused command line with status 2;
// otherwise returns the exit status. `open_address` shows an address a further launch passed to
// the running app.
int run_app(int argc, char** argv, shell::SetupHook open_first_window,
            shell::OpenHook open_address = {});

}  // namespace lumeto::app
