/*
 * Keeps a FullScreen record in step with a window and its view, and lets F11 toggle it. The
 * window's state events set on and clear ours when full screen ends. The view's enter and leave
 * signals set and clear page. toggle_full_screen reads page and on to choose its action.
 */
#include "app/full_screen_gtk.hpp"

#include "platform/log.hpp"
#include "platform/owned_data.hpp"

namespace lumeto::app {
namespace {

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* fs = static_cast<FullScreen*>(data);
  if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) == 0) return FALSE;
  fs->on = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  // Leaving full screen by any route drops ownership, so a later full screen of the page is not
  // taken for F11's.
  if (!fs->on) fs->ours = false;
  log::debug(fs->on ? "full screen on" : "full screen off");
  return FALSE;
}

gboolean on_page_full_screen(WebKitWebView*, gpointer data) {
  static_cast<FullScreen*>(data)->page = true;
  return FALSE;  // the engine makes the window full screen itself
}

gboolean on_page_full_screen_end(WebKitWebView*, gpointer data) {
  static_cast<FullScreen*>(data)->page = false;
  return FALSE;
}

}  // namespace

void track_full_screen(FullScreen& state, GtkWindow* window, WebKitWebView* view) {
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), &state);
  connect_while_alive(view, "enter-fullscreen", G_CALLBACK(on_page_full_screen), &state,
                      G_OBJECT(window));
  connect_while_alive(view, "leave-fullscreen", G_CALLBACK(on_page_full_screen_end), &state,
                      G_OBJECT(window));
}

void toggle_full_screen(FullScreen& state, GtkWindow* window) {
  // The page's own full screen is left the page's way (Escape, its own button).
  if (state.page) return;
  if (state.on) {
    gtk_window_unfullscreen(window);
  } else {
    // Set before the request, because the state event that sets on arrives later.
    state.ours = true;
    gtk_window_fullscreen(window);
  }
}

}  // namespace lumeto::app
