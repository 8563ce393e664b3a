/*
 * Decodes encoded image bytes, in any format the gdk-pixbuf loaders read, into a tightly packed
 * 8-bit RGBA buffer. The bytes go to one loader, which is closed whatever the write did. The
 * decoded pixbuf then gains an alpha channel, and its rows are copied without their padding into
 * the bridge's image type.
 */
#include "shell/image_decode_gtk.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "platform/gref.hpp"

namespace lumeto::shell {

Result<std::shared_ptr<bridge::Image>> decode_image(const bridge::Bytes& encoded) {
  GRef<GdkPixbufLoader> loader = GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  g_autoptr(GError) err = nullptr;
  // Empty input is never written, so only the close decides whether it decoded.
  const bool written = encoded.empty() ||
                       gdk_pixbuf_loader_write(loader.get(), encoded.data(), encoded.size(), &err);
  // The loader must be closed whatever happened before it goes away.
  g_autoptr(GError) close_err = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &close_err);
  if (!written || !closed) {
    // The write's error comes first, being the earlier failure; the close error is used only when
    // the write gave none.
    const GError* e = err != nullptr ? err : close_err;
    return error(std::string("failed to decode the image: ") +
                 (e != nullptr ? e->message : "unrecognised image data"));
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (decoded == nullptr) return error("failed to decode the image: no image data");

  // Always 8-bit RGBA: add an opaque alpha channel to images without one.
  GRef<GdkPixbuf> rgba = GRef<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  // The copy made by gdk_pixbuf_add_alpha is checked once more, since the row copy below assumes
  // exactly 4 bytes per pixel.
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8 ||
      gdk_pixbuf_get_n_channels(rgba.get()) != 4) {
    return error("failed to decode the image: unsupported pixel format");
  }
  const int width = gdk_pixbuf_get_width(rgba.get());
  const int height = gdk_pixbuf_get_height(rgba.get());
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  // Pixbuf rows lie `stride` bytes apart, and that stride can exceed width * 4. With a width of 3,
  // each row of `out` takes 12 bytes however wide the stride is.
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  bridge::Bytes out(row * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(out.data() + row * static_cast<std::size_t>(y),
                pixels + static_cast<std::ptrdiff_t>(stride) * y, row);
  }
  return bridge::make_rgba_image(std::move(out), static_cast<std::uint64_t>(width),
                                 static_cast<std::uint64_t>(height));
}

}  // namespace lumeto::shell
