// The toolkit side of the built-in plugins: window and web view queries and script evaluation,
// each bound to the application whose windows it acts on (menu pop-ups: menu_popup_gtk.hpp).
// Everything here hands its work to the main thread itself.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "bridge/plugin.hpp"
#include "bridge/plugins/window_plugin.hpp"

namespace lumeto::shell {

class App;

std::unique_ptr<bridge::WindowBackend> make_gtk_window_backend(App& app);
std::unique_ptr<bridge::WebviewBackend> make_gtk_webview_backend(App& app);

// Evaluates a script in the page of a web view of `app`; nothing when the view is gone.
bridge::ScriptEvaluator make_script_evaluator(App& app);

// Maximizes the window, or restores it when it is maximized (the window plugin's toggle and the
// stock Maximize menu item).
void toggle_maximized(GtkWindow* window);

}  // namespace lumeto::shell
