// Puts the compiled-in default icon on toolkit windows.
#pragma once

#include "settings/window_icon.hpp"

typedef struct _GtkWindow GtkWindow;

namespace lumeto::settings {

// Sets `icon` on `window` unless the window already has an icon of its own. Each call makes a
// toolkit image over its own copy of the pixels (freed with the image); the window holds the only
// reference afterwards. Returns false, leaving the window alone, for an invalid icon.
bool apply_window_icon(GtkWindow* window, const DefaultWindowIcon& icon);

// apply_window_icon() with default_window_icon().
void apply_default_icon(GtkWindow* window);

}  // namespace lumeto::settings
