// Toolkit images over straight 8-bit RGBA pixels.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>

#include "platform/gref.hpp"

namespace lumeto::shell {

// A new image over a copy of `rgba` (width * height * 4 bytes); empty when the sizes do not fit.
GRef<GdkPixbuf> pixbuf_from_rgba(std::span<const std::uint8_t> rgba, std::uint64_t width,
                                 std::uint64_t height);

}  // namespace lumeto::shell
