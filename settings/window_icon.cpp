/*
 * Hands out one process-wide icon record over the compiled-in pixel table, and checks that a
 * record's byte count matches its dimensions.
 */
#include "settings/window_icon.hpp"

#include "icons/default_icon_pixels.hpp"

namespace lumeto::settings {

const DefaultWindowIcon& default_window_icon() {
  static const DefaultWindowIcon icon{icons::kDefaultIconPixels, icons::kDefaultIconWidth,
                                      icons::kDefaultIconHeight};
  return icon;
}

bool icon_is_valid(const DefaultWindowIcon& icon) {
  // Widened to 64 bits before multiplying: a 32 by 32 icon expects 4096 bytes.
  const std::uint64_t expected = std::uint64_t{icon.width} * icon.height * 4;
  return icon.pixels.size() % 4 == 0 && icon.pixels.size() == expected;
}

}  // namespace lumeto::settings
