// Puts the compiled-in default icon on toolkit windows.
#pragma once

#include "settings/window_icon.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _GdkPixbuf GdkPixbuf;

namespace lumeto::settings {

// A new toolkit image (caller owns the reference) over a copy of the icon's pixels, which the
// image frees when it is destroyed; null for an invalid or empty icon.
GdkPixbuf* icon_pixbuf(const DefaultWindowIcon& icon);

// Sets `icon` on `window` unless the window already has an icon of its own. Each call makes a
// toolkit image over its own copy of the pixels (freed with the image); the window holds the only
// reference afterwards. Returns false, leaving the window alone, for an invalid icon.
bool apply_window_icon(GtkWindow* window, const DefaultWindowIcon& icon);

// apply_window_icon() with default_window_icon().
void apply_default_icon(GtkWindow* window);

}  // namespace lumeto::settings
