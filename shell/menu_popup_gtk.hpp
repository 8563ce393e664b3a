// The toolkit side of the menu plugin: a menu snapshot shown as a pop-up in a window of the
// application. The pop-up is built and shown on the main thread.
#pragma once

#include "bridge/plugins/menu_plugin.hpp"

namespace lumeto::shell {

class App;

// Shows a menu snapshot as a pop-up in a window of `app`.
bridge::MenuPlugin::Popup make_menu_popup(App& app);

}  // namespace lumeto::shell
