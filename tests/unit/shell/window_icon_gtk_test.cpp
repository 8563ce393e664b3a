/*
 * Tests icon_pixbuf, which turns a DefaultWindowIcon into a GdkPixbuf held by a GRef. A valid icon
 * becomes a 32 by 32, 8-bit RGBA image whose bytes equal the icon's but sit in a separate buffer
 * on each call. Icons whose sizes do not match their bytes give an empty reference.
 */
#include "shell/window_icon_gtk.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>

namespace lumeto::shell {

using settings::default_window_icon;
using settings::DefaultWindowIcon;
namespace {

TEST(IconPixbuf, IsAnRgbaCopyOfTheCompiledInIcon) {
  const DefaultWindowIcon& icon = default_window_icon();
  GRef<GdkPixbuf> first_ref = icon_pixbuf(icon);
  GRef<GdkPixbuf> second_ref = icon_pixbuf(icon);
  GdkPixbuf* first = first_ref.get();
  GdkPixbuf* second = second_ref.get();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(first), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(first), 32);
  // 128 is 32 pixels times 4 bytes, so rows carry no padding.
  EXPECT_EQ(gdk_pixbuf_get_rowstride(first), 128);
  EXPECT_EQ(gdk_pixbuf_get_colorspace(first), GDK_COLORSPACE_RGB);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(first));
  EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(first), 8);
  const guint8* pixels = gdk_pixbuf_read_pixels(first);
  EXPECT_EQ(std::memcmp(pixels, icon.pixels.data(), icon.pixels.size()), 0);
  // Each image owns its own copy; the compiled-in bytes are never handed out.
  EXPECT_NE(static_cast<const void*>(pixels), static_cast<const void*>(icon.pixels.data()));
  EXPECT_NE(pixels, gdk_pixbuf_read_pixels(second));
}

TEST(IconPixbuf, RefusesInvalidIcons) {
  const std::uint8_t bytes[8] = {};
  // 3 by 1 needs 12 bytes but only 8 are given, and a zero-size icon is refused. 1 by 1 needs 4
  // bytes but 6 are given, so surplus bytes are refused too.
  EXPECT_FALSE(icon_pixbuf({bytes, 3, 1}));
  EXPECT_FALSE(icon_pixbuf({{}, 0, 0}));
  EXPECT_FALSE(icon_pixbuf({{bytes, 6}, 1, 1}));
}

}  // namespace
}  // namespace lumeto::shell
