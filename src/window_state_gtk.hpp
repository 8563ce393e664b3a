// The main window's size and maximised state across runs (never its full screen). Under
// WebDriver nothing is read or written.
#pragma once

#include <gtk/gtk.h>

#include "settings/window_state.hpp"

namespace lumeto::app {

// What the main window opens with: the saved state when it is sound and fits the monitor, else
// the default size, not maximised.
settings::WindowState opening_window_state();

// Follows `window`'s size and maximised state from `opened` on, and saves them when the window
// goes, when the session ends and when the application shuts down.
void remember_window_state(GtkApplication* app, GtkWindow* window,
                           const settings::WindowState& opened);

}  // namespace lumeto::app
