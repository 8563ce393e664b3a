#include "settings/window_icon_gtk.hpp"
#include "shell/window_gtk.hpp"

namespace lumeto::shell {

void apply_window_icon(GtkWindow* window) { settings::apply_default_icon(window); }

}  // namespace lumeto::shell
