// The toolkit side of the built-in plugins: window and web view queries, script evaluation and
// menu pop-ups. Everything here hands its work to the main thread itself.
#pragma once

#include <memory>
#include <string>

#include "bridge/plugins/menu_plugin.hpp"
#include "bridge/plugins/window_plugin.hpp"

namespace lumeto::bridge {

std::unique_ptr<WindowBackend> make_gtk_window_backend();
std::unique_ptr<WebviewBackend> make_gtk_webview_backend();

// Runs `work` on the main thread: at once when called there, else queued.
void run_on_main_thread(std::function<void()> work);

// Evaluates `script` in the page of the web view `webview_label`; nothing when it is gone.
void evaluate_in_webview(shell::App* app, const std::string& webview_label, std::string script);

// Shows a menu snapshot as a pop-up in a window (MenuPlugin::Popup).
void popup_menu_gtk(shell::App* app, MenuSnapshot menu, std::string window_label,
                    std::optional<PopupPosition> at, MenuPlugin::Activation activated,
                    std::function<void(Status<>)> done);

}  // namespace lumeto::bridge
