// The default window icon, compiled in as raw pixels (decoded from icons/32x32.png at build time).
#pragma once

#include <cstdint>
#include <span>

namespace lumeto::settings {

// 8-bit RGBA, rows top to bottom, contiguous (stride width * 4), alpha not premultiplied.
struct DefaultWindowIcon {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The compiled-in 32x32 icon; its pixels live in the executable for the whole process.
const DefaultWindowIcon& default_window_icon();

// True when the byte count is a multiple of 4 and equals width * height * 4.
bool icon_is_valid(const DefaultWindowIcon& icon);

}  // namespace lumeto::settings
