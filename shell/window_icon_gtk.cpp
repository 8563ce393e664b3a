#include "shell/window_gtk.hpp"

namespace lumeto::shell {

void apply_window_icon(GtkWindow*) {}

}  // namespace lumeto::shell
