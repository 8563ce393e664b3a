// The main window's size, maximised state and the app's zoom level across runs (never its full
// screen). Under WebDriver nothing is read or written.
#pragma once

#include <gtk/gtk.h>

#include "settings/window_state.hpp"
#include "shell/app.hpp"

namespace lumeto::app {

// What the main window opens with: the saved state when it is sound and fits the monitor's work
// area, else the default size cut to the work area, not maximised.
settings::WindowState opening_window_state();

// The smallest the window may be made on this monitor: the usual minimum, less on a small screen.
settings::MonitorSize window_minimum();

// Follows `window`'s size and maximised state from `opened` on, and saves them with the app's
// zoom level when the window goes (SIGTERM included) and when the application shuts down.
void remember_window_state(shell::App& app, GtkWindow* window, const settings::WindowState& opened);

}  // namespace lumeto::app
