// Puts the start-up bundle's default icon on toolkit windows.
#pragma once

#include <gtk/gtk.h>

#include "platform/gref.hpp"
#include "settings/window_icon.hpp"

namespace lumeto::shell {

// A new toolkit image over a copy of the icon's pixels (the compiled-in bytes are never handed
// out); empty for an invalid or empty icon.
GRef<GdkPixbuf> icon_pixbuf(const settings::DefaultWindowIcon& icon);

// Sets `icon` on `window` unless the window already has an icon of its own; the window holds
// the only reference to the image afterwards. Returns false, leaving the window alone, for an
// invalid icon.
bool apply_window_icon(GtkWindow* window, const settings::DefaultWindowIcon& icon);

}  // namespace lumeto::shell
