// A window's own keys (find, print, full screen, history, reload, zoom, closing) and Ctrl+wheel
// zoom, dispatched in one place from the table in shortcuts.hpp: the page comes first except
// for the keys the table gives the window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>

#include "shell/app.hpp"

namespace lumeto::app {

// Adds the find bar above `view` and the keys to `window` and `view`: every window with a web
// view gets them through here.
void attach_window_keys(shell::App& app, GtkWindow* window, WebKitWebView* view);

// The modifiers of a key press as the shortcut table names them.
unsigned key_modifiers(const GdkEventKey* event);

// The keysym the table matches a press by: Latin on any layout (shortcuts.hpp).
std::uint32_t shortcut_keyval(const GdkEventKey* event);

}  // namespace lumeto::app
