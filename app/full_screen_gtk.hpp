// A window's full screen as the keys need it: whether it is on, and whose it is (F11's, which
// Escape leaves, or an element's of the page, which the page leaves its own way).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace lumeto::app {

struct FullScreen {
  bool on = false;    // as the window manager last reported it
  bool ours = false;  // entered with F11, so Escape leaves it
  bool page = false;  // the page's own (an element in full screen)
};

// Keeps `state` up to date from `window` and its `view`; `state` lives as long as the window.
void track_full_screen(FullScreen& state, GtkWindow* window, WebKitWebView* view);

// F11: into or out of full screen, unless the page's own full screen is on.
void toggle_full_screen(FullScreen& state, GtkWindow* window);

}  // namespace lumeto::app
