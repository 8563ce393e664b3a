#include "settings/window_icon_gtk.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

namespace lumeto::settings {

GdkPixbuf* icon_pixbuf(const DefaultWindowIcon& icon) {
  if (!icon_is_valid(icon) || icon.pixels.empty() || icon.width > 0x7FFFFFFF / 4 ||
      icon.height > 0x7FFFFFFF) {
    return nullptr;
  }
  // The image frees its copy when it is destroyed; the compiled-in bytes are never handed out.
  auto* copy = static_cast<guchar*>(g_memdup2(icon.pixels.data(), icon.pixels.size()));
  return gdk_pixbuf_new_from_data(
      copy, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4),
      [](guchar* pixels, gpointer) { g_free(pixels); }, nullptr);
}

bool apply_window_icon(GtkWindow* window, const DefaultWindowIcon& icon) {
  if (window == nullptr) return false;
  if (gtk_window_get_icon(window) != nullptr) return true;
  g_autoptr(GdkPixbuf) image = icon_pixbuf(icon);
  if (image == nullptr) return false;
  gtk_window_set_icon(window, image);  // the window takes its own reference
  return true;
}

void apply_default_icon(GtkWindow* window) {
  apply_window_icon(window, default_window_icon());
}

}  // namespace lumeto::settings
