// What a predefined menu item does when chosen: an editing command on the window's page, or one of
// the window's own actions (minimise, maximise, full screen, close, quit).
#pragma once

#include <string>

#include "bridge/plugins/menu_tree.hpp"

namespace lumeto::shell {

class App;

// Carries out `item` for the window `window_label` of `app`; nothing when that window is gone.
void run_predefined(App& app, const std::string& window_label, bridge::PredefinedItem item);

}  // namespace lumeto::shell
