/*
 * Copies straight RGBA pixels into GBytes and wraps them as a toolkit image, refusing sizes that
 * overflow int or the buffer.
 */
#include "shell/pixbuf_gtk.hpp"

#include <limits>

namespace lumeto::shell {

GRef<GdkPixbuf> pixbuf_from_rgba(std::span<const std::uint8_t> rgba, std::uint64_t width,
                                 std::uint64_t height) {
  constexpr std::uint64_t kMaxInt = std::numeric_limits<int>::max();
  // Dividing avoids overflow: 10 bytes at width 1 hold 2 rows, so height 3 is refused.
  if (width == 0 || height == 0 || width > kMaxInt / 4 || height > kMaxInt ||
      rgba.size() / 4 / width < height) {
    return {};
  }
  g_autoptr(GBytes) bytes = g_bytes_new(rgba.data(), width * height * 4);
  return GRef<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                static_cast<int>(height), static_cast<int>(width * 4)));
}

}  // namespace lumeto::shell
