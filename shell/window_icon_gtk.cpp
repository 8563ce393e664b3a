/*
 * Turns the default window icon from settings into a toolkit image and sets it on a window that
 * lacks one, building the image through icon_pixbuf.
 */
#include "shell/window_icon_gtk.hpp"

#include "shell/pixbuf_gtk.hpp"

namespace lumeto::shell {

GRef<GdkPixbuf> icon_pixbuf(const settings::DefaultWindowIcon& icon) {
  if (!settings::icon_is_valid(icon)) return {};
  return pixbuf_from_rgba(icon.pixels, icon.width, icon.height);
}

bool apply_window_icon(GtkWindow* window, const settings::DefaultWindowIcon& icon) {
  if (window == nullptr) return false;
  // An icon the window already has is kept, and that still counts as success.
  if (gtk_window_get_icon(window) != nullptr) return true;
  GRef<GdkPixbuf> image = icon_pixbuf(icon);
  if (!image) return false;
  gtk_window_set_icon(window, image.get());  // the window takes its own reference
  return true;
}

}  // namespace lumeto::shell
