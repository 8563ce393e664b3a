// The main window's own keys: find, print, full screen and history. They act only on key
// presses the page did not consume.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace lumeto::app {

// Adds the find bar above `view` and the keys to `window`.
void attach_window_keys(GtkWindow* window, WebKitWebView* view);

// The modifiers of a key press as the shortcut table names them.
unsigned key_modifiers(const GdkEventKey* event);

}  // namespace lumeto::app
