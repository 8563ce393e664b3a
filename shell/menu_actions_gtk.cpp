/*
 * Carries out a predefined menu item for one window of the app, named by its label. Editing items
 * run a WebKit editing command on a web view found by that label; window items act on the GTK
 * window taken from the registry. When either lookup finds nothing, the item does nothing. Quit
 * closes every registered window in turn.
 */
#include "shell/menu_actions_gtk.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app.hpp"
#include "shell/plugin_backends_gtk.hpp"

namespace lumeto::shell {

using bridge::PredefinedItem;

namespace {

// Scans a copy of all web view entries and returns the first whose window_label matches, in the
// registry's label order. With several views in one window, only that first view receives the
// command.
WebKitWebView* webview_of_window(App* app, const std::string& window_label) {
  for (const auto& [label, entry] : app->webviews().all()) {
    if (entry.window_label == window_label) return entry.view;
  }
  return nullptr;
}

}  // namespace

void run_predefined(App& app, const std::string& window_label, PredefinedItem item) {
  auto window = app.windows().find(window_label);
  auto edit = [&](const char* command) {
    if (WebKitWebView* view = webview_of_window(&app, window_label)) {
      webkit_web_view_execute_editing_command(view, command);
    }
  };
  using P = PredefinedItem;
  switch (item) {
    case P::kSeparator:
      break;
    case P::kCopy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case P::kCut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case P::kPaste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case P::kSelectAll:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case P::kUndo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case P::kRedo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case P::kMinimize:
      if (window) gtk_window_iconify(*window);
      break;
    case P::kMaximize:
      if (window) toggle_maximized(*window);
      break;
    case P::kFullscreen:
      if (window) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(*window));
        // An unrealized window has no GdkWindow; it counts as not full screen, so the item makes
        // it full screen.
        if (gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
          gtk_window_unfullscreen(*window);
        } else {
          gtk_window_fullscreen(*window);
        }
      }
      break;
    case P::kCloseWindow:
      if (window) gtk_window_close(*window);
      break;
    case P::kQuit:
      // Each window closes through gtk_window_close, so it gets the same close handling as when
      // the user closes it.
      for (const auto& [label, w] : app.windows().all()) gtk_window_close(w);
      break;
  }
}

}  // namespace lumeto::shell
