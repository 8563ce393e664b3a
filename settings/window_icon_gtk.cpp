#include "settings/window_icon_gtk.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

namespace lumeto::settings {

bool apply_window_icon(GtkWindow* window, const DefaultWindowIcon& icon) {
  if (window == nullptr || !icon_is_valid(icon) || icon.width == 0) return false;
  if (gtk_window_get_icon(window) != nullptr) return true;
  // The image frees its copy when it is destroyed; the compiled-in bytes are never handed out.
  auto* copy = static_cast<guchar*>(g_memdup2(icon.pixels.data(), icon.pixels.size()));
  g_autoptr(GdkPixbuf) image = gdk_pixbuf_new_from_data(
      copy, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4),
      [](guchar* pixels, gpointer) { g_free(pixels); }, nullptr);
  gtk_window_set_icon(window, image);
  return true;
}

void apply_default_icon(GtkWindow* window) {
  apply_window_icon(window, default_window_icon());
}

}  // namespace lumeto::settings
