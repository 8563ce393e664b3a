#include "app/window_state_gtk.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/log.hpp"
#include "platform/owned_data.hpp"
#include "settings/names.hpp"
#include "webdata/web_data_store.hpp"

namespace lumeto::app {
namespace {

// The state file, or none under WebDriver (a test run leaves the user's window alone) or without
// a home to keep it in.
std::optional<std::string> state_path() {
  if (webdata::automation_requested(std::getenv(settings::kAutomationVariable)))
    return std::nullopt;
  auto path = settings::window_state_path(settings::Environment::process());
  if (!path) return std::nullopt;
  return *path;
}

// The work area (the monitor less the desktop's panels) in logical pixels: GDK divides by the
// monitor's scale factor, so a 1280 x 800 screen at scale 2 is 640 x 400 here.
settings::MonitorSize monitor_size() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

std::string describe(const settings::WindowState& s) {
  return std::to_string(s.width) + " x " + std::to_string(s.height) +
         (s.maximized ? ", maximised" : "") + ", zoom " + std::to_string(s.zoom) + " %";
}

struct Memory {
  shell::App* app;
  std::string path;
  settings::WindowState state;
  std::optional<settings::WindowState> written;
  GdkWindowState flags = GdkWindowState(0);

  void save() {
    state.zoom = app->zoom_percent();
    if (written == state) return;
    if (auto s = settings::write_window_state(path, state); !s) {
      log::warning("cannot save the window's size: " + s.error());
      return;
    }
    written = state;
    log::debug("window state saved: " + describe(state));
  }
};

// Only a window in its plain state tells the size to come back to.
constexpr GdkWindowState kNotPlain = GdkWindowState(
    GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED |
    GDK_WINDOW_STATE_TOP_TILED | GDK_WINDOW_STATE_BOTTOM_TILED | GDK_WINDOW_STATE_LEFT_TILED |
    GDK_WINDOW_STATE_RIGHT_TILED | GDK_WINDOW_STATE_ICONIFIED);

// From the configure event, not from the next layout: a window closed right after a resize has
// had no layout since.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* m = static_cast<Memory*>(data);
  if ((m->flags & kNotPlain) == 0 && gtk_widget_get_mapped(widget)) {
    gtk_window_get_size(GTK_WINDOW(widget), &m->state.width, &m->state.height);
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* m = static_cast<Memory*>(data);
  m->flags = event->new_window_state;
  // Full screen is never remembered, and a window manager may drop the maximised state while it
  // lasts: the state from before it is the one to keep.
  if ((event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) == 0) {
    m->state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  }
  return FALSE;
}

void on_window_gone(GtkWidget*, gpointer data) {
  static_cast<Memory*>(data)->save();
}
void on_app_ending(GApplication*, gpointer data) {
  static_cast<Memory*>(data)->save();
}

}  // namespace

settings::WindowState opening_window_state() {
  std::optional<settings::WindowState> read;
  if (const auto path = state_path()) {
    if (auto r = settings::read_window_state(*path)) {
      read = *r;
    } else {
      // The first start has no file; anything else wrong with it is worth a note.
      log::debug("window state not used: " + r.error());
    }
  }
  const settings::WindowState state = settings::usable_window_state(read, monitor_size());
  if (read && !(state == *read)) log::debug("saved window size does not fit; using the default");
  log::debug("window opens at " + describe(state));
  return state;
}

settings::MonitorSize window_minimum() {
  return settings::minimum_window_size(monitor_size());
}

void remember_window_state(shell::App& app, GtkWindow* window,
                           const settings::WindowState& opened) {
  auto path = state_path();
  if (!path) return;
  // Lives as long as the application: it can stop after the window has gone.
  auto* m = new Memory{&app, std::move(*path), opened, std::nullopt, GdkWindowState(0)};
  GtkApplication* gtk_app = app.gtk_app();
  g_object_set_data_full(G_OBJECT(gtk_app), "lumeto-window-state", m, delete_owned<Memory>);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), m);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), m);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_gone), m);
  g_signal_connect(gtk_app, "shutdown", G_CALLBACK(on_app_ending), m);
}

}  // namespace lumeto::app
