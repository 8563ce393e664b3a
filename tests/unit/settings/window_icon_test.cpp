/*
 * Tests the built-in window icon: a 32 by 32 RGBA image (4 bytes per pixel, 4096 bytes), fully
 * opaque and grey only, with a dark emblem on a white field. The same object is returned on every
 * call. icon_is_valid accepts a pixel span only when its length equals width × height × 4, worked
 * out without wrap-around.
 */
#include "settings/window_icon.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lumeto::settings {
namespace {

TEST(DefaultWindowIcon, IsThe32PixelOpaqueEmblem) {
  const DefaultWindowIcon& icon = default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.pixels.size(), 4096u);
  EXPECT_TRUE(icon_is_valid(icon));
  // Starts at the brightest value so that any pixel can lower it.
  int darkest = 255;
  int white = 0;
  for (std::size_t i = 0; i < icon.pixels.size(); i += 4) {
    // Stops at the first pixel that is not fully opaque rather than reporting all 1024.
    ASSERT_EQ(icon.pixels[i + 3], 255) << "pixel " << i / 4;
    EXPECT_EQ(icon.pixels[i], icon.pixels[i + 1]);  // greys only
    EXPECT_EQ(icon.pixels[i], icon.pixels[i + 2]);
    darkest = std::min<int>(darkest, icon.pixels[i]);
    white += icon.pixels[i] == 255;
  }
  EXPECT_EQ(darkest, 24);
  // A dark emblem on a white field: corners white, most of the field white.
  EXPECT_EQ(icon.pixels[0], 255);
  // Index 4092 is the red byte of the last pixel, the bottom-right corner.
  EXPECT_EQ(icon.pixels[4095 - 3], 255);
  // More than 512 of the 1024 pixels must be pure white.
  EXPECT_GT(white, 32 * 32 / 2);
  EXPECT_EQ(&default_window_icon(), &icon);
}

TEST(DefaultWindowIcon, ValidityChecksTheByteCount) {
  const std::vector<std::uint8_t> bytes(4 * 6, 0);
  const std::span<const std::uint8_t> all(bytes);
  struct Case {
    std::span<const std::uint8_t> pixels;
    std::uint32_t width, height;
    bool valid;
  };
  const Case cases[] = {
      {all, 3, 2, true},
      {all, 2, 3, true},
      {all, 6, 1, true},
      {all, 2, 2, false},
      {all, 4, 2, false},
      {all.first(23), 3, 2, false},
      {all.first(20), 5, 1, true},
      {all.first(22), 5, 1, false},  // not a multiple of four
      {{}, 0, 0, true},
      {all, 0xFFFFFFFFu, 0xFFFFFFFFu, false},  // no wrap-around in width * height * 4
  };
  for (const Case& c : cases) {
    EXPECT_EQ(icon_is_valid({c.pixels, c.width, c.height}), c.valid)
        << c.pixels.size() << " bytes, " << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace lumeto::settings
