// The toolkit side of the built-in plugins: window and web view queries, script evaluation and
// menu pop-ups, each bound to the application whose windows it acts on. Everything here hands its
// work to the main thread itself.
#pragma once

#include <memory>
#include <string>

#include "bridge/plugins/menu_plugin.hpp"
#include "bridge/plugins/window_plugin.hpp"

namespace lumeto::shell {

class App;

std::unique_ptr<bridge::WindowBackend> make_gtk_window_backend(App& app);
std::unique_ptr<bridge::WebviewBackend> make_gtk_webview_backend(App& app);

// Evaluates a script in the page of a web view of `app`; nothing when the view is gone.
bridge::ScriptEvaluator make_script_evaluator(App& app);

// Shows a menu snapshot as a pop-up in a window of `app`.
bridge::MenuPlugin::Popup make_menu_popup(App& app);

}  // namespace lumeto::shell
